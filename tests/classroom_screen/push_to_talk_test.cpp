/*
 * Tests how a held press, from the bound key or the pointer, turns into one start and one end of a
 * voice turn, and how a slider thumb's drag turns into values. Two tables drive the same pattern
 * at different levels: one feeds steps straight to the press arbiter, the other sends key events
 * to a real VoiceButton and compares running totals after each step. The fixture tests share
 * counters that the button's callbacks raise, and most set the voice state by hand. Events go in
 * synchronously, so results can be checked on the next line; queued calls run when a test flushes
 * them.
 */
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
  // Reaches the arbiter on begin steps alone; end takes just the source and cancel takes nothing,
  // so in those rows the value merely documents the moment.
  State state;
  bool acts;  // the turn starts (begin) or ends (end, cancel)
};

struct PressCase {
  // Becomes the test's name through the generator at the end of the table, so it must be unique
  // there and use only letters, digits and underscores.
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
    // The index is printed because all steps of a case share this line; without it a failure would
    // not tell which step went wrong.
    EXPECT_EQ(acted, step.acts) << "step " << index;
    ++index;
  }
  // Every case must finish with its press released or cancelled, absorbed presses included, or
  // these two checks fail whatever the steps decided.
  EXPECT_FALSE(press.pressed());
  EXPECT_FALSE(press.source().has_value());
}

constexpr auto kKey = InputSource::keyboard;
constexpr auto kTouch = InputSource::touch;

// A refused begin is still followed by its own end or cancel, which must also report false. In
// lost_release_is_cancelled_once the first cancel ends the turn, the second cancel and the late
// release do nothing, and the touch press after them starts afresh, so a cancel must leave no
// trace of the key.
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
    [](const auto& row) { return row.param.name; });

// Space is 32 and letters are their lower-case code point; any other key has no id here.
std::optional<std::int64_t> testKeyId(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Space) return 32;
  // Qt's letter key codes are contiguous, so the distance from A carries over: Key_C gives 2 + 97
  // = 99.
  if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) return event.key() - Qt::Key_A + 'a';
  return std::nullopt;
}

// Shows one button, bound to Space, in a small window. The callbacks only count and never change
// the voice state, so a test that needs the talking state has to set it after the press.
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
    // Exposure is enough here, not activation, because sendKey delivers straight to the button
    // whether or not it has focus. A failed assertion in SetUp keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Returns whether the event ended up accepted, which is how a test sees if a key was consumed or
  // left for others. The event lives on the stack, which is fine because sendEvent returns after
  // delivery.
  bool sendKey(QEvent::Type type, int key, bool autoRepeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(button_, &event);
    return event.isAccepted();
  }

  std::unique_ptr<QWidget> window_;
  // Owned by window_ as its child. A test that deletes it must do so directly; Qt then takes it
  // off the parent's list, so it is not deleted twice.
  VoiceButton* button_ = nullptr;
  int starts_ = 0;
  int ends_ = 0;
  int drops_ = 0;
};

// The bound key through the real button, event by event, as the window system delivers it:
// each key event with its timestamp, and "pass" for one pass of the event loop's queued calls
// (no timers run, so nothing may wait on the clock).
struct KeyStep {
  enum Kind { press, release, pass, focusAway, hide } kind;
  // Used by press and release steps; the other kinds leave it at 0.
  unsigned long timestamp = 0;
  bool autoRepeat = false;
  // After the step: turns started and ended so far, and whether the button is held.
  int starts = 0;
  // A running total since the start of the case, not a change made by this step, so later rows
  // repeat earlier counts.
  int ends = 0;
  bool held = false;
};

struct KeyCase {
  std::string name;
  std::vector<KeyStep> steps;
};

// The repeat flag comes last, after the expected values, so that rows without a marked repeat can
// leave it out.
KeyStep keyDown(unsigned long timestamp, int starts, int ends, bool held, bool repeat = false) {
  return {KeyStep::press, timestamp, repeat, starts, ends, held};
}
KeyStep keyUp(unsigned long timestamp, int starts, int ends, bool held, bool repeat = false) {
  return {KeyStep::release, timestamp, repeat, starts, ends, held};
}
KeyStep step(KeyStep::Kind kind, int starts, int ends, bool held) {
  return {kind, 0, false, starts, ends, held};
}

class BoundKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BoundKeyTable, TellsRepeatsFromReleasesWithoutWaiting) {
  QWidget window;
  window.resize(300, 200);
  // Declared before it is constructed because both callbacks capture it by reference and use it
  // once a press arrives.
  VoiceButton* button = nullptr;
  int starts = 0;
  int ends = 0;
  // A turn talks while held and is over at once when let go (as a turn too short to send).
  button = new VoiceButton({[&] {
                              ++starts;
                              button->setVoiceState(State::talking);
                            },
                            [&] {
                              ++ends;
                              // Going back to idle inside the callback matters when one event both
                              // ends a turn and starts the next, as the press at 251 does: the
                              // second start must not meet a state left over from the first turn.
                              button->setVoiceState(State::idle);
                            },
                            {}},
                           testKeyId, &window);
  button->setBoundKey(32);
  auto* elsewhere = new QWidget(&window);
  elsewhere->setFocusPolicy(Qt::StrongFocus);
  elsewhere->setGeometry(150, 0, 100, 100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Nothing calls setFocus on the button, so it must have gained focus through window activation.
  // Without it a focusAway step would send the button no focus loss and test nothing.
  ASSERT_TRUE(button->hasFocus());

  int index = 0;
  for (const KeyStep& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (s.kind) {
      case KeyStep::press:
      case KeyStep::release: {
        QKeyEvent event(s.kind == KeyStep::press ? QEvent::KeyPress : QEvent::KeyRelease,
                        Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), s.autoRepeat);
        // Events built by hand do not carry a useful time, and the repeat rows depend on it to
        // pair a release with its press.
        event.setTimestamp(s.timestamp);
        QCoreApplication::sendEvent(button, &event);
        // Releases and repeats must be consumed as well as first presses, even when they change no
        // count.
        EXPECT_TRUE(event.isAccepted());
        break;
      }
      // Delivers posted events and nothing else, so a release check that relied on a timer would
      // not finish here and the row would fail.
      case KeyStep::pass: QCoreApplication::sendPostedEvents(); break;
      case KeyStep::focusAway:
        elsewhere->setFocus(Qt::MouseFocusReason);
        ASSERT_FALSE(button->hasFocus());
        break;
      case KeyStep::hide: button->hide(); break;
    }
    EXPECT_EQ(starts, s.starts);
    EXPECT_EQ(ends, s.ends);
    EXPECT_EQ(button->isPressed(), s.held);
  }
  // Whatever was still queued changes nothing more.
  const int settledEnds = ends;
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ends, settledEnds);
}

constexpr auto kPass = KeyStep::pass;

// No release ends a turn in its own row; the end arrives with a pass, a later press, focus loss or
// hiding. A release at 600 followed by a press at 600 is a repeat, so the totals stay 1 and 0
// after the pass. A release at 250 followed by a press at 251 is a new turn, so that press alone
// moves them to 2 and 1. The release at 900 has no partner, and the pass ends the turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundKeyTable,
    ::testing::Values(
        // X11 without detectable auto-repeat, the pair not marked: a release and a press at
        // the same moment.
        KeyCase{"repeat_pairs_with_equal_timestamps",
                {keyDown(100, 1, 0, true), keyUp(600, 1, 0, true), keyDown(600, 1, 0, true),
                 keyUp(633, 1, 0, true), keyDown(633, 1, 0, true), step(kPass, 1, 0, true),
                 keyUp(900, 1, 0, true), step(kPass, 1, 1, false)}},
        KeyCase{
            "repeat_pairs_marked_as_repeats",
            {keyDown(100, 1, 0, true), keyUp(600, 1, 0, true, true), keyDown(600, 1, 0, true, true),
             step(kPass, 1, 0, true), keyUp(633, 1, 0, true, true), keyDown(633, 1, 0, true, true),
             step(kPass, 1, 0, true), keyUp(900, 1, 0, true), step(kPass, 1, 1, false)}},
        // Detectable auto-repeat: a held key repeats as presses only.
        KeyCase{"repeats_as_presses_only",
                {keyDown(100, 1, 0, true), keyDown(600, 1, 0, true), keyDown(633, 1, 0, true),
                 step(kPass, 1, 0, true), keyUp(900, 1, 0, true), step(kPass, 1, 1, false)}},
        // The end comes with the queued calls of one pass, and the next press is a new turn.
        KeyCase{"real_release_ends_within_one_pass",
                {keyDown(100, 1, 0, true), keyUp(250, 1, 0, true), step(kPass, 1, 1, false),
                 keyDown(400, 2, 1, true), keyUp(500, 2, 1, true), step(kPass, 2, 2, false)}},
        // Let go and pressed again before the release was checked: two turns, not one.
        KeyCase{"real_release_then_a_new_press_with_a_later_timestamp",
                {keyDown(100, 1, 0, true), keyUp(250, 1, 0, true), keyDown(251, 2, 1, true),
                 step(kPass, 2, 1, true), keyUp(400, 2, 1, true), step(kPass, 2, 2, false)}},
        KeyCase{"release_lost_to_focus_loss",
                {keyDown(100, 1, 0, true), step(KeyStep::focusAway, 1, 1, false),
                 step(kPass, 1, 1, false)}},
        KeyCase{"focus_lost_while_the_release_is_checked",
                {keyDown(100, 1, 0, true), keyUp(250, 1, 0, true),
                 step(KeyStep::focusAway, 1, 1, false), step(kPass, 1, 1, false)}},
        KeyCase{"hidden_while_the_release_is_checked",
                {keyDown(100, 1, 0, true), keyUp(250, 1, 0, true), step(KeyStep::hide, 1, 1, false),
                 step(kPass, 1, 1, false)}}),
    [](const auto& row) { return row.param.name; });

