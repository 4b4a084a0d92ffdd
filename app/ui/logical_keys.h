#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace solvane::app {

// A logical key id: what a stored voice-key binding names, independent of the keyboard layout
// code Qt reports.
//  - A key that types a character has that character's code point, letters in lower case:
//    the space bar is 32, "A" is 97, "1" is 49.
//  - Every other key the table knows has kSpecialKeyBase plus a fixed number of its own: Enter,
//    Tab, Escape, the arrows, F1 to F24, each side's Shift, Control, Alt and Meta, and so on.
// Nothing else is a logical key: a key the table does not know is never bound.
//
// The settings' key field and the classroom's push-to-talk both go through these functions,
// so a binding made in one is recognised by the other.
using LogicalKeyId = std::int64_t;

inline constexpr LogicalKeyId kSpaceKeyId = 32;
inline constexpr LogicalKeyId kSpecialKeyBase = LogicalKeyId{1} << 32;

// The logical key of a key event (press, release or repeat alike); none for a key the table
// does not know.
std::optional<LogicalKeyId> logicalKeyIdOf(const QKeyEvent& event);
// The same from Qt's key code and the platform's key symbol (which tells left from right
// modifiers; 0 when unknown, taken as the left one).
std::optional<LogicalKeyId> logicalKeyIdOf(int qtKey, quint32 nativeVirtualKey = 0);

bool logicalKeyExists(LogicalKeyId id);
// "Space", "A", "1", "Enter", "Shift Left", "F5", ...; empty for an id that names no key.
QString logicalKeyLabel(LogicalKeyId id);
// What a key event carries for `id` (for synthesising events); none for an unknown id.
struct KeyStroke {
  int qtKey = 0;
  quint32 nativeVirtualKey = 0;
};
std::optional<KeyStroke> keyStrokeOf(LogicalKeyId id);

}  // namespace solvane::app
