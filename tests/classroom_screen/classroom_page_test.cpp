/*
 * Runs the whole classroom page on a session with a local lesson service, with a recorder that the
 * tests feed, a player whose output they read and a clock they move on. The fixtures build on each
 * other: the page in a navigator, a pupil in a connected lesson, the ways a lesson can end, and
 * the page inside a router. A test that wants a lesson from the start signs in before it opens the
 * page and then waits for the voice bar, which appears once the lesson is connected. Results come
 * through the event loop, so they are polled with waitUntil.
 */
#include "app/classroom/screen/classroom_page.h"
#include "app/classroom/screen/caption_bubble.h"
#include "app/classroom/screen/classroom_header.h"
#include "app/classroom/screen/voice_input_bar.h"
#include "app/ui/alert.h"
#include "tests/classroom/session_fixture.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QTabletEvent>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace solvane::app::testing {
namespace {

// The classroom page on a real session against the local lesson service, shown in a window.
class ClassroomPageTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    window_ = std::make_unique<QWidget>();
    window_->resize(1200, 800);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new router::Navigator(window_.get());
    // Page changes take no animation time then, so clicks and depth checks can follow them
    // closely.
    navigator_->setTransitionsEnabled(false);
    layout->addWidget(navigator_);
  }

  void TearDown() override {
    // The window goes first: it owns the navigator and so the page, which still uses what the base
    // fixture takes down. Draining the events lets deferred deletions run while all that is alive.
    window_.reset();
    drainEvents(5);
    SessionFixture::TearDown();
  }

  ClassroomPageHooks pageHooks() {
    ClassroomPageHooks hooks;
    // Space is the one key with an id here; other keys yield none and so cannot be bound to
    // push-to-talk.
    hooks.keyIdOf = [](const QKeyEvent& event) -> std::optional<std::int64_t> {
      return event.key() == Qt::Key_Space ? std::optional<std::int64_t>(32) : std::nullopt;
    };
    hooks.runUpdateStartup = [this] { ++updateStartups_; };
    hooks.takeLogoutReason = [this] { return auth->takeLogoutReason(); };
    return hooks;
  }

  ClassRoomPage& open() {
    make();
    ClassroomPageHooks hooks = pageHooks();
    router::PageDefinition definition;
    definition.key = QStringLiteral("classroom");
    // Building moves the view model out of the fixture, so this definition can be built only once.
    // A further page needs make() again, as route() does for each build.
    definition.build = [this, hooks] { return new ClassRoomPage(std::move(viewModel), hooks); };
    navigator_->resetTo(std::move(definition));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Index 0 is the bottom of the stack, where the classroom stays while dialogs and panels lie
    // above it.
    return *qobject_cast<ClassRoomPage*>(navigator_->pageAt(0));
  }

  // Null unless the topmost page is a dialog, so it also serves to check that none is open.
  AlertView* alert() const { return qobject_cast<AlertView*>(navigator_->topPage()); }

  // Needs an open dialog. The texts of its labels are joined with a bar, so a test can look for a
  // title or a message without knowing which label holds it.
  QString alertTexts() const {
    QStringList texts;
    for (auto* label : alert()->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('|'));
  }

  std::unique_ptr<QWidget> window_;
  router::Navigator* navigator_ = nullptr;
  int updateStartups_ = 0;
};

TEST_F(ClassroomPageTest, NobodySignedInShowsTheSignInButtonAndNoLesson) {
  ClassRoomPage& page = open();
  // The user area holds either the sign-in button or the user chip, so the type of its widget
  // tells whether the page sees a pupil.
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<SignInButton*>(page.userArea()) != nullptr; }));
  EXPECT_EQ(page.subjectChip(), nullptr);
  EXPECT_EQ(page.voiceBar(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return updateStartups_ == 1; })) << "after start-up";
}

