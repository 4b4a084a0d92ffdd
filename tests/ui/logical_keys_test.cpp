/*
 * Checks the mapping between Qt key codes and logical key ids, their labels, and the way back from
 * an id to a key stroke. Keys that produce a character use its code point as id, with letters in
 * lower case, while the others are numbered from kSpecialKeyBase. The table test walks each row in
 * both directions, and the remaining tests cover keys and ids outside the mapping, key events, and
 * the uniqueness of labels.
 */
#include "app/ui/logical_keys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <set>

namespace solvane::app {
namespace {

struct KeyRow {
  const char* name;
  int qtKey;
  // Tells left from right where Qt has one code for both, as with Qt::Key_Shift; 0 where the row
  // gives no native key.
  quint32 nativeVirtualKey;
  LogicalKeyId id;
  const char* label;
};

class KnownKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KnownKeys, MapToTheirIdAndLabelAndBack) {
  const KeyRow& row = GetParam();
  const auto id = logicalKeyIdOf(row.qtKey, row.nativeVirtualKey);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, row.id);
  EXPECT_TRUE(logicalKeyExists(row.id));
  EXPECT_EQ(logicalKeyLabel(row.id).toStdString(), row.label);
  // The stroke need not equal the row's own codes; it only has to lead back to the same id.
  const auto stroke = keyStrokeOf(row.id);
  ASSERT_TRUE(stroke.has_value());
  EXPECT_EQ(logicalKeyIdOf(stroke->qtKey, stroke->nativeVirtualKey), row.id);
}

constexpr LogicalKeyId special(LogicalKeyId n) { return kSpecialKeyBase + n; }

// Qt::Key_A is 0x41 but its id is 'a', 0x61, and in the same way 0xc4 becomes 0xe4, while the
// labels stay upper case. The function keys are consecutive: F1 is 0x201, so F24 is 0x201 + 23 =
// 0x218. Alt without a native key counts as the left one, and Qt::Key_Super_L needs none because
// Qt already gives it a code of its own.
INSTANTIATE_TEST_SUITE_P(
    Rows, KnownKeys,
    ::testing::Values(
        KeyRow{"space", Qt::Key_Space, 0, 32, "Space"}, KeyRow{"letterA", Qt::Key_A, 0, 'a', "A"},
        KeyRow{"letterZ", Qt::Key_Z, 0, 'z', "Z"}, KeyRow{"digit", Qt::Key_1, 0, '1', "1"},
        KeyRow{"exclamation", Qt::Key_Exclam, 0, '!', "!"},
        KeyRow{"latinLetter", Qt::Key_Adiaeresis, 0, 0xe4, "Ä"},
        KeyRow{"enter", Qt::Key_Return, 0, special(0x001), "Enter"},
        KeyRow{"tab", Qt::Key_Tab, 0, special(0x003), "Tab"},
        KeyRow{"escape", Qt::Key_Escape, 0, special(0x005), "Escape"},
        KeyRow{"arrowUp", Qt::Key_Up, 0, special(0x00d), "Arrow Up"},
        KeyRow{"f1", Qt::Key_F1, 0, special(0x201), "F1"},
        KeyRow{"f24", Qt::Key_F24, 0, special(0x218), "F24"},
        KeyRow{"shiftLeft", Qt::Key_Shift, 0xffe1, special(0x100), "Shift Left"},
        KeyRow{"shiftRight", Qt::Key_Shift, 0xffe2, special(0x101), "Shift Right"},
        KeyRow{"controlRight", Qt::Key_Control, 0xffe4, special(0x103), "Control Right"},
        KeyRow{"altLeft", Qt::Key_Alt, 0, special(0x104), "Alt Left"},
        KeyRow{"superLeft", Qt::Key_Super_L, 0, special(0x106), "Meta Left"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LogicalKeys, KeysTheTableDoesNotKnowHaveNoId) {
  // F25 is one past the last function key known, 0x0a is a control character, and the last value,
  // 0x114e2d, is above 0x10ffff, where Unicode ends.
  for (int qtKey : {0, static_cast<int>(Qt::Key_unknown), static_cast<int>(Qt::Key_VolumeUp),
                    static_cast<int>(Qt::Key_F25), static_cast<int>(Qt::Key_MediaPlay), 0x0a,
                    0x4e2d + 0x110000}) {
    EXPECT_FALSE(logicalKeyIdOf(qtKey).has_value()) << std::hex << qtKey;
  }
}

TEST(LogicalKeys, IdsThatNameNoKeyDoNotExist) {
  // 'A' is no id because letters use lower case, and 0xd800 is a surrogate, not a character. 0x200
  // and 0x219 sit just outside F1 to F24. The last value needs an id type wider than 40 bits.
  for (LogicalKeyId id : {LogicalKeyId{0}, LogicalKeyId{-32}, LogicalKeyId{'A'}, LogicalKeyId{10},
                          LogicalKeyId{0xd800}, LogicalKeyId{0x1f600}, special(0), special(0x200),
                          special(0x219), special(0x999), LogicalKeyId{1} << 40}) {
    EXPECT_FALSE(logicalKeyExists(id)) << id;
    EXPECT_EQ(logicalKeyLabel(id), QString()) << id;
    EXPECT_FALSE(keyStrokeOf(id).has_value()) << id;
  }
}

// The id comes from the key code, not the text: "b", "B" and the release event without text all
// give 'b'. Otherwise a release could not be matched to its press when Shift changes in between.
TEST(LogicalKeys, PressReleaseAndRepeatOfOneKeyShareItsId) {
  const QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 0, 0, 0, QStringLiteral("b"));
  const QKeyEvent shifted(QEvent::KeyPress, Qt::Key_B, Qt::ShiftModifier, 0, 0, 0,
                          QStringLiteral("B"));
  const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
  const QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier);
  for (const QKeyEvent* event : {&press, &shifted, &repeat, &release}) {
    EXPECT_EQ(logicalKeyIdOf(*event), LogicalKeyId{'b'});
  }
}

TEST(LogicalKeys, EveryIdHasOneLabelAndEveryLabelOneId) {
  std::set<QString> labels;
  std::set<LogicalKeyId> ids;
  // The two loops sweep Qt's codes from Escape to the right Super key and then printable ASCII.
  // Codes without an id are skipped, and the set merges codes that share one, so a label that
  // fails to insert below belongs to two different ids.
  for (int qtKey = Qt::Key_Escape; qtKey <= Qt::Key_Super_R; ++qtKey) {
    if (const auto id = logicalKeyIdOf(qtKey)) ids.insert(*id);
  }
  for (int qtKey = 0x20; qtKey < 0x7f; ++qtKey) {
    if (const auto id = logicalKeyIdOf(qtKey)) ids.insert(*id);
  }
  for (LogicalKeyId id : ids) {
    EXPECT_TRUE(labels.insert(logicalKeyLabel(id)).second) << logicalKeyLabel(id).toStdString();
  }
}

}  // namespace
}  // namespace solvane::app
