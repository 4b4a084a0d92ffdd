/*
 * Tests the whiteboard's toolbar, canvas, trash question and picture insertion as a user meets
 * them, with simulated mouse input in a shown window. A press on a tool button runs the toolbar's
 * callback, which passes the tool to the current BoardToolActions; the tests then read the result
 * from the board or from the navigator's top page. Alerts and the picker finish only after the
 * event loop has run, so the tests wait for a visible state before they check it. Setting a picker
 * replaces the tool actions, so it has to come before the press that should use it.
 */
#include "app/ui/alert.h"
#include "app/whiteboard/board_canvas.h"
#include "app/whiteboard/board_tool_actions.h"
#include "app/whiteboard/board_toolbar.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/stroke_runtime.h"
#include "tests/support/window_fixture.h"
#include "tests/whiteboard/board_test_support.h"
#include "toolkit/router/navigator.h"

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>

namespace solvane::whiteboard {
namespace {

using solvane::testing::await;
using solvane::testing::waitUntil;

// Answers a little later, as a dialog does.
class FakePicker final : public ImagePicker {
 public:
  explicit FakePicker(std::optional<QString> answer) : answer_(std::move(answer)) {}
  QCoro::Task<std::optional<QString>> pick() override {
    ++picks;
    // The answer is copied into the coroutine before it suspends, so nothing after the wait reads
    // a member of the picker.
    auto answer = answer_;
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return answer;
  }
  int picks = 0;

 private:
  std::optional<QString> answer_;
};

// The classroom's arrangement: toolbar beside the canvas on a page of the root navigator.
class BoardScreenTest : public solvane::testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    window_->resize(900, 700);
    navigator_ = new router::Navigator(window_.get());
    navigator_->setTransitionsEnabled(false);
    layout_->addWidget(navigator_);
    router::PageDefinition page;
    page.name = page.key = QStringLiteral("board");
    page.transition = router::PageTransition::none;
    page.build = [this] {
      auto* root = new QWidget;
      auto* row = new QHBoxLayout(root);
      canvas_ = new BoardCanvas(f_.board, root);
      // The callback looks up actions_ at each press instead of capturing the object, because
      // setPicker deletes that object and puts a new one in its place.
      toolbar_ = new BoardToolbar(
          f_.board, [this](BoardTool tool) { actions_->onBoardToolSelected(tool); }, root);
      row->addWidget(toolbar_, 0, Qt::AlignVCenter);
      row->addWidget(canvas_, 1);
      return root;
    };
    navigator_->resetTo(page);
    showWindow();
    setPicker(std::nullopt);
  }

  // Swaps in new tool actions with a fresh picker, so picks starts again from 0. The raw pointer
  // is taken before the move, since the actions own the picker from then on; picker_ is valid only
  // until the next call.
  void setPicker(std::optional<QString> answer) {
    auto picker = std::make_unique<FakePicker>(std::move(answer));
    picker_ = picker.get();
    delete actions_;
    actions_ = new BoardToolActions(f_.board, navigator_->pageAt(0), std::move(picker));
  }

  // Null while the page on top is not an alert, which is how the tests tell that one has opened or
  // closed.
  app::AlertView* alert() const { return qobject_cast<app::AlertView*>(navigator_->topPage()); }
  void click(BoardTool tool) { QTest::mouseClick(toolbar_->button(tool), Qt::LeftButton); }

  testing::BoardFixture f_;
  router::Navigator* navigator_ = nullptr;
  BoardCanvas* canvas_ = nullptr;
  BoardToolbar* toolbar_ = nullptr;
  BoardToolActions* actions_ = nullptr;
  FakePicker* picker_ = nullptr;
};

// A tool button under the pointer shows a light shade; pressed or selected, a darker one.
TEST(BoardToolButtonLook, HoverAndPressedAreShown) {
  BoardToolButton button(QStringLiteral(":/assets/icons/pen.svg"));
  button.resize(BoardToolButton::kSide, BoardToolButton::kSide);
  const QPoint corner(BoardToolButton::kRadius, 3);
  // Over the button's own backdrop, a darker background reads as a lower lightness.
  auto lightness = [&] {
    // grab() returns an image in device pixels, so the logical point is scaled first: at a ratio
    // of 2, y = 3 becomes row 6.
    return button.grab().toImage().pixelColor(corner * button.devicePixelRatioF()).lightness();
  };
  const int idle = lightness();
  button.setAttribute(Qt::WA_UnderMouse, true);
  const int hovered = lightness();
  // The button still counts as under the pointer here, so the pressed shade has to win over the
  // hover shade.
  button.setDown(true);
  const int pressed = lightness();
  EXPECT_LT(hovered, idle);
  EXPECT_LT(pressed, hovered);
}

