// Where lessons break, in the real `solvane` program: the lesson's end while the pupil holds the
// push-to-talk button or while the teacher still answers, the next lesson after a service that
// still answers the one just over, a link the service drops in the middle of a turn, a teacher
// who falls silent in the middle of an answer, and the service signing the pupil out during the
// lesson. Each scenario signs in through the login page as the spoken-turn test does and keeps
// its screenshots and the program's log in the output folder.

#include "tests/e2e/lesson_e2e_fixture.h"

namespace solvane::e2e {
namespace {

// The lesson ends while the pupil holds the button and speaks: the program lives on, says
// "下课啦" once, closes the microphone though the button is still held, finds no lesson to
// go on with, and ends cleanly.
TEST_F(LessonEndToEnd, TheLessonEndsWhileThePupilHoldsTheButton) {
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage([&] { lessonEndsIn(25s); }));
  ASSERT_EQ(programCaptureStreams(), 0) << "the microphone is open before the first press";
  ASSERT_NO_FATAL_FAILURE(waitUntilTheLessonHas(4500ms, 3500ms));

  pressTheVoiceButton();
  QTest::qWait(300);
  ASSERT_NO_FATAL_FAILURE(playTheTone(kToneSeconds));
  EXPECT_EQ(programCaptureStreams(), 1) << "the held button did not open the microphone";
  shoot(QStringLiteral("05-holding-at-the-end"));
  const int dialogsBefore = countInLog(kDialogPushed);

  // The button stays held across the end.
  const auto finished =
      waitForDialog(QStringLiteral("06-lesson-over-while-held"), lessonLeft() + 8s);
  ASSERT_TRUE(appRunning()) << "the program ended at the lesson's end; see solvane.log";
  ASSERT_TRUE(finished) << "no dialog at the lesson's end";
  EXPECT_TRUE(waitFor([&] { return programCaptureStreams() == 0; }, 5s))
      << "the microphone is still open after the lesson's end";
  display_->releaseButton();
  // Past the service's own close at the end: nothing more shows.
  QTest::qWait(4000);
  shoot(QStringLiteral("07-lesson-over-released"));
  ASSERT_TRUE(appRunning()) << "the program ended after the lesson; see solvane.log";
  EXPECT_EQ(countInLog(kDialogPushed) - dialogsBefore, 1)
      << "the lesson's end said so more than once";
  EXPECT_EQ(programCaptureStreams(), 0);

  // "确定" looks for the next lesson; there is none, and no socket opens for the ended one.
  const int openingsBefore = chat_->endpoint().handshakeCount();
  ASSERT_NO_FATAL_FAILURE(confirmDialog(*finished));
  const auto noSchedule = waitForDialog(QStringLiteral("08-no-next-lesson"), 10s);
  EXPECT_TRUE(noSchedule) << "no dialog for a pupil without a next lesson";
  QTest::qWait(1500);
  EXPECT_EQ(chat_->endpoint().handshakeCount(), openingsBefore)
      << "a socket was opened for the lesson that had ended";
  EXPECT_EQ(countInLog(kDialogPushed) - dialogsBefore, 2);

  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

// The lesson ends while the teacher's answer is still coming: the answer stops at the end, and
// in the pupil's next lesson a few seconds later a spoken turn works.
TEST_F(LessonEndToEnd, TheLessonEndsWhileTheTeacherAnswersAndTheNextLessonWorks) {
  constexpr double kLongTone = 8;          // the answer outlasts the lesson by seconds
  constexpr auto kIntoTheAnswer = 2000ms;  // the lesson ends this long after the answer starts
  constexpr auto kReplySpread = 3000ms;    // the answer arrives at more than twice its speed
  service_.setNextLesson(8s);
  chat_->endpoint().setReplySpread(kReplySpread);
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage([&] { lessonEndsIn(40s); }));