TEST_F(ClassroomPageTest, SignedInPupilGetsTheLessonAndPushToTalk) {
  // Comes before open(), so the page finds the pupil as it starts and connects without a click.
  signIn();
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
  auto* chip = qobject_cast<UserChip*>(page.userArea());
  ASSERT_NE(chip, nullptr);
  ASSERT_NE(page.subjectChip(), nullptr);
  EXPECT_EQ(page.subjectChip()->subjectText(), QStringLiteral("数学"));
  EXPECT_TRUE(
      waitUntil([&] { return page.subjectChip()->remainingText().contains(QLatin1Char(':')); }));
  EXPECT_TRUE(page.voiceBar()->button()->hasFocus()) << "the bound key reaches the button";
  // A panel over the classroom (the settings) takes the keyboard; once it closes, the bound
  // key reaches the button again.
  router::PageDefinition panel;
  panel.key = QStringLiteral("panel");
  panel.opaque = false;
  panel.barrier = router::PageBarrier::modal;
  panel.build = [] { return new QLineEdit; };
  auto closed = navigator_->push(std::move(panel));
  navigator_->topPage()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return !page.voiceBar()->button()->hasFocus(); }));
  navigator_->pop();
  EXPECT_TRUE(waitUntil([&] { return page.voiceBar()->button()->hasFocus(); }));

  // Overlays that only inform let the pointer through to the board.
  const QPoint onCaption = page.caption()->geometry().center();
  // childAt passes over widgets that are transparent for mouse events, so it returns the widget
  // that a click at this point would reach.
  QWidget* under = page.childAt(onCaption);
  EXPECT_NE(under, page.caption());
  const QPoint onNote =
      page.findChild<QLabel*>(QStringLiteral("synthesisNote"))->geometry().center();
  EXPECT_NE(page.childAt(onNote), page.findChild<QLabel*>(QStringLiteral("synthesisNote")));

  // The lesson socket ends: the bar is removed, not hidden.
  QPointer<VoiceInputBar> bar = page.voiceBar();
  chat().closeAll(4001, QStringLiteral("lesson over"));
  EXPECT_TRUE(waitUntil([&] { return bar.isNull(); }, 10s));
}

// --- The push-to-talk bar over the board ---------------------------------------------------------

// Counts the presses that reach a widget, whatever the pointer.
class PressLog final : public QObject {
 public:
  int presses = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::TabletPress:
      case QEvent::TouchBegin: ++presses; break;
      default: break;
    }
    // The base class returns false, so the press is counted and still goes on to the button.
    return QObject::eventFilter(watched, event);
  }
};

enum class Pointer { mouse, touch, pen };

const char* nameOf(Pointer pointer) {
  switch (pointer) {
    case Pointer::mouse: return "mouse";
    case Pointer::touch: return "touch";
    case Pointer::pen: return "pen";
  }
  // The enumerators return above; this is left for a value outside the enumeration.
  return "?";
}

