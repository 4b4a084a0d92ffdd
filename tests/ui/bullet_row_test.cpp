/*
 * Checks the geometry of a bullet with wrapping text beside it, once in a window of its own and
 * once in a column layout. Both tests show the widget and wait for it to be exposed, because sizes
 * and positions are final only after layout. Heights are compared with the font's line spacing
 * rather than fixed numbers, so the checks do not depend on the installed font.
 */
#include "app/ui/bullet_row.h"
#include "tests/ui/ui_fixture.h"

#include <QLabel>
#include <QVBoxLayout>

namespace solvane::app {
namespace {

TEST(BulletRowTest, KeepsTheBulletOnTheFirstLineOfAWrappedText) {
  QFont font;
  font.setPixelSize(14);
  BulletRow row(
      QStringLiteral("注销账号后，你的学习记录、白板内容和账号信息都将被永久删除且无法恢复。"),
      TextStyle{font, QColor(60, 60, 67)});
  // The text has 35 full-width characters, roughly 490 pixels at this font size, so at 160 pixels
  // it must wrap.
  row.setFixedWidth(160);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

  const int lineHeight = QFontMetrics(row.text()->font()).lineSpacing();
  EXPECT_GE(row.text()->height(), 2 * lineHeight) << "the text wraps";
  EXPECT_EQ(row.bullet()->y(), row.text()->y());
  EXPECT_LT(row.bullet()->height(), 2 * lineHeight);
  // QRect::right() is x + width - 1, so the extra 1 is taken off: a bullet 10 wide at x 0 has
  // right() 9, and text at 10 + kGap gives exactly kGap.
  EXPECT_EQ(row.text()->x() - row.bullet()->geometry().right() - 1, BulletRow::kGap);
  EXPECT_EQ(row.bullet()->text(), "• ");
  EXPECT_EQ(row.bullet()->font().weight(), QFont::Bold);
  EXPECT_NE(row.text()->font().weight(), QFont::Bold);
  EXPECT_EQ(row.text()->font().pixelSize(), 14);
  EXPECT_EQ(row.text()->textFormat(), Qt::PlainText);
}

TEST(BulletRowTest, InAColumnEachRowIsAsTallAsItsTextAtTheColumnsWidth) {
  QFont font;
  font.setPixelSize(15);
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  auto* shortRow = new BulletRow(QStringLiteral("一行就够了。"), TextStyle{font, {}});
  auto* longRow = new BulletRow(QString(60, QChar(0x5B57)), TextStyle{font, {}});
  layout->addWidget(shortRow);
  layout->addWidget(longRow);
  // The stretch takes the spare height of the 600 pixel column; without it the rows could grow and
  // the height checks would mean nothing.
  layout->addStretch();
  column.resize(340, 600);
  column.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));

  const int lineHeight = QFontMetrics(shortRow->text()->font()).lineSpacing();
  EXPECT_LT(shortRow->height(), 2 * lineHeight) << "one line of text, one line of height";
  EXPECT_GE(longRow->height(), 2 * lineHeight);
  EXPECT_EQ(longRow->height(), longRow->heightForWidth(longRow->width()));
}

}  // namespace
}  // namespace solvane::app