  // The tone takes its length and a little more to play; the reply delay, set just before the
  // release, puts the answer's start two seconds before the lesson's end.
  ASSERT_NO_FATAL_FAILURE(waitUntilTheLessonHas(14s, 13s));
  pressTheVoiceButton();
  QTest::qWait(300);
  ASSERT_NO_FATAL_FAILURE(playTheTone(kLongTone));
  QTest::qWait(300);
  const auto replyDelay = lessonLeft() - kIntoTheAnswer;
  ASSERT_GE(replyDelay, 300ms) << "the turn took too long: the lesson is about to end";
  chat_->endpoint().setReplyDelay(replyDelay);
  display_->releaseButton();
  ASSERT_TRUE(waitFor([&] { return serviceReceivedAudioEnd(); }, 10s))
      << "the service received no end of the turn";
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().sentFrameCount() > 0; }, lessonLeft()))
      << "the teacher did not start answering before the lesson's end";
  QTest::qWait(500);
  shoot(QStringLiteral("05-teacher-answering-at-the-end"));

  // From just after the end (the program looks at its clock twice a second) the speakers are
  // quiet, though seconds of the answer had arrived.
  waitFor([&] { return lessonLeft() <= -700ms || !appRunning(); },
          std::max(lessonLeft(), std::chrono::milliseconds(0)) + 1s);
  const SoundSummary afterTheEnd = summarise(listen(2));
  EXPECT_LT(afterTheEnd.loudSeconds, 0.3)
      << "the teacher's answer went on after the lesson's end (of " << afterTheEnd.seconds
      << " s recorded)";
  const auto finished = waitForDialog(QStringLiteral("06-lesson-over-while-answering"), 8s);
  ASSERT_TRUE(appRunning()) << "the program ended at the lesson's end; see solvane.log";
  ASSERT_TRUE(finished) << "no dialog at the lesson's end";
  EXPECT_EQ(chat_->endpoint().openSocketCount(), 0);

  // "确定": the pre-check answers the next lesson, which the classroom counts down to and opens.
  chat_->endpoint().setReplyDelay(0ms);
  chat_->endpoint().setReplySpread(0ms);
  const int openingsBefore = chat_->endpoint().handshakeCount();
  ASSERT_NO_FATAL_FAILURE(confirmDialog(*finished));
  QTest::qWait(1500);
  shoot(QStringLiteral("07-waiting-for-the-next-lesson"));
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().handshakeCount() > openingsBefore; }, 20s))
      << "the next lesson did not open";
  voiceButton_ = waitForTheVoiceButton(15s);
  shoot(QStringLiteral("08-next-lesson"));
  ASSERT_TRUE(voiceButton_) << "no push-to-talk button in the next lesson";
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().openSocketCount() == 1; }, 10s));

  Turn nextTurn;
  ASSERT_NO_FATAL_FAILURE(speak([&] { pressTheVoiceButton(); }, [&] { display_->releaseButton(); },
                                QStringLiteral("09-talking-in-the-next-lesson"),
                                QStringLiteral("10-teacher-answering-in-the-next-lesson"),
                                &nextTurn));
  ASSERT_NO_FATAL_FAILURE(expectTheToneBothWays(nextTurn));
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

// After the bell the service still answers the lesson just over (as a service does until it has
// scheduled the next one): "确定" opens nothing for it, and a few seconds later the classroom
// finds the next lesson by itself, counts down to it and opens it, and a spoken turn works; no
// restart.
TEST_F(LessonEndToEnd, TheNextLessonStartsAfterTheBellWithoutARestart) {
  constexpr auto kAnsweredAfterItsEnd = 8s;
  service_.setNextLesson(18s);
  service_.state().endedLessonAnsweredFor = kAnsweredAfterItsEnd;
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage([&] { lessonEndsIn(15s); }));
  const auto checks = [&] {
    int count = 0;
    for (const lesson::ServiceRequest& request : service_.requests()) {
      count += request.path == QLatin1String("/api/ws/chat/check/") ? 1 : 0;
    }
    return count;
  };

  const auto finished = waitForDialog(QStringLiteral("05-lesson-over"), lessonLeft() + 8s);
  ASSERT_TRUE(appRunning()) << "the program ended at the lesson's end; see solvane.log";
  ASSERT_TRUE(finished) << "no dialog at the lesson's end";
  const int checksBefore = checks();
  const int openingsBefore = chat_->endpoint().handshakeCount();
  ASSERT_NO_FATAL_FAILURE(confirmDialog(*finished));
  ASSERT_TRUE(waitFor([&] { return checks() > checksBefore; }, 5s)) << "\"确定\" checked nothing";
  ASSERT_GT(lessonLeft(), -kAnsweredAfterItsEnd)
      << "the pupil confirmed too late: the service already had the next lesson";
  QTest::qWait(1500);
  shoot(QStringLiteral("06-after-the-bell"));
  EXPECT_EQ(chat_->endpoint().handshakeCount(), openingsBefore)
      << "a socket was opened for the lesson that had ended";

  // The quiet re-check, ten seconds after "确定", finds the next lesson a few seconds ahead.
  ASSERT_TRUE(waitFor([&] { return checks() > checksBefore + 1; }, 15s))
      << "nothing checked again after the lesson that had ended";
  QTest::qWait(1200);
  shoot(QStringLiteral("07-counting-down-to-the-next-lesson"));
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().handshakeCount() > openingsBefore; }, 15s))
      << "the next lesson did not open without a restart";
  voiceButton_ = waitForTheVoiceButton(15s);
  shoot(QStringLiteral("08-next-lesson"));
  ASSERT_TRUE(voiceButton_) << "no push-to-talk button in the next lesson";
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().openSocketCount() == 1; }, 10s));

  Turn nextTurn;
  ASSERT_NO_FATAL_FAILURE(speak([&] { pressTheVoiceButton(); }, [&] { display_->releaseButton(); },
                                QStringLiteral("09-talking-in-the-next-lesson"),
                                QStringLiteral("10-teacher-answering-in-the-next-lesson"),
                                &nextTurn));
  ASSERT_NO_FATAL_FAILURE(expectTheToneBothWays(nextTurn));
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