// Presses and lifts `pointer` at `at` (window coordinates), delivered as the window system
// delivers it: the window finds the widget under the point.
void pressAndLift(QWidget& window, Pointer pointer, QPoint at) {
  // Both devices are static, so they are made once and outlive the call: events and Qt's own
  // records of a device refer to it by pointer.
  static QPointingDevice* touchScreen = QTest::createTouchDevice();
  static QPointingDevice pen(
      QStringLiteral("test pen"), 4711, QInputDevice::DeviceType::Stylus,
      QPointingDevice::PointerType::Pen,
      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
  switch (pointer) {
    case Pointer::mouse:
      // Sent to the window handle, not to a widget. QTest would hand the event straight to a
      // widget named here, and the search for the one under the point, which this test is about,
      // would be skipped.
      QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
      QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
      break;
    case Pointer::touch:
      // The temporary sends its touch points when it is destroyed at the end of the statement, so
      // press and release go out as two separate events.
      QTest::touchEvent(&window, touchScreen).press(0, at, &window);
      QTest::touchEvent(&window, touchScreen).release(0, at, &window);
      break;
    case Pointer::pen: {
      const QPointF global = window.mapToGlobal(QPointF(at));
      QTabletEvent down(QEvent::TabletPress, &pen, QPointF(at), global, 0.5, 0, 0, 0, 0, 0,
                        Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
      QCoreApplication::sendEvent(window.windowHandle(), &down);
      // The last two arguments are the button that changed and the buttons still down, hence
      // NoButton once the pen is lifted.
      QTabletEvent up(QEvent::TabletRelease, &pen, QPointF(at), global, 0, 0, 0, 0, 0, 0,
                      Qt::NoModifier, Qt::LeftButton, Qt::NoButton);
      QCoreApplication::sendEvent(window.windowHandle(), &up);
      break;
    }
  }
  // Lets whatever the press has queued arrive before the caller counts.
  drainEvents();
}

TEST_F(ClassroomPageTest, OnlyThePushToTalkButtonTakesPressesTheRestOfItsRowReachesTheBoard) {
  signIn();
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
  VoiceInputBar& bar = *page.voiceBar();
  PressLog buttonPresses;
  // The filter sees a press before the button handles it, so the count does not depend on what the
  // button makes of it.
  bar.button()->installEventFilter(&buttonPresses);

  // The last seconds of a long turn: the countdown over the pill, both shown in full.
  bar.setVoiceState(VoiceInteractorState::talking);
  bar.setCountdownText(QStringLiteral("5 秒后结束"));
  ASSERT_TRUE(waitUntil([&] { return bar.pillOpacity() == 1.0 && bar.countdownChip(); }));
  // The points below are read from the widgets' geometry, so a pending layout has to be done
  // first.
  drainEvents();

  QWidget& window = *window_;
  auto centreOf = [&](const QWidget* widget) {
    return widget->mapTo(&window, widget->rect().center());
  };
  auto inBar = [&](QPoint point) { return bar.mapTo(&window, point); };
  struct HitPoint {
    const char* where;
    // A function, so the point is worked out anew for each press from the geometry of that moment.
    // Pressing the button may change what the row shows.
    std::function<QPoint()> at;
    bool button;
  };
  const std::vector<HitPoint> points{
      {"the button", [&] { return centreOf(bar.button()); }, true},
      {"the status pill", [&] { return centreOf(bar.statusPill()); }, false},
      {"the countdown chip", [&] { return centreOf(bar.countdownChip()); }, false},
      {"the corner of the button's square, off its disc",
       [&] { return inBar(bar.button()->geometry().topLeft() + QPoint(2, 2)); }, false},
      {"the gap after the button",
       [&] { return inBar(QPoint(bar.button()->geometry().right() + 4, bar.height() / 2)); },
       false},
      {"the row's top left of the countdown", [&] { return inBar(QPoint(bar.width() - 150, 2)); },
       false},
      {"the row's bottom right corner",
       [&] { return inBar(QPoint(bar.width() - 2, bar.height() - 2)); }, false},
  };
  for (const Pointer pointer : {Pointer::mouse, Pointer::touch, Pointer::pen}) {
    for (const HitPoint& point : points) {
      SCOPED_TRACE(std::string(nameOf(pointer)) + " on " + point.where);
      const QPoint at = point.at();
      // geometry() is in the parent's coordinates, so the point is mapped there first. A point
      // outside the row would reach the board anyway and prove nothing.
      ASSERT_TRUE(bar.geometry().contains(bar.parentWidget()->mapFrom(&window, at)))
          << "the point lies in the bar's row";
      const int buttonBefore = buttonPresses.presses;
      const auto boardBefore = board->pointerDowns.size();
      pressAndLift(window, pointer, at);
      if (point.button) {
        // A touch or pen press that a widget does not accept can come again as a mouse press, so
        // one press may count more than once.
        EXPECT_GT(buttonPresses.presses, buttonBefore) << "the button takes the press";
        EXPECT_EQ(board->pointerDowns.size(), boardBefore) << "the board sees none of it";
      } else {
        EXPECT_EQ(buttonPresses.presses, buttonBefore);
        if (board->pointerDowns.size() != boardBefore + 1) {
          ADD_FAILURE() << "the board did not take the press";
          // Goes on with the next point, so one failure does not hide others, and back() below is
          // not read when it would be missing or from an earlier press.
          continue;
        }
        // The board reports a fractional position, so rounding may move it by a pixel.
        const QPoint onBoard = board->pointerDowns.back().toPoint();
        EXPECT_LE((onBoard - page.mapFrom(&window, at)).manhattanLength(), 1)
            << "where it was pressed";
      }
    }
  }

  // Once the turn is over the column is empty, and its place is the board's too.
  bar.setVoiceState(VoiceInteractorState::idle);
  ASSERT_TRUE(waitUntil([&] { return bar.pillOpacity() == 0.0 && !bar.countdownChip(); }));
  const auto boardBefore = board->pointerDowns.size();
  // The faded pill still has its geometry, so its centre marks the place although nothing shows
  // there.
  pressAndLift(window, Pointer::mouse, centreOf(bar.statusPill()));
  EXPECT_EQ(board->pointerDowns.size(), boardBefore + 1);
}

TEST_F(ClassroomPageTest, DialogsRunTheirActions) {
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<SignInButton*>(page.userArea()) != nullptr; }));

  // The action is handed to the page directly, so no check has to fail first. The markup in the
  // message must reach the label unchanged.
  page.handleUIAction(
      UIAction{UIActionType::showChatCheckErrorDialog,
               UIAction::Payload{{QStringLiteral("message"), QStringLiteral("<i>维护中</i>")}}});
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("预检失败")));
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("<i>维护中</i>")));
  const int checksBefore = requestsTo(QStringLiteral("/api/ws/chat/check/"));
  EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("重试"));
  // Signs in only now, so the retry has a pupil whose lesson it can check. Until then the page had
  // nobody to connect for.
  signIn();
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] {
    return requestsTo(QStringLiteral("/api/ws/chat/check/")) > checksBefore;
  })) << "重试 runs the connect flow";
  // A depth of 1 means that the classroom is alone on the stack again, with the dialog closed.
  EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));

  // This dialog has one button and no act behind it, so confirming does no more than close it.
  page.handleUIAction(UIAction{UIActionType::showRecordingTooShortDialog, std::nullopt});
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("说话时长太短")));
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
}