TEST_F(BoardScreenTest, TheToolbarFollowsTheBoard) {
  // The picture button stays hidden until the board's features allow it.
  EXPECT_FALSE(toolbar_->button(BoardTool::image)->isVisible());
  f_.board.setFeatures(BoardFeatures{true});
  ASSERT_TRUE(toolbar_->button(BoardTool::image)->isVisible());
  const BoardTool order[] = {BoardTool::image,    BoardTool::hanziGrid,  BoardTool::fourlines,
                             BoardTool::circle,   BoardTool::dashedLine, BoardTool::solidLine,
                             BoardTool::freehand, BoardTool::eraser,     BoardTool::trash};
  // Comparing neighbours is enough to prove the whole order from top to bottom.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(toolbar_->button(order[i - 1])->y(), toolbar_->button(order[i])->y());
  }
  EXPECT_TRUE(toolbar_->button(BoardTool::freehand)->isSelected());
  click(BoardTool::circle);
  EXPECT_EQ(f_.board.tool(), BoardTool::circle);
  EXPECT_TRUE(toolbar_->button(BoardTool::circle)->isSelected());
  EXPECT_FALSE(toolbar_->button(BoardTool::freehand)->isSelected());
  // Switching the board off must reach the buttons too: the press on the eraser below leaves the
  // circle tool chosen.
  f_.board.setEnabled(false);
  EXPECT_FALSE(toolbar_->button(BoardTool::eraser)->isEnabled());
  click(BoardTool::eraser);
  EXPECT_EQ(f_.board.tool(), BoardTool::circle);
}

TEST_F(BoardScreenTest, TheCanvasDrawsWithTheLeftButtonWhereTheViewIs) {
  ASSERT_TRUE(f_.board.canvasSize().has_value());
  EXPECT_EQ(*f_.board.canvasSize(), QSizeF(canvas_->size()));
  f_.board.setScroll(0.5);
  // The right button goes first, while the board is still empty, so any ink it made would show at
  // once.
  QTest::mousePress(canvas_, Qt::RightButton, {}, QPoint(30, 30));
  QTest::mouseRelease(canvas_, Qt::RightButton, {}, QPoint(30, 30));
  EXPECT_TRUE(f_.board.isEmpty());
  QTest::mousePress(canvas_, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseMove(canvas_, QPoint(60, 40));
  QTest::mouseRelease(canvas_, Qt::LeftButton, {}, QPoint(60, 40));
  const auto saved = f_.board.savedElements();
  ASSERT_EQ(saved.size(), 1u);
  const auto* stroke = saved[0].as<StrokeElement>();
  ASSERT_NE(stroke, nullptr);
  // The scroll is a fraction of seven canvas heights. On a canvas 700 high, 0.5 shifts the view by
  // 2450, so a press at y = 20 is stored at y = 2470, while x stays as it was.
  const double shift = 0.5 * canvas_->height() * 7;
  EXPECT_EQ(stroke->points.front().toOffset(), (Offset{10, 20 + shift}));
}

TEST_F(BoardScreenTest, TrashAsksFirst) {
  f_.drag({{10, 10}, {60, 60}});
  // A tool other than the starting one shows that pressing trash neither becomes the current tool
  // nor resets it.
  f_.board.setTool(BoardTool::circle);
  // Cancelling comes first because it must leave the stroke in place for the confirming round to
  // clear.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    click(BoardTool::trash);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->findChild<QLabel*>("alertTitle")->text(), "清空白板内容？");
    EXPECT_EQ(alert()->confirmButton()->text(), "清空");
    EXPECT_EQ(alert()->cancelButton()->text(), "取消");
    QTest::mouseClick(confirm ? alert()->confirmButton() : alert()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alert() == nullptr; }));
    // Work still queued when the alert disappears gets its turn before the board is read.
    solvane::testing::drainEvents();
    EXPECT_EQ(f_.board.isEmpty(), confirm);
    EXPECT_EQ(f_.board.tool(), BoardTool::circle);
  }
}

