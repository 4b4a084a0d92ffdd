/*
 * Maps key events to fixed 64-bit ids and back again, and gives each known id a label. An id comes
 * from one of three sources: the character's own code point, a row of kSpecialKeys, or a number
 * computed for a function key. Both directions use the same table and constants, so a change to
 * either affects stored ids, labels and synthesised keystrokes together. The functions keep no
 * state and signal an unknown key with an empty result.
 */
#include "app/ui/logical_keys.h"

#include <QChar>
#include <QKeyEvent>

#include <array>

namespace solvane::app {
namespace {

// X11 / xkb key symbols of the right-hand modifiers (the left ones are the default).
constexpr quint32 kShiftRight = 0xffe2;
constexpr quint32 kControlRight = 0xffe4;
constexpr quint32 kMetaRight = 0xffe8;
constexpr quint32 kAltRight = 0xffea;

// Rows are tried from the top and the first match wins. A right-hand modifier must therefore stand
// before the left-hand row with the same qtKey, whose 0 accepts any symbol. Two rows may share a
// number: Tab and Backtab both give 3, so Shift with Tab is still the Tab key.
struct SpecialKey {
  std::int64_t number;  // the id is kSpecialKeyBase + number; never renumber a key
  int qtKey;
  quint32 nativeVirtualKey;  // 0: any (or the left-hand one of a pair)
  const char* label;
};

// clang-format off
constexpr std::array kSpecialKeys{
    SpecialKey{0x001, Qt::Key_Return, 0, "Enter"},
    SpecialKey{0x002, Qt::Key_Enter, 0, "Numpad Enter"},
    SpecialKey{0x003, Qt::Key_Tab, 0, "Tab"},
    SpecialKey{0x003, Qt::Key_Backtab, 0, "Tab"},
    SpecialKey{0x004, Qt::Key_Backspace, 0, "Backspace"},
    SpecialKey{0x005, Qt::Key_Escape, 0, "Escape"},
    SpecialKey{0x006, Qt::Key_Delete, 0, "Delete"},
    SpecialKey{0x007, Qt::Key_Insert, 0, "Insert"},
    SpecialKey{0x008, Qt::Key_Home, 0, "Home"},
    SpecialKey{0x009, Qt::Key_End, 0, "End"},
    SpecialKey{0x00a, Qt::Key_PageUp, 0, "Page Up"},
    SpecialKey{0x00b, Qt::Key_PageDown, 0, "Page Down"},
    SpecialKey{0x00c, Qt::Key_Left, 0, "Arrow Left"},
    SpecialKey{0x00d, Qt::Key_Up, 0, "Arrow Up"},
    SpecialKey{0x00e, Qt::Key_Right, 0, "Arrow Right"},
    SpecialKey{0x00f, Qt::Key_Down, 0, "Arrow Down"},
    SpecialKey{0x010, Qt::Key_CapsLock, 0, "Caps Lock"},
    SpecialKey{0x011, Qt::Key_NumLock, 0, "Num Lock"},
    SpecialKey{0x012, Qt::Key_ScrollLock, 0, "Scroll Lock"},
    SpecialKey{0x013, Qt::Key_Pause, 0, "Pause"},
    SpecialKey{0x014, Qt::Key_Print, 0, "Print Screen"},
    SpecialKey{0x015, Qt::Key_Menu, 0, "Context Menu"},
    SpecialKey{0x101, Qt::Key_Shift, kShiftRight, "Shift Right"},
    SpecialKey{0x100, Qt::Key_Shift, 0, "Shift Left"},
    SpecialKey{0x103, Qt::Key_Control, kControlRight, "Control Right"},
    SpecialKey{0x102, Qt::Key_Control, 0, "Control Left"},
    SpecialKey{0x105, Qt::Key_Alt, kAltRight, "Alt Right"},
    SpecialKey{0x104, Qt::Key_Alt, 0, "Alt Left"},
    SpecialKey{0x108, Qt::Key_AltGr, 0, "Alt Graph"},
    SpecialKey{0x107, Qt::Key_Meta, kMetaRight, "Meta Right"},
    SpecialKey{0x107, Qt::Key_Super_R, 0, "Meta Right"},
    SpecialKey{0x106, Qt::Key_Meta, 0, "Meta Left"},
    SpecialKey{0x106, Qt::Key_Super_L, 0, "Meta Left"},
};
// clang-format on

constexpr std::int64_t kFunctionKeyNumber = 0x200;  // F1 is 0x201, F24 is 0x218
// The numbers 0x201 to 0x218 lie above the table's highest, 0x108; a new row must stay out of that
// range or two keys would share an id.
constexpr int kFunctionKeyCount = 24;

// A key that types a character: a printable character of the basic plane that is not
// white space (the space bar apart), letters in lower case.
bool isCharacterId(LogicalKeyId id) {
  if (id == kSpaceKeyId) return true;
  // The upper bound must come before the cast, which keeps only 16 bits: kSpecialKeyBase + 97
  // would otherwise pass for "a".
  if (id <= 0 || id > 0xffff) return false;
  const QChar c(static_cast<char16_t>(id));
  // An upper-case code is refused, so 97 is an id and 65 is not; digits pass because lowering
  // leaves them unchanged.
  return c.isPrint() && !c.isSpace() && !c.isSurrogate() && c.toLower() == c;
}

const SpecialKey* specialKeyOf(LogicalKeyId id) {
  for (const SpecialKey& key : kSpecialKeys) {
    if (kSpecialKeyBase + key.number == id) return &key;
  }
  return nullptr;
}

std::optional<int> functionKeyIndex(LogicalKeyId id) {
  // For F5, kSpecialKeyBase + 0x205 leaves 5; for Enter, kSpecialKeyBase + 1 leaves -511 and is
  // refused.
  const LogicalKeyId n = id - kSpecialKeyBase - kFunctionKeyNumber;
  if (n < 1 || n > kFunctionKeyCount) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

std::optional<LogicalKeyId> logicalKeyIdOf(const QKeyEvent& event) {
  return logicalKeyIdOf(event.key(), event.nativeVirtualKey());
}

std::optional<LogicalKeyId> logicalKeyIdOf(int qtKey, quint32 nativeVirtualKey) {
  if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + kFunctionKeyCount) {
    // Relies on Qt numbering the function keys consecutively: Key_F5 is 4 past Key_F1, which gives
    // 0x200 + 5.
    return kSpecialKeyBase + kFunctionKeyNumber + (qtKey - Qt::Key_F1 + 1);
  }
  for (const SpecialKey& key : kSpecialKeys) {
    if (key.qtKey != qtKey) continue;
    // With Key_Shift, the symbol 0xffe2 stops at the right-hand row; any other symbol, 0 included,
    // skips it and reaches the left-hand row.
    if (key.nativeVirtualKey != 0 && key.nativeVirtualKey != nativeVirtualKey) continue;
    return kSpecialKeyBase + key.number;
  }
  // Qt's codes for non-character keys lie above 0xffff, so those without a row end here.
  if (qtKey <= 0 || qtKey > 0xffff) return std::nullopt;
  // Qt reports letter keys by their upper-case code: Key_A is 65 and becomes 97.
  const LogicalKeyId id = QChar(static_cast<char16_t>(qtKey)).toLower().unicode();
  if (!isCharacterId(id)) return std::nullopt;
  return id;
}

bool logicalKeyExists(LogicalKeyId id) { return !logicalKeyLabel(id).isEmpty(); }

QString logicalKeyLabel(LogicalKeyId id) {
  // Must precede the character test, which also accepts 32 and would return a blank as the label.
  if (id == kSpaceKeyId) return QStringLiteral("Space");
  if (isCharacterId(id)) return QChar(static_cast<char16_t>(id)).toUpper();
  if (const SpecialKey* key = specialKeyOf(id)) return QString::fromLatin1(key->label);
  if (const auto n = functionKeyIndex(id)) return QStringLiteral("F%1").arg(*n);
  return {};
}

// The reverse of logicalKeyIdOf: 97 becomes 65, which is Key_A. Where two rows share a number the
// first supplies the stroke, so id 3 gives Key_Tab and not Key_Backtab.
std::optional<KeyStroke> keyStrokeOf(LogicalKeyId id) {
  if (isCharacterId(id)) {
    return KeyStroke{QChar(static_cast<char16_t>(id)).toUpper().unicode(), 0};
  }
  if (const SpecialKey* key = specialKeyOf(id)) return KeyStroke{key->qtKey, key->nativeVirtualKey};
  if (const auto n = functionKeyIndex(id)) return KeyStroke{Qt::Key_F1 + *n - 1, 0};
  return std::nullopt;
}

}  // namespace solvane::app