// The service goes away in the middle of a turn (1012, then the link reset before the closing
// handshake): "正在重连..." shows while the link comes back, and then a new turn works.
TEST_F(LessonEndToEnd, ALinkDroppedInATurnComesBackAndTheNextTurnWorks) {
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage());
  // The caption at the top of the page; "连接成功" clears by itself.
  const QRect captionArea(window_.area.width() / 2 - 250, 0, 500, 70);
  const auto caption = [&](const QImage& image) {
    const QColor around = image.pixelColor(image.width() / 2, captionArea.bottom() + 60);
    return boxUnlike(image, captionArea, around, kColourTolerance, 200);
  };
  ASSERT_TRUE(waitFor([&] { return !caption(window()); }, 5s)) << "the caption did not clear";

  chat_->endpoint().closeAtNextTurnEnd(1012, QStringLiteral("service restart"),
                                       lesson::ChatSocketCloseManner::thenReset);
  // The reconnect's opening is held back, so the caption has time to be seen.
  chat_->endpoint().setHandshakeDelay(3s);
  const int openingsBefore = chat_->endpoint().handshakeCount();
  pressTheVoiceButton();
  QTest::qWait(300);
  ASSERT_NO_FATAL_FAILURE(playTheTone(kToneSeconds));
  QTest::qWait(300);
  display_->releaseButton();
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().turnEndCloseCount() == 1; }, 10s))
      << "the service never saw the turn's end";

  ASSERT_TRUE(waitFor([&] { return caption(window()).has_value(); }, 3s))
      << "no caption while the link is down";
  shoot(QStringLiteral("05-reconnecting"));
  EXPECT_TRUE(waitFor(
      [&] { return countInLog("Chat connection state changed: ChatConnectionState.reconnecting"); },
      3s))
      << "the classroom did not see the link go down";
  EXPECT_TRUE(waitFor([&] { return chat_->endpoint().handshakeCount() > openingsBefore; }, 5s))
      << "no attempt to reconnect";

  // The interrupted turn is reported; the pupil dismisses it.
  const auto interrupted = waitForDialog(QStringLiteral("06-turn-interrupted"), 5s);
  if (interrupted) {
    ASSERT_NO_FATAL_FAILURE(confirmDialog(*interrupted));
  }
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().openSocketCount() == 1; }, 15s))
      << "the link did not come back";
  chat_->endpoint().setHandshakeDelay(0ms);
  EXPECT_TRUE(waitFor([&] { return !caption(window()); }, 5s)) << "the caption did not clear";
  shoot(QStringLiteral("07-reconnected"));

  Turn afterTheDrop;
  ASSERT_NO_FATAL_FAILURE(speak([&] { pressTheVoiceButton(); }, [&] { display_->releaseButton(); },
                                QStringLiteral("08-talking-after-the-drop"),
                                QStringLiteral("09-teacher-answering-after-the-drop"),
                                &afterTheDrop));
  ASSERT_NO_FATAL_FAILURE(expectTheToneBothWays(afterTheDrop));
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