TEST_F(BoardScreenTest, ACancelledPickerReturnsToTheToolBefore) {
  f_.board.setFeatures(BoardFeatures{true});
  f_.board.setTool(BoardTool::circle);
  click(BoardTool::image);
  EXPECT_FALSE(f_.board.isEnabled());  // while the picker is open
  // Input coming back on is the sign that the picker's answer has been handled.
  ASSERT_TRUE(waitUntil([&] { return f_.board.isEnabled(); }));
  EXPECT_EQ(picker_->picks, 1);
  EXPECT_EQ(f_.board.tool(), BoardTool::circle);
  EXPECT_TRUE(f_.board.isEmpty());
}

TEST_F(BoardScreenTest, APickedPictureIsPlacedOpen) {
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const QString path = f_.dir.filePath("picked.png");
  ASSERT_TRUE(image.save(path));
  setPicker(path);
  f_.board.setFeatures(BoardFeatures{true});
  click(BoardTool::image);
  ASSERT_TRUE(waitUntil([&] { return !f_.board.isEmpty(); }));
  EXPECT_EQ(f_.board.tool(), BoardTool::image);
  EXPECT_TRUE(f_.board.isEnabled());
  auto* picture = dynamic_cast<ImageRuntime*>(f_.board.topElement());
  ASSERT_NE(picture, nullptr);
  // The 300 x 200 picture keeps its size with its corner at (100, 100), hence 400 and 300 for the
  // right and bottom.
  EXPECT_EQ(picture->picture().dstRect, (Rect{100, 100, 400, 300}));
}

// Pressing the picture button while a picture is still open finishes that one and places the
// next with the picture tool, so it can be moved; a cancelled picker then returns to the tool
// chosen before the picture button.
TEST_F(BoardScreenTest, ASecondPictureWhileOneIsOpen) {
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const QString path = f_.dir.filePath("picked.png");
  ASSERT_TRUE(image.save(path));
  f_.board.setFeatures(BoardFeatures{true});
  f_.board.setTool(BoardTool::circle);
  setPicker(path);
  click(BoardTool::image);
  // Both conditions are needed: the picture must be there, and the input must be on again before
  // the next press.
  ASSERT_TRUE(waitUntil([&] { return !f_.board.isEmpty() && f_.board.isEnabled(); }));
  auto* first = dynamic_cast<ImageRuntime*>(f_.board.topElement());
  ASSERT_NE(first, nullptr);

  click(BoardTool::image);
  // The first picture stays on the board, so only a change of the top element shows that the
  // second has arrived.
  ASSERT_TRUE(waitUntil([&] { return f_.board.isEnabled() && f_.board.topElement() != first; }));
  EXPECT_TRUE(first->closed());
  auto* second = dynamic_cast<ImageRuntime*>(f_.board.topElement());
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->closed());
  EXPECT_EQ(f_.board.tool(), BoardTool::image);
  // It moves under the pupil's drag instead of collecting ink.
  const Rect before = second->picture().dstRect;
  f_.drag({{200, 200}, {260, 230}});
  EXPECT_EQ(second->picture().dstRect,
            (Rect{before.left + 60, before.top + 30, before.right + 60, before.bottom + 30}));
  // Only the finished first picture is among the saved elements; the open one joins them once it
  // is closed, which makes two at the end.
  EXPECT_EQ(f_.board.savedElements().size(), 1u);

  setPicker(std::nullopt);
  click(BoardTool::image);
  // The new picker starts at 0 picks, so 1 proves that this press reached it.
  ASSERT_TRUE(waitUntil([&] { return f_.board.isEnabled() && picker_->picks == 1; }));
  EXPECT_TRUE(second->closed());
  EXPECT_EQ(f_.board.tool(), BoardTool::circle);
  EXPECT_EQ(f_.board.savedElements().size(), 2u);
}

TEST_F(BoardScreenTest, AFailedInsertionIsShown) {
  // No file is ever written at this path, so there is nothing to load.
  setPicker(f_.dir.filePath("not-a-picture.png"));
  click(BoardTool::image);
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
  EXPECT_EQ(alert()->findChild<QLabel*>("alertTitle")->text(), "图片插入失败");
  // The board takes input again while the alert is still showing.
  EXPECT_TRUE(f_.board.isEnabled());
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
}

}  // namespace
}  // namespace solvane::whiteboard