TEST_F(ClassroomPageTest, AnActionAfterThePageIsGoneShowsNothing) {
  ClassRoomPage& page = open();
  QPointer<ClassRoomPage> gone(&page);
  router::PageDefinition other;
  other.key = QStringLiteral("other");
  other.build = [] { return new QWidget; };
  // Replaces the whole stack and so deletes the classroom. The `page` reference must not be used
  // from here on, which is why the QPointer was taken before.
  navigator_->resetTo(std::move(other));
  EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
  // Gives anything that the old page's session still had queued the chance to arrive before the
  // check for a dialog.
  drainEvents(5);
  EXPECT_EQ(alert(), nullptr);
}

// --- The lesson's edges --------------------------------------------------------------------------

// A pupil in a connected lesson who holds push-to-talk with the pointer.
class LessonEdgeTest : public ClassroomPageTest {
 protected:
  ClassRoomPage& openConnected() {
    signIn();
    ClassRoomPage& page = open();
    // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return void and
    // this one returns the page.
    EXPECT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
    return page;
  }

  // Presses the button and records `samples` of audio (more than a second goes on the wire).
  void hold(ClassRoomPage& page, qsizetype samples) {
    VoiceButton* button = page.voiceBar()->button();
    // The recorder counts over the whole test, so the start to wait for is one more than there
    // have been so far.
    const int starts = recorder.count("start") + 1;
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // The press reaches the recorder through the event loop, so audio is fed in only once the
    // start has been counted.
    ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == starts; }));
    drainEvents();
    // Feeds blocks of 2048 with a shorter one at the end: 24000 samples make eleven full blocks,
    // 22528 samples, and a last one of 1472.
    for (qsizetype done = 0; done < samples; done += 2048) {
      recorder.capture(pcmSamples(std::min<qsizetype>(2048, samples - done)));
    }
    drainEvents();
  }

  void release(ClassRoomPage& page) {
    // Returns without waiting for the turn to go on, so a test can time from here or look at the
    // states that follow.
    VoiceButton* button = page.voiceBar()->button();
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  }

  // A whole turn that the service answers; the reply is played to its end.
  void speakAndHearTheAnswer(ClassRoomPage& page) {
    // Both counts are taken before the turn, because a test may have spoken already. What matters
    // is that each grows by one.
    const int ends = turnEndsReceived();
    const auto players = player.started.size();
    hold(page, 24000);
    release(page);
    ASSERT_TRUE(waitUntil([&] { return turnEndsReceived() == ends + 1; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return player.started.size() == players + 1; }));
    // The state returns to idle only when the answer has been played, so this wait covers the
    // whole reply.
    ASSERT_TRUE(waitUntil(
        [&] { return page.session().voice().state() == VoiceInteractorState::idle; }, 10s));
    // `started` lists the players in order and `written` holds the audio given to each, so back()
    // picks the one of this turn.
    EXPECT_FALSE(player.written[player.started.back()].isEmpty()) << "the answer was played";
    EXPECT_TRUE(page.session().board().isEnabled());
  }

  void expectTheLessonEndedOnce(ClassRoomPage& page) {
    // The wait for the bar comes first: it disappears with the connection, and the voice state,
    // the board and the dialog are checked after that.
    ASSERT_TRUE(waitUntil([&] { return page.voiceBar() == nullptr; }, 10s));
    EXPECT_TRUE(
        waitUntil([&] { return page.session().voice().state() == VoiceInteractorState::idle; }));
    EXPECT_TRUE(page.session().board().isEnabled()) << "the board is the pupil's again";
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_TRUE(alertTexts().contains(QStringLiteral("下课啦")));
    QTest::qWait(1200);  // further class-end ticks and whatever the socket's end reports
    // The count runs over the whole test, so this helper fits the first lesson end of a test and
    // not a second one.
    EXPECT_EQ(count(UIActionType::showChatFinishedDialog), 1);
    // The classroom and one dialog above it make 2; a second dialog would make 3.
    EXPECT_EQ(navigator_->depth(), 2) << "one dialog only";
  }
};