// Where the display tells whether the key is still down, a release decides at once: on X11 a
// repeat's press can come in a later read than its release, after the queued check has run.
TEST(BoundKeyOnADisplay, AReleaseWhileTheKeyIsDownIsARepeatAndOneWhileUpEndsAtOnce) {
  QWidget window;
  window.resize(300, 200);
  int starts = 0;
  int ends = 0;
  auto* button = new VoiceButton({[&] { ++starts; }, [&] { ++ends; }, {}}, testKeyId, &window);
  button->setBoundKey(32);
  // Stands for the physical key and is read by the probe through a reference, so changing it later
  // changes the answer. It hides the keyDown helper above within this test.
  bool keyDown = true;
  button->setKeyHeldProbe([&](const QKeyEvent&) { return std::optional<bool>(keyDown); });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto send = [&](QEvent::Type type, unsigned long timestamp) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(button, &event);
  };

  send(QEvent::KeyPress, 100);
  // Repeats, the press of each pair arriving only after a pass of the event loop.
  for (unsigned long t = 600; t < 800; t += 33) {
    send(QEvent::KeyRelease, t);
    QCoreApplication::sendPostedEvents();
    send(QEvent::KeyPress, t);
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(button->isPressed());

  keyDown = false;
  send(QEvent::KeyRelease, 900);
  EXPECT_EQ(ends, 1) << "the real release ends the turn without waiting for a pass";
  EXPECT_FALSE(button->isPressed());
  // A second end left in the queue by the release would show up here as 2.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ends, 1);
}

// B has the id 98, not the bound 32, and F5 has no id at all; neither may be accepted. With the
// binding removed, Space must pass through too, on release as well as on press.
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
  // Space is the bound key, so this release would be a valid end if the key, not the pointer, held
  // the turn.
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
         // Sent by hand to the window, not the button, and without a modal dialog behind it. The
         // window is not really blocked, so the next press can follow with nothing to undo.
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
    // Undoes the hide of an earlier round, and the state and counters are reset with it, since all
    // losses share one button.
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
    // Comes without a release for the lost press, as when the system never delivers it. The totals
    // of 2 are the lost turn plus this one, so a late second end for the first turn would give 3.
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
  // Opens modally but returns at once, unlike exec, so the test can go on to wait for the effects
  // on the button.
  dialog->open();
  EXPECT_TRUE(testing::waitUntil([&] { return ends_ == 1; }));
  dialog->close();
  EXPECT_EQ(starts_, 1);
  // Opening a dialog can bring focus loss, blocking and deactivation together; the turn must still
  // end just once. The dialog deletes itself after closing, so the pointer must not be used from
  // here on.
  EXPECT_EQ(ends_, 1);
}

TEST_F(VoiceButtonTest, RemovedWhileHeldTellsItsOwner) {
  QTest::mousePress(button_, Qt::LeftButton, {}, button_->rect().center());
  // Deleting in mid-press must reach the third callback, which gives the owner a chance to drop
  // the turn.
  delete button_;
  button_ = nullptr;
  EXPECT_EQ(drops_, 1);
}

// The second argument runs from 0 for open to 1 for shut. On an 88 by 88 button the eye centres
// lie 13 either side of the middle at 44, and 7 above it.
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
  // Half of 224 is 112, and moving 900 further would pass the end, so the offset stops at 224 and
  // the value at 1. An empty result would also fail the comparison.
  EXPECT_EQ(drag.update(1000), 1.0);
  EXPECT_DOUBLE_EQ(drag.offset(), 224);
  EXPECT_FALSE(drag.update(2000).has_value()) << "already at the end";
  EXPECT_EQ(drag.update(-1000), 0.0);
  EXPECT_DOUBLE_EQ(drag.offset(), 0);
  drag.start(100, 0.5);
  // A movement this small counts as none, so rounding noise in pointer positions does not produce
  // reports.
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
  // Built by hand to state that the left button is held during the move. The global position is
  // worked out before delivery, while the thumb is still at its starting place.
  QMouseEvent move(QEvent::MouseMove, QPointF(18, 18 + 112), thumb->mapToGlobal(QPointF(18, 130)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(thumb, &move);
  QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(18, 130));
  // One report for the whole gesture: the press and the release must add none. The 112 moved gives
  // 0.5, the same ratio as 112 out of 224 in the drag test.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_DOUBLE_EQ(reported.front(), 0.5);
  EXPECT_FALSE(slider->isDragging());
}

}  // namespace
}  // namespace solvane::app
