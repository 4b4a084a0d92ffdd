#include "app/classroom/screen/push_to_talk_press.h"
#include "app/classroom/screen/vertical_slider.h"
#include "app/classroom/screen/voice_button.h"
#include "tests/support/wait.h"

#include <QDialog>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace solvane::app {
namespace {

using State = VoiceInteractorState;

// One step of input to the press arbiter and what it must decide.
struct PressStep {
  enum Kind { begin, end, cancel } kind;
  InputSource source;
  State state;
  bool acts;  // the turn starts (begin) or ends (end, cancel)
};

struct PressCase {
  std::string name;
  std::vector<PressStep> steps;
};

class PushToTalkPressTable : public ::testing::TestWithParam<PressCase> {};

TEST_P(PushToTalkPressTable, StartsAndEndsTurnsOnlyForTheHeldInput) {
  PushToTalkPress press;
  int index = 0;
  for (const PressStep& step : GetParam().steps) {
    bool acted = false;
    switch (step.kind) {
      case PressStep::begin: acted = press.begin(step.source, step.state); break;
      case PressStep::end: acted = press.end(step.source); break;
      case PressStep::cancel: acted = press.cancel(); break;
    }
    EXPECT_EQ(acted, step.acts) << "step " << index;
    ++index;
  }
  EXPECT_FALSE(press.pressed());
  EXPECT_FALSE(press.source().has_value());
}

constexpr auto kKey = InputSource::keyboard;
constexpr auto kTouch = InputSource::touch;

INSTANTIATE_TEST_SUITE_P(
    Cases, PushToTalkPressTable,
    ::testing::Values(PressCase{"pointer_press_and_release",
                                {{PressStep::begin, kTouch, State::idle, true},
                                 {PressStep::end, kTouch, State::talking, true}}},
                      PressCase{"busy_teacher_press_is_absorbed",
                                {{PressStep::begin, kTouch, State::processing, false},
                                 {PressStep::end, kTouch, State::processing, false},
                                 {PressStep::begin, kKey, State::responding, false},
                                 {PressStep::end, kKey, State::responding, false}}},
                      PressCase{"other_input_while_held_is_ignored",
                                {{PressStep::begin, kTouch, State::idle, true},
                                 {PressStep::begin, kKey, State::talking, false},
                                 {PressStep::end, kKey, State::talking, false},
                                 {PressStep::end, kTouch, State::talking, true}}},
                      PressCase{"lost_release_is_cancelled_once",
                                {{PressStep::begin, kKey, State::idle, true},
                                 {PressStep::cancel, kKey, State::talking, true},
                                 {PressStep::cancel, kKey, State::idle, false},
                                 {PressStep::end, kKey, State::idle, false},
                                 {PressStep::begin, kTouch, State::idle, true},
                                 {PressStep::end, kTouch, State::talking, true}}},
                      PressCase{"cancel_of_an_absorbed_press_ends_nothing",
                                {{PressStep::begin, kTouch, State::responding, false},
                                 {PressStep::cancel, kTouch, State::responding, false}}}),
    [](const auto& info) { return info.param.name; });

// Space is 32 and letters are their lower-case code point; any other key has no id here.
std::optional<std::int64_t> testKeyId(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Space) return 32;
  if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) return event.key() - Qt::Key_A + 'a';
  return std::nullopt;
}

class VoiceButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(300, 200);
    button_ = new VoiceButton({[this] { ++starts_; }, [this] { ++ends_; }, [this] { ++drops_; }},
                              testKeyId, window_.get());
    button_->setBoundKey(32);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  bool sendKey(QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(button_, &event);
    return event.isAccepted();
  }

  std::unique_ptr<QWidget> window_;
  VoiceButton* button_ = nullptr;
  int starts_ = 0;
  int ends_ = 0;
  int drops_ = 0;
};

TEST_F(VoiceButtonTest, HeldKeyWithAutoRepeatIsOneTurn) {
  EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  button_->setVoiceState(State::talking);
  for (int i = 0; i < 3; ++i) {
    // The desktop repeats a held key as release + press pairs.
    EXPECT_TRUE(sendKey(QEvent::KeyRelease, Qt::Key_Space, true));
    EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space, true));
  }
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(ends_, 0);
  EXPECT_TRUE(sendKey(QEvent::KeyRelease, Qt::Key_Space));
  EXPECT_TRUE(testing::waitUntil([&] { return ends_ == 1; }));
}

// On X11 the repeat's release and press are not always marked as repeats (the press can come
// a moment after the release): a press right after a release still continues the turn.
TEST_F(VoiceButtonTest, UnmarkedRepeatsOfAHeldKeyAreOneTurn) {
  EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  button_->setVoiceState(State::talking);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(sendKey(QEvent::KeyRelease, Qt::Key_Space));
    QTest::qWait(5);
    EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  }
  QTest::qWait(300);
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(ends_, 0);
  EXPECT_TRUE(button_->isPressed());
  // The last release has no press after it: the turn ends.
  EXPECT_TRUE(sendKey(QEvent::KeyRelease, Qt::Key_Space));
  EXPECT_TRUE(testing::waitUntil([&] { return ends_ == 1; }));
  EXPECT_FALSE(button_->isPressed());
  // The next press is a new turn.
  button_->setVoiceState(State::idle);
  EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  EXPECT_EQ(starts_, 2);
}

// A dialog, or the button going away, while the release waits to be sure ends the turn at once.
TEST_F(VoiceButtonTest, ALossDuringTheReleaseEndsTheTurnOnce) {
  EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  button_->setVoiceState(State::talking);
  EXPECT_TRUE(sendKey(QEvent::KeyRelease, Qt::Key_Space));
  button_->hide();
  EXPECT_EQ(ends_, 1);
  QTest::qWait(300);
  EXPECT_EQ(ends_, 1);
  EXPECT_EQ(drops_, 0);
}