// The lesson ends, one way or another, while the pupil holds push-to-talk.
class HeldAtTheEndTest : public LessonEdgeTest {
 protected:
  void holdAcrossTheEnd(const std::function<void()>& endTheLesson) {
    lessonStartsIn(-60s, 90s);  // thirty seconds left
    ClassRoomPage& page = openConnected();
    // No release follows, so the button is still down when the lesson ends. The audio is long
    // enough for part of the turn to be sent before that.
    hold(page, 20000);
    ASSERT_EQ(page.session().voice().state(), VoiceInteractorState::talking);
    const int stops = recorder.count("stop");

    endTheLesson();
    expectTheLessonEndedOnce(page);
    EXPECT_GT(recorder.count("stop"), stops) << "the microphone was closed";
    EXPECT_EQ(turnEndsReceived(), 0) << "an abandoned turn sends no end";
  }
};

TEST_F(HeldAtTheEndTest, TheLessonClockRunningOutEndsTheTurnAndClosesTheMicrophone) {
  // Thirty seconds are left, so a jump of 31 puts the lesson clock one second past the end.
  holdAcrossTheEnd([this] { jumpMs = 31 * 1000; });
}

TEST_F(HeldAtTheEndTest, TheServiceClosingTheLessonEndsTheTurnAndClosesTheMicrophone) {
  holdAcrossTheEnd([this] { chat().closeAll(4001, QStringLiteral("finished")); });
}

TEST_F(LessonEdgeTest, TheLessonEndingWhileTheAnswerComesStopsItAndTheNextLessonTalks) {
  lessonStartsIn(-60s, 90s);
  // The service stays silent after the turn, so the page remains in responding and the test itself
  // sends as much of the answer as it wants.
  chat().setAnswerTurns(false);
  ClassRoomPage& page = openConnected();
  hold(page, 24000);
  release(page);
  ASSERT_TRUE(waitUntil([&] { return turnEndsReceived() == 1; }, 10s));
  ASSERT_TRUE(waitUntil(
      [&] { return page.session().voice().state() == VoiceInteractorState::responding; }));
  // The first of the answer plays; the rest is still to come when the bell rings.
  chat().sendToAll(encodeMessage(audioMessage(pcmSamples(2048))));
  ASSERT_TRUE(waitUntil([&] { return !player.written[player.started.back()].isEmpty(); }));
  // Taken while the answer plays, so that a later rise means the end of the lesson stopped it.
  const int playerStops = player.count("stop");

  jumpMs = 31 * 1000;
  expectTheLessonEndedOnce(page);
  EXPECT_GT(player.count("stop"), playerStops) << "the answer stopped";

  // The next lesson has begun: "确定" connects again and a spoken turn works.
  lessonStartsIn(-1s, 45min);
  // The new lesson and the answers are set up before the click, because confirming this dialog
  // starts the connect flow, whose check has to find them.
  chat().setAnswerTurns(true);
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
  speakAndHearTheAnswer(page);
}