// The teacher's answer stops after its first frame, the socket open and its pings answered but
// no end coming: half a minute after the answer ran dry the turn ends with "连接中断", the
// board is the pupil's again, and the next turn is answered in full.
TEST_F(LessonEndToEnd, TheTeacherFallsSilentAfterTheFirstFrameAndTheNextTurnWorks) {
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage());
  chat_->endpoint().stallNextAnswer();
  Turn stalled;
  ASSERT_NO_FATAL_FAILURE(speak([&] { pressTheVoiceButton(); }, [&] { display_->releaseButton(); },
                                QStringLiteral("05-talking"),
                                QStringLiteral("06-teacher-falls-silent"), &stalled,
                                Listening::toTheStart));
  ASSERT_EQ(chat_->endpoint().stalledAnswerCount(), 1) << "the service did not stall the answer";
  EXPECT_GE(summarise(stalled.heard).loudSeconds, kToneSeconds / 4)
      << "the answer's first frame was not heard";

  // The program's answer wait is thirty seconds.
  const auto interrupted = waitForDialog(QStringLiteral("07-answer-stalled"), 45s);
  ASSERT_TRUE(appRunning()) << "the program ended; see solvane.log";
  ASSERT_TRUE(interrupted) << "no dialog for an answer that stopped";
  EXPECT_EQ(countInLog("The answer stopped for 30000 ms; the turn ends"), 1);
  ASSERT_NO_FATAL_FAILURE(confirmDialog(*interrupted));
  EXPECT_EQ(chat_->endpoint().openSocketCount(), 1) << "the lesson socket stays open";

  Turn afterTheStall;
  ASSERT_NO_FATAL_FAILURE(speak([&] { pressTheVoiceButton(); }, [&] { display_->releaseButton(); },
                                QStringLiteral("08-talking-after-the-stall"),
                                QStringLiteral("09-teacher-answering-after-the-stall"),
                                &afterTheStall));
  ASSERT_NO_FATAL_FAILURE(expectTheToneBothWays(afterTheStall));
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

// The service signs the pupil out during the lesson (3000, another client took over) while the
// settings panel is open: the panel closes with the classroom it was opened from, the signed-out
// classroom says why, and its sign-in button opens the login page.
TEST_F(LessonEndToEnd, SignedOutByTheServiceWithTheSettingsOpen) {
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage());
  const auto userChip = waitForBox(
      [&](const QImage& image) {
        return patchUnlike(image, QRect(0, 0, 400, 56), *board_, 40, 500);
      },
      5s);
  ASSERT_TRUE(userChip) << "no pupil's chip at the top left of the classroom";
  click(userChip->center());
  const auto settingsPanel = [](const QImage& image) {
    return patchOfColour(image, image.rect(), kSettingsGrey, 2, 20000);
  };
  ASSERT_TRUE(waitForBox(settingsPanel, 10s)) << "the pupil's chip did not open the settings";
  shoot(QStringLiteral("05-settings-open"));

  chat_->endpoint().closeAll(3000, QStringLiteral("signed in elsewhere"));
  const auto notice = waitForDialog(QStringLiteral("06-signed-out"), 10s);
  ASSERT_TRUE(appRunning()) << "the program ended; see solvane.log";
  ASSERT_TRUE(notice) << "the signed-out classroom showed no notice";
  ASSERT_NO_FATAL_FAILURE(confirmDialog(*notice));
  QTest::qWait(500);
  shoot(QStringLiteral("07-signed-out-classroom"));
  EXPECT_FALSE(settingsPanel(window())) << "the settings panel was left open";
  const auto signIn = waitForBox(
      [](const QImage& image) {
        return patchOfColour(image, QRect(0, 0, 400, 120), kActionBlue, kColourTolerance, 200);
      },
      10s);
  ASSERT_TRUE(signIn) << "no sign-in button after the service signed the pupil out";

  click(signIn->center());
  // The login page is white from edge to edge (it offers the saved pupil or the form).
  const auto loginPage = waitForBox(
      [](const QImage& image) {
        return patchOfColour(image, image.rect(), kPageWhite, 0,
                             image.width() * image.height() / 2);
      },
      10s);
  shoot(QStringLiteral("08-login-again"));
  EXPECT_TRUE(loginPage) << "the login page did not open";
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

}  // namespace
}  // namespace solvane::e2e