TEST_F(VoiceButtonTest, OtherKeysAndUnboundKeysPassOn) {
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_B));
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_F5));
  button_->setBoundKey(std::nullopt);
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  EXPECT_FALSE(sendKey(QEvent::KeyRelease, Qt::Key_Space));
  EXPECT_EQ(starts_, 0);
}

TEST_F(VoiceButtonTest, PointerTurnIsNotEndedByTheKeyOrASecondButton) {
  const QPoint centre = button_->rect().center();
  QTest::mousePress(button_, Qt::LeftButton, {}, centre);
  EXPECT_EQ(starts_, 1);
  EXPECT_TRUE(button_->isPressed());
  button_->setVoiceState(State::talking);
  sendKey(QEvent::KeyRelease, Qt::Key_Space);
  QTest::mousePress(button_, Qt::RightButton, {}, centre);
  QTest::mouseRelease(button_, Qt::RightButton, {}, centre);
  EXPECT_EQ(ends_, 0);
  QTest::mouseRelease(button_, Qt::LeftButton, {}, centre);
  EXPECT_EQ(ends_, 1);
  EXPECT_FALSE(button_->isPressed());
}

TEST_F(VoiceButtonTest, LostReleaseEndsTheTurnAndTheNextPressWorks) {
  const QPoint centre = button_->rect().center();
  struct Loss {
    const char* name;
    std::function<void(VoiceButton&, QWidget&)> happen;
  };
  const std::vector<Loss> losses{
      {"dialog blocks the window",
       [](VoiceButton&, QWidget& window) {
         QEvent blocked(QEvent::WindowBlocked);
         QCoreApplication::sendEvent(&window, &blocked);
       }},
      {"window deactivated",
       [](VoiceButton&, QWidget& window) {
         QEvent deactivated(QEvent::WindowDeactivate);
         QCoreApplication::sendEvent(&window, &deactivated);
       }},
      {"button hidden", [](VoiceButton& button, QWidget&) { button.hide(); }},
  };
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.name);
    button_->show();
    button_->setVoiceState(State::idle);
    starts_ = ends_ = 0;
    QTest::mousePress(button_, Qt::LeftButton, {}, centre);
    ASSERT_EQ(starts_, 1);
    button_->setVoiceState(State::talking);
    loss.happen(*button_, *window_);
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(button_->isPressed());
    button_->show();
    button_->setVoiceState(State::idle);
    QTest::mousePress(button_, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(button_, Qt::LeftButton, {}, centre);
    EXPECT_EQ(starts_, 2);
    EXPECT_EQ(ends_, 2);
  }
}

TEST_F(VoiceButtonTest, KeyTurnEndsWhenTheFocusGoesAndARealDialogOpens) {
  button_->setFocus();
  ASSERT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  button_->setVoiceState(State::talking);
  auto* dialog = new QDialog(window_.get());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  EXPECT_TRUE(testing::waitUntil([&] { return ends_ == 1; }));
  dialog->close();
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(ends_, 1);
}

TEST_F(VoiceButtonTest, RemovedWhileHeldTellsItsOwner) {
  QTest::mousePress(button_, Qt::LeftButton, {}, button_->rect().center());
  delete button_;
  button_ = nullptr;
  EXPECT_EQ(drops_, 1);
}

TEST(VoiceButtonLook, EyesCloseToSixPixelsAtThePeakOfABlink) {
  const auto open = voiceButtonEyes(QSizeF(88, 88), 0.0);
  const auto shut = voiceButtonEyes(QSizeF(88, 88), 1.0);
  EXPECT_DOUBLE_EQ(open[0].height(), 14.0);
  EXPECT_DOUBLE_EQ(shut[0].height(), 6.0);
  EXPECT_EQ(open[0].center(), QPointF(31, 37));
  EXPECT_EQ(open[1].center(), QPointF(57, 37));
}

TEST(SliderDrag, ClampsToTheTrackAndReportsOnlyRealMoves) {
  SliderDrag drag(224);
  EXPECT_FALSE(drag.update(10).has_value()) << "an update without a start is ignored";
  drag.start(100, 0.5);
  EXPECT_DOUBLE_EQ(drag.offset(), 112);
  EXPECT_EQ(drag.update(1000), 1.0);
  EXPECT_DOUBLE_EQ(drag.offset(), 224);
  EXPECT_FALSE(drag.update(2000).has_value()) << "already at the end";
  EXPECT_EQ(drag.update(-1000), 0.0);
  EXPECT_DOUBLE_EQ(drag.offset(), 0);
  drag.start(100, 0.5);
  EXPECT_FALSE(drag.update(100 + 1e-10).has_value());
  drag.end();
  EXPECT_FALSE(drag.dragging());
}

TEST(VerticalSliderWidget, OnlyTheThumbDragsTheBoard) {
  QWidget window;
  window.resize(200, 400);
  std::vector<qreal> reported;
  auto* slider = new VerticalSlider([&](qreal v) { reported.push_back(v); }, &window);
  slider->move(10, 10);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(18, 200));
  EXPECT_TRUE(reported.empty()) << "the track ignores taps";

  QWidget* thumb = slider->thumb();
  QTest::mousePress(thumb, Qt::LeftButton, {}, QPoint(18, 18));
  EXPECT_TRUE(slider->isDragging());
  QMouseEvent move(QEvent::MouseMove, QPointF(18, 18 + 112), thumb->mapToGlobal(QPointF(18, 130)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(thumb, &move);
  QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(18, 130));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_DOUBLE_EQ(reported.front(), 0.5);
  EXPECT_FALSE(slider->isDragging());
}

}  // namespace
}  // namespace solvane::app