TEST_F(LessonEdgeTest, ATurnTheServiceNeverAnswersEndsAndItsLateAnswerIsIgnored) {
  // Set before openConnected() builds the session, and short so that the test can watch it run
  // out.
  answerWait = 400ms;
  chat().setAnswerTurns(false);
  ClassRoomPage& page = openConnected();
  hold(page, 24000);
  QElapsedTimer sinceRelease;
  // Started before the release, so the time measured cannot come out shorter than the wait that
  // begins after it.
  sinceRelease.start();
  release(page);
  ASSERT_TRUE(waitUntil([&] { return turnEndsReceived() == 1; }, 10s));
  VoiceInteractor& voice = page.session().voice();
  ASSERT_TRUE(waitUntil([&] { return voice.state() == VoiceInteractorState::idle; }, 5s))
      << "the turn ends when no answer comes";
  EXPECT_TRUE(page.session().board().isEnabled());
  // The player was started for an answer that never came, so it has to be stopped although nothing
  // was played.
  EXPECT_TRUE(waitUntil([&] { return player.count("stop") >= 1; })) << "the player let go";
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
  EXPECT_GE(sinceRelease.elapsed(), answerWait.count()) << "not before the answer wait is over";
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("连接中断")));
  EXPECT_EQ(count(UIActionType::showPttInterruptedDialog), 1);
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));

  // The late answer of that turn plays nowhere and ends nothing.
  const QByteArray writtenBefore = player.written[player.started.back()];
  chat().sendToAll(encodeMessage(audioMessage(pcmSamples(2048))));
  chat().sendToAll(encodeMessage(audioEndMessage()));
  // Nothing announces that a message was ignored, so the test gives the late answer time to arrive
  // and then checks that audio and state are unchanged.
  drainEvents(10);
  QTest::qWait(200);
  EXPECT_EQ(player.written[player.started.back()], writtenBefore);
  EXPECT_EQ(voice.state(), VoiceInteractorState::idle);

  // The pupil speaks again and the service answers this time.
  chat().setAnswerTurns(true);
  page.voiceBar()->button()->setFocus();
  speakAndHearTheAnswer(page);
  // Still 1, so neither the late answer nor the new turn has brought up a second dialog.
  EXPECT_EQ(count(UIActionType::showPttInterruptedDialog), 1);
}

// After the bell the service still answers the lesson just over until it has scheduled the
// next one: "确定" finds that lesson, and the classroom waits for the next without a restart.
class AfterTheBellTest : public LessonEdgeTest {
 protected:
  // A lesson with thirty seconds left whose service answers it for fifteen seconds after its
  // end; the bell rings and the pupil confirms it.
  ClassRoomPage& confirmTheBell(std::optional<std::chrono::seconds> nextLessonAfter) {
    lessonStartsIn(-60s, 90s);
    // Without a value there is no lesson to follow the one just over.
    service.setNextLesson(nextLessonAfter);
    service.state().endedLessonAnsweredFor = 15s;
    ClassRoomPage& page = openConnected();
    jumpMs = 31 * 1000;
    expectTheLessonEndedOnce(page);
    // The counts are taken between the bell and the click, so whatever comes on top is an effect
    // of confirming.
    const int checks = requestsTo(kCheck);
    openingsAfterTheBell_ = chat().handshakeCount();
    QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
    // Exactly one check: confirming asks the service once and does not keep asking while the old
    // lesson is still being answered.
    EXPECT_TRUE(waitUntil([&] { return requestsTo(kCheck) == checks + 1; }));
    EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
    drainEvents();
    return page;
  }

  static inline const QString kCheck = QStringLiteral("/api/ws/chat/check/");
  int openingsAfterTheBell_ = 0;
};

TEST_F(AfterTheBellTest, TheNextLessonIsCountedDownToAndTalksWithoutARestart) {
  // On the lesson clock the first lesson ends at 30 s, the service answers it until 30 + 15 = 45
  // s, and the next one starts at 30 + 40 = 70 s. The jumps to 31, 45 and 72 s each land in the
  // next of these stretches.
  ClassRoomPage& page = confirmTheBell(40s);
  // The lesson just over: no socket, no dialog, no caption.
  QTest::qWait(600);
  // Unchanged since before the click: the service did answer the check, but no socket is opened
  // for a lesson that has ended.
  EXPECT_EQ(chat().handshakeCount(), openingsAfterTheBell_);
  EXPECT_EQ(navigator_->depth(), 1);
  EXPECT_EQ(page.voiceBar(), nullptr);
  EXPECT_FALSE(page.session().statusText().has_value());

  // Later the service has the next lesson, which the quiet re-check finds and counts down to.
  const int checks = requestsTo(kCheck);
  // Nobody clicks here, so the one further check has to come from the page itself.
  jumpMs = 45 * 1000;
  ASSERT_TRUE(waitUntil([&] { return requestsTo(kCheck) == checks + 1; }));
  ASSERT_TRUE(waitUntil([&] {
    return page.session().statusText().value_or("").startsWith(QStringLiteral("距上课还有 "));
  }));
  // Counting down needs no socket; one is opened when the lesson starts.
  EXPECT_EQ(chat().handshakeCount(), openingsAfterTheBell_);

  jumpMs = 72 * 1000;  // the next lesson's start
  ASSERT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
  speakAndHearTheAnswer(page);
  // Still the one dialog from the first lesson's bell; the way into the next lesson adds none.
  EXPECT_EQ(count(UIActionType::showChatFinishedDialog), 1);
  EXPECT_EQ(navigator_->depth(), 1) << "no dialog";
}

TEST_F(AfterTheBellTest, WithoutANextLessonTheQuietRecheckShowsNoSchedule) {
  ClassRoomPage& page = confirmTheBell(std::nullopt);
  // 48 s lies past 45 s, where the service stops answering the lesson just over. The page's own
  // check then finds no lesson, and the dialog appears without a click.
  jumpMs = 48 * 1000;
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, 5s));
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("无可用课程计划")));
  // The caption carries the same words as the dialog's title, so the reason stays readable once
  // the dialog is closed.
  EXPECT_EQ(page.session().statusText(), QStringLiteral("无可用课程计划"));
  EXPECT_EQ(count(UIActionType::showChatNoScheduleDialog), 1);
  EXPECT_EQ(chat().handshakeCount(), openingsAfterTheBell_);
}

// The teacher's answer stops after its first frame, with the socket open and no end: the turn
// ends once the answer has paused for the answer wait, and the next one is answered.
TEST_F(LessonEdgeTest, AnAnswerThatStallsAfterItsFirstFrameEndsTheTurn) {
  // Has to leave room for the first frame to arrive and be written. With too short a wait the turn
  // would end before the stall, and the test would repeat the one for an answer that never comes.
  answerWait = 1500ms;
  // Holds for one answer only, so the later turn in this test is answered in full without a reset.
  chat().stallNextAnswer();
  ClassRoomPage& page = openConnected();
  hold(page, 24000);
  release(page);
  ASSERT_TRUE(waitUntil([&] { return turnEndsReceived() == 1; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return chat().stalledAnswerCount() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !player.written[player.started.back()].isEmpty(); }))
      << "the first frame played";
  VoiceInteractor& voice = page.session().voice();
  ASSERT_TRUE(waitUntil([&] { return voice.state() == VoiceInteractorState::idle; }, 5s))
      << "the turn ends when the answer stalls";
  EXPECT_TRUE(page.session().board().isEnabled()) << "the board is the pupil's again";
  EXPECT_TRUE(waitUntil([&] { return player.count("stop") >= 1; })) << "the player let go";
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("连接中断")));
  EXPECT_EQ(count(UIActionType::showPttInterruptedDialog), 1);
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));

  page.voiceBar()->button()->setFocus();
  // The same page and socket carry on: an interrupted turn costs the pupil that turn and not the
  // lesson.
  speakAndHearTheAnswer(page);
  EXPECT_EQ(count(UIActionType::showPttInterruptedDialog), 1);
}

// The classroom in a router, as the app has it: a forced logout rebuilds it from scratch.
class ClassroomLogoutTest : public LessonEdgeTest {
 protected:
  router::Router& route() {
    // Puts the classroom at the router's root with a modal panel as a second route. The window
    // owns the router, so the returned reference is good until TearDown.
    ClassroomPageHooks hooks = pageHooks();
    router::RouterConfig config;
    config.initialLocation = QStringLiteral("/");
    config.routes = {
        {QStringLiteral("/"), QStringLiteral("classroom"),
         [this, hooks](const router::RouteState& state) {
           router::PageDefinition page;
           // The key comes from the query parameter r, so the same path with another r names a
           // different page and the classroom is built anew, not kept.
           page.key = state.queryParameters.value(QStringLiteral("r"), QStringLiteral("init"));
           page.build = [this, hooks] {
             // Runs at each build, because the previous page took its view model with it. The
             // rebuilt classroom so starts with a session of its own.
             make();
             return new ClassRoomPage(std::move(viewModel), hooks);
           };
           return page;
         }},
        {QStringLiteral("/panel"), QStringLiteral("panel"),
         [](const router::RouteState&) {
           router::PageDefinition page;
           page.opaque = false;
           page.barrier = router::PageBarrier::modal;
           page.build = [] { return new QLineEdit; };
           return page;
         }},
    };
    routedWindow_ = std::make_unique<QWidget>();
    routedWindow_->resize(1200, 800);
    auto* layout = new QVBoxLayout(routedWindow_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* router = new router::Router(std::move(config), routedWindow_.get());
    router->navigator().setTransitionsEnabled(false);
    layout->addWidget(router);
    router->start();
    routedWindow_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(routedWindow_.get()));
    return *router;
  }

  void TearDown() override {
    // This page also uses what the base fixtures own, so its window goes before they are taken
    // down.
    routedWindow_.reset();
    LessonEdgeTest::TearDown();
  }

  std::unique_ptr<QWidget> routedWindow_;
};

TEST_F(ClassroomLogoutTest, AForcedLogoutClosesWhatWasOpenOverTheClassroom) {
  signIn();
  router::Router& router = route();
  router::Navigator& navigator = router.navigator();
  auto* page = qobject_cast<ClassRoomPage*>(navigator.pageAt(0));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return page->voiceBar() != nullptr; }, 10s));
  // Taken while the page is alive; it is how the test learns that the old classroom was deleted.
  QPointer<ClassRoomPage> old(page);
  // Opens something that belongs to the signed-in pupil, which must not outlive the logout.
  auto panel = router.pushNamed(QStringLiteral("panel"));
  ASSERT_EQ(navigator.depth(), 2);

  chat().closeAll(3000, QStringLiteral("signed in elsewhere"));
  ASSERT_TRUE(waitUntil([&] { return old.isNull(); }, 10s)) << "the classroom was rebuilt";
  // `page` points to a deleted widget by now. The rebuilt classroom is in its place at the bottom
  // of the stack.
  auto* fresh = qobject_cast<ClassRoomPage*>(navigator.pageAt(0));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(waitUntil([&] { return qobject_cast<SignInButton*>(fresh->userArea()); }));
  // Looks through the whole stack, since a panel left behind need not be the topmost page.
  for (const auto& info : navigator.routes()) {
    EXPECT_NE(info.name, std::optional<QString>(QStringLiteral("panel")))
        << "the old pupil's panel is closed";
  }
  // The logout also drops the token, so the rebuilt classroom cannot go on as the old pupil.
  EXPECT_FALSE(auth->token().has_value());
}

}  // namespace
}  // namespace solvane::app::testing
