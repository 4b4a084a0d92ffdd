/*
 * Drives a ClassSessionViewModel against local servers and scripted devices, and checks what a
 * pupil would notice: the status text, the dialogs asked for, whether the board takes input, and
 * what the service receives. The fixture builds the session through make() or startConnected(),
 * and tests shift its clock by assigning jumpMs. Expected results are polled with waitUntil, while
 * the absence of a result is checked after a fixed wait or after draining the event loop. Table
 * tests that build a session per case dispose and reset it before the next one, because the
 * servers, the account and the list of actions are shared between cases.
 */
#include "app/classroom/class_session_view_model.h"
#include "app/classroom/lesson_countdown.h"
#include "app/whiteboard/sketch_element_json.h"
#include "tests/account/canned_http_server.h"
#include "tests/classroom/session_fixture.h"
#include "toolkit/core/work_in_flight.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

namespace solvane::app::testing {
namespace {

using State = VoiceInteractorState;

QString chatCheckPath() { return QStringLiteral("/api/ws/chat/check/"); }

// --- Start-up and the connect flow ------------------------------------------------------------

TEST_F(SessionFixture, WithoutAStoredTokenTheSessionWaitsSignedOut) {
  auto& vm = make();
  std::vector<std::optional<QString>> statuses;
  // Connected before initialize() so that the list holds both changes in order. The initializing
  // text may be gone again before a polling wait could catch it.
  QObject::connect(&vm, &ClassSessionViewModel::statusTextChanged,
                   [&] { statuses.push_back(vm.statusText()); });
  vm.initialize();
  ASSERT_TRUE(waitUntil([&] { return !vm.uiState().initializing; }));
  EXPECT_EQ(statuses,
            (std::vector<std::optional<QString>>{QStringLiteral("~~正在初始化..."), std::nullopt}));
  EXPECT_FALSE(vm.uiState().user.has_value());
  EXPECT_FALSE(vm.statusText().has_value());
  EXPECT_TRUE(board->isEnabled());
  // Gives a pre-check started by mistake the chance to go out before the requests are counted.
  drainEvents();
  EXPECT_EQ(requestsTo(chatCheckPath()), 0);
}

TEST_F(SessionFixture, ARestoredSessionChecksConnectsAndFollowsTheServerClock) {
  serviceAheadMs = 3600 * 1000;  // the pupil's clock is an hour behind the service
  lessonStartsIn(-60s);
  auto& vm = startConnected();
  EXPECT_EQ(vm.uiState().user->id, lesson::AccountDirectory::kSeededId);
  EXPECT_EQ(vm.subject(), LessonSubject::math);
  EXPECT_TRUE(board->features().imageSupported);
  EXPECT_EQ(vm.statusText(), QStringLiteral("连接成功"));
  ASSERT_TRUE(waitUntil([&] { return vm.remainingLessonTime().has_value(); }));
  // The bounds admit a remaining time of just under 44 minutes. Measured against the pupil's own
  // clock, an hour behind, the same end would look about 104 minutes away, so a missing clock
  // correction fails here.
  EXPECT_GT(*vm.remainingLessonTime(), 43min);
  EXPECT_LE(*vm.remainingLessonTime(), 44min) << "the lesson's end follows the service's clock";
  ASSERT_TRUE(waitUntil([&] { return !vm.statusText().has_value(); }, 3s))
      << "a transient status clears by itself";
  EXPECT_EQ(chat().handshakeCount(), 1);
  EXPECT_TRUE(actions.empty());
}

TEST_F(SessionFixture, ALessonAheadCountsDownQuietlyRechecksAndOpensAtItsStart) {
  lessonStartsIn(90s);
  signIn();
  auto& vm = make();
  vm.initialize();
  // The lesson was set 90 s ahead just before signing in.
  static const QRegularExpression countdown(QStringLiteral("^距上课还有 01分[23][0-9]秒$"));
  // Ninety seconds reads as 01分30秒. The pattern accepts anything down to 01分20秒, which leaves
  // about ten seconds for signing in and for the first checks.
  ASSERT_TRUE(waitUntil([&] { return countdown.match(vm.statusText().value_or("")).hasMatch(); }));
  EXPECT_EQ(chat().handshakeCount(), 0);
  const int checks = requestsTo(chatCheckPath());
  EXPECT_EQ(checks, 2) << "the connect flow's check and the first quiet re-check";

  // The jump is assigned, not added: this one and the 91 seconds further down are both counted
  // from the same starting point.
  jumpMs = 11 * 1000;  // ten seconds later: one more quiet re-check
  ASSERT_TRUE(waitUntil([&] { return requestsTo(chatCheckPath()) == checks + 1; }));
  static const QRegularExpression later(QStringLiteral("^距上课还有 01分[01][0-9]秒$"));
  // Of the ninety seconds at most 79 are left after the jump, so the text is 01分19秒 or less and
  // the tens digit has to be 0 or 1.
  ASSERT_TRUE(waitUntil([&] { return later.match(vm.statusText().value_or("")).hasMatch(); }));

  jumpMs = 91 * 1000;  // the lesson has begun
  ASSERT_TRUE(waitUntil([&] { return vm.connected(); }, 10s));
  EXPECT_EQ(chat().handshakeCount(), 1);
  EXPECT_TRUE(actions.empty());
}

TEST_F(SessionFixture, TheLessonEndsOnceAtItsEndTime) {
  lessonStartsIn(-60s, 90s);  // thirty seconds left
  auto& vm = startConnected();
  // One second past the end, so the next class-end tick finds the lesson over.
  jumpMs = 31 * 1000;
  ASSERT_TRUE(waitUntil([&] { return count(UIActionType::showChatFinishedDialog) == 1; }));
  // Neither this nor the connection is given a wait of its own: both have to be gone by the time
  // the wait for the dialog returns.
  EXPECT_FALSE(vm.remainingLessonTime().has_value());
  EXPECT_FALSE(vm.connected());
  ASSERT_TRUE(waitUntil([&] { return !chat().clientCloses().empty(); }));
  EXPECT_EQ(chat().clientCloses()[0].code, 4999);
  QTest::qWait(1200);  // more class-end ticks and whatever the socket's end reports
  EXPECT_EQ(actionTypes(), std::vector<UIActionType>{UIActionType::showChatFinishedDialog})
      << "no connection dialog follows the lesson's end";
}

TEST_F(SessionFixture, IncompleteLessonDataIsReportedWithTheCheckResult) {
  // The answer is readable, with a token, a server time and a subject, but it lacks the schedule
  // id and both lesson times, so no lesson can be opened from it. Handing make() a separate client
  // sends the pre-check to this canned server.
  CannedHttpServer canned(CannedHttpServer::answer(
      200, "application/json",
      R"({"connectionToken":"ct-secret-0123456789","serverTime":"2030-01-01T08:00:00Z",)"
      R"("subject":3})"));
  ApiClient checkApi(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(canned.base()));
  auto& vm = make(&checkApi);
  vm.connectLesson();
  ASSERT_TRUE(waitUntil([&] { return !actions.empty(); }));
  ASSERT_EQ(actions[0].type, UIActionType::showChatCheckErrorDialog);
  // The token has twenty characters, of which the last eight remain behind six asterisks; the
  // number of asterisks does not follow the number of hidden characters. The answer says nothing
  // about board images, and the record shows that field as true.
  const QString message = actions[0].payload->at(QStringLiteral("message"));
  // The token that opens the lesson socket is masked; the rest of the record is shown as it is.
  EXPECT_EQ(message,
            QStringLiteral("预检数据异常，ChatCheckResult(connectionToken: ******23456789, "
                           "serverTime: 2030-01-01 08:00:00.000Z, "
                           "subject: LessonSubject.english, scheduleId: null, "
                           "lessonStartAt: null, lessonEndAt: null, "
                           "boardImageSupported: true)"));
  EXPECT_FALSE(message.contains(QStringLiteral("secret")));
  // The subject and the clock are taken over from the answer even though the check ends in an
  // error dialog.
  EXPECT_EQ(vm.subject(), LessonSubject::english);
  EXPECT_EQ(vm.clock().offset().count() != 0, true) << "the clock follows the service";
}

TEST_F(SessionFixture, APreCheckOfALessonAlreadyOverOpensNoConnection) {
  // A service whose pre-check still answers the lesson that has just ended.
  CannedHttpServer canned(CannedHttpServer::answer(
      200, "application/json",
      R"({"connectionToken":"ct-1","serverTime":"2030-01-01T08:00:00Z","subject":2,)"
      R"("scheduleId":7,"lessonStartAt":"2030-01-01T07:00:00Z",)"
      R"("lessonEndAt":"2030-01-01T07:45:00Z"})"));
  ApiClient checkApi(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(canned.base()));
  signIn();
  auto& vm = make(&checkApi);
  vm.connectLesson();
  // The answer's own server time, 08:00, is fifteen minutes past its lesson end, 07:45. The
  // subject is still taken from it, and seeing it change tells the test that the answer has been
  // handled; checking for absent effects any earlier would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return vm.subject() == LessonSubject::math; }));
  QTest::qWait(1200);  // class-end ticks, had the lesson been started
  EXPECT_EQ(chat().handshakeCount(), 0);
  EXPECT_FALSE(vm.connected());
  EXPECT_FALSE(vm.remainingLessonTime().has_value());
  EXPECT_TRUE(actions.empty()) << "no dialog: the pupil is not told of the same end again";
  EXPECT_NE(vm.statusText(), std::optional<QString>(QStringLiteral("~~正在连接...")));
  // The quiet re-checks are ten seconds apart, so none is due within this test. A second request
  // would mean that the finished lesson made the session check again at once.
  EXPECT_EQ(canned.requests().size(), 1) << "and no pre-check loop";
}

// After a lesson the service still answers it for a while, until it has scheduled the next
// one: the session waits with a quiet re-check every ten seconds and takes whatever comes.
struct AfterTheLessonCase {
  const char* name;
  // Without a value, no next lesson is scheduled.
  std::optional<std::chrono::seconds> nextLessonAfter;  // after the ended lesson's end
  std::chrono::seconds answeredFor;                     // the ended lesson is still answered
  // What the first quiet re-check leads to: a countdown that ends in an opened lesson, a lesson
  // opened at once, the no-schedule dialog that ends the wait, or more waiting.
  enum class Outcome { countdown, lesson, noSchedule, stillOver } outcome;
};

TEST_F(SessionFixture, ALessonOverIsFollowedByQuietRechecksUntilTheServiceAnswersAnother) {
  using Outcome = AfterTheLessonCase::Outcome;
  // The first re-check comes with the clock at 11 s, which is 12 s after the old lesson's end. A
  // lesson 30 s after that end is then 18 s ahead, and one 10 s after it began 2 s ago. An old
  // lesson answered for 5 s is no longer given out by then, while one answered for 60 s still is.
  const std::vector<AfterTheLessonCase> cases{
      {"the next lesson is ahead: a countdown", 30s, 5s, Outcome::countdown},
      {"the next lesson has begun: it opens", 10s, 5s, Outcome::lesson},
      {"no next lesson: NO_SCHEDULE", std::nullopt, 5s, Outcome::noSchedule},
      {"still the lesson over: the wait goes on", 30s, 60s, Outcome::stillOver},
  };
  signIn();
  for (const AfterTheLessonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock starts again from zero for each case, since the jumps below are meant as totals
    // from the case's beginning. The request and handshake records are cleared for the same
    // reason: they are compared as absolute counts.
    jumpMs = 0;
    actions.clear();
    service.clearRequests();
    chat().clearObservations();
    lessonStartsIn(-61s, 60s);  // it ended a second ago
    service.setNextLesson(c.nextLessonAfter);
    service.state().endedLessonAnsweredFor = c.answeredFor;
    auto& vm = make();
    vm.connectLesson();
    ASSERT_TRUE(waitUntil([&] { return vm.subject() == LessonSubject::math; }));
    // The connecting text has to go away with no countdown in its place, because the service has
    // not named a next lesson yet.
    ASSERT_TRUE(waitUntil([&] { return !vm.statusText().has_value(); }));
    EXPECT_EQ(requestsTo(chatCheckPath()), 1);

    jumpMs = 11 * 1000;  // the first quiet re-check
    ASSERT_TRUE(waitUntil([&] { return requestsTo(chatCheckPath()) >= 2; }));
    // With 30 − 12 = 18 seconds left, the pattern leaves about eight seconds of slack before the
    // text drops below ten.
    static const QRegularExpression countdown(QStringLiteral("^距上课还有 00分1[0-9]秒$"));
    switch (c.outcome) {
      case Outcome::countdown:
        ASSERT_TRUE(
            waitUntil([&] { return countdown.match(vm.statusText().value_or("")).hasMatch(); }));
        EXPECT_EQ(chat().handshakeCount(), 0);
        // Now 32 s after the old lesson's end, so the next lesson started 2 s ago.
        jumpMs = 31 * 1000;  // the next lesson's start
        ASSERT_TRUE(waitUntil([&] { return vm.connected(); }, 10s));
        break;
      case Outcome::lesson:
        ASSERT_TRUE(waitUntil([&] { return vm.connected(); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return vm.remainingLessonTime().has_value(); }));
        break;
      case Outcome::noSchedule:
        ASSERT_TRUE(waitUntil([&] { return !actions.empty(); }));
        EXPECT_EQ(actionTypes(), std::vector<UIActionType>{UIActionType::showChatNoScheduleDialog});
        EXPECT_EQ(vm.statusText(), QStringLiteral("无可用课程计划"));
        // Long enough for two more ten-second intervals to have passed, so a wait that was still
        // running would send another request during the pause.
        jumpMs = 33 * 1000;  // the wait has ended: no more re-checks
        QTest::qWait(1200);
        EXPECT_EQ(requestsTo(chatCheckPath()), 2);
        break;
      case Outcome::stillOver:
        QTest::qWait(1200);
        EXPECT_FALSE(vm.statusText().has_value()) << "nothing to count down to";
        // Eleven seconds after the previous jump, so exactly one further re-check is due.
        jumpMs = 22 * 1000;  // and the next one
        ASSERT_TRUE(waitUntil([&] { return requestsTo(chatCheckPath()) == 3; }));
        QTest::qWait(600);
        EXPECT_FALSE(vm.statusText().has_value());
        EXPECT_EQ(chat().handshakeCount(), 0);
        break;
    }
    // Checked again for the whole table: the two cases that open a lesson do so with a single
    // handshake, and the other two open none.
    EXPECT_EQ(chat().handshakeCount(),
              c.outcome == Outcome::countdown || c.outcome == Outcome::lesson ? 1 : 0);
    if (c.outcome != Outcome::noSchedule) {
      EXPECT_TRUE(actions.empty());
    }
    // The session goes before the next case clears the shared records, and draining lets whatever
    // it left queued run now, so that nothing of it is counted there.
    viewModel->dispose();
    viewModel.reset();
    drainEvents();
  }
}

// One canned answer to the pre-check and what it should lead to. Each row is used for a shown
// check and for a quiet one, and the fields describe the shown one; the test derives the
// difference for the quiet one.
struct CheckCase {
  const char* name;
  int status;
  QByteArray contentType;
  QByteArray body;
  std::optional<QString> statusText;  // after the check, when shown
  std::optional<UIActionType> action;
  // Without a value the text is not compared, though a dialog may still be expected, as for the
  // unreadable answer. Where it is given, it shows how the text is chosen: a 400 with a code and a
  // detail prints both, a 400 with plain text falls back to the status code, and a 500 shows its
  // detail alone.
  std::optional<QString> message;
  bool logsOut;
};

TEST_F(SessionFixture, EveryPreCheckFailureHasItsOutcome) {
  const std::vector<CheckCase> cases{
      {"no schedule", 400, "application/json", R"({"code":"NO_SCHEDULE","detail":"无"})",
       QStringLiteral("无可用课程计划"), UIActionType::showChatNoScheduleDialog, std::nullopt,
       false},
      {"other 400", 400, "application/json", R"({"code":"BAD","detail":"坏"})",
       QStringLiteral("连接失败"), UIActionType::showChatCheckErrorDialog,
       QStringLiteral("ApiErrorDetail(code: BAD, detail: 坏)"), false},
      {"400 without detail", 400, "text/plain", "oops", QStringLiteral("连接失败"),
       UIActionType::showChatCheckErrorDialog, QStringLiteral("Status code: 400"), false},
      {"401", 401, "application/json", R"({"detail":"no"})", QStringLiteral("连接失败"),
       std::nullopt, std::nullopt, true},
      {"403", 403, "application/json", R"({"detail":"no"})", QStringLiteral("连接失败"),
       std::nullopt, std::nullopt, true},
      {"500", 500, "application/json", R"({"detail":"服务器错误"})", QStringLiteral("连接失败"),
       UIActionType::showChatCheckErrorDialog, QStringLiteral("服务器错误"), false},
      {"unreadable", 200, "application/json", R"({"serverTime":"x"})", QStringLiteral("连接失败"),
       UIActionType::showChatCheckErrorDialog, std::nullopt, false},
  };
  signIn();
  for (const CheckCase& c : cases) {
    // A quiet check differs in the status text and not in the dialogs: the expected action is
    // required in both rounds.
    for (const bool shown : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (shown ? " shown" : " quiet"));
      // The 401 and 403 rows sign the account out, so the round after one of them would otherwise
      // start without a token.
      if (!auth->token()) signIn();
      actions.clear();
      CannedHttpServer canned(CannedHttpServer::answer(c.status, c.contentType, c.body));
      ApiClient checkApi(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(canned.base()));
      auto& vm = make(&checkApi);
      // Shown as a kept status, so it does not clear by itself while the check runs. If it is gone
      // afterwards, the check replaced it.
      vm.showTransientStatus(QStringLiteral("before"), true);
      const auto result = solvane::testing::await(vm.chatCheck(shown));
      EXPECT_FALSE(result.has_value());
      drainEvents();
      if (c.logsOut) {
        ASSERT_TRUE(waitUntil([&] { return !auth->token().has_value(); }));
        EXPECT_EQ(auth->takeLogoutReason(), LogoutReason::kickedByOtherClient);
      }
      // A quiet failure leaves the text alone, with one exception: a missing schedule is reported
      // in the status even then, since there is nothing left to count down to.
      const bool statusKept = !shown && c.action != UIActionType::showChatNoScheduleDialog;
      EXPECT_EQ(vm.statusText(), statusKept ? QStringLiteral("before") : c.statusText);
      if (c.action) {
        ASSERT_FALSE(actions.empty());
        EXPECT_EQ(actions.back().type, *c.action);
        if (c.message) {
          EXPECT_EQ(actions.back().payload->at("message"), *c.message);
        }
      } else {
        // Signing out may ask for a reload, and whether that has arrived by now is left open. A
        // dialog as the last action would fail.
        EXPECT_TRUE(actions.empty() || actions.back().type == UIActionType::reload);
      }
      viewModel->dispose();
      viewModel.reset();
    }
  }
}

// Days and hours appear when they are not zero, minutes and seconds always. Days are not padded,
// the other parts have two digits, so a day and five minutes give 1天05分00秒 with no hours in
// between. Fractions of a second are cut off, not rounded: 3 h and 999 ms still end in 00秒. A
// negative duration reads as zero.
TEST(LessonCountdownText, Table) {
  using namespace std::chrono;
  struct Case {
    milliseconds duration;
    const char* text;
  };
  for (const Case& c :
       {Case{days(1) + hours(2) + minutes(3) + seconds(4), "1天02小时03分04秒"},
        Case{minutes(5) + seconds(9), "05分09秒"}, Case{days(1) + minutes(5), "1天05分00秒"},
        Case{seconds(59), "00分59秒"}, Case{hours(24), "1天00分00秒"},
        Case{milliseconds(400), "00分00秒"}, Case{hours(3) + milliseconds(999), "03小时00分00秒"},
        Case{days(12), "12天00分00秒"}, Case{seconds(-5), "00分00秒"}}) {
    EXPECT_EQ(formatCountdown(c.duration).toStdString(), c.text);
  }
}

TEST_F(SessionFixture, TransientStatusClearsAfterTheLastOneThatIsNotKept) {
  auto& vm = make();
  vm.showTransientStatus(QStringLiteral("连接成功"));
  QTest::qWait(700);
  vm.showTransientStatus(QStringLiteral("第二"));
  // Now about 1700 ms after the first text and 1000 ms after the second. A timer left over from
  // the first would have fired at 1500 ms and cleared the second too early.
  QTest::qWait(1000);
  EXPECT_EQ(vm.statusText(), QStringLiteral("第二")) << "1500 ms after the second, not the first";
  ASSERT_TRUE(waitUntil([&] { return !vm.statusText(); }, 2s));

  vm.showTransientStatus(QStringLiteral("~~正在连接..."), true);
  // Longer than the 1500 ms after which an ordinary text clears, so a text still there was really
  // kept.
  QTest::qWait(1700);
  EXPECT_EQ(vm.statusText(), QStringLiteral("~~正在连接..."));
  // An ordinary text replaces the kept one and brings its own timer, so the status does not stay
  // on for good.
  vm.showTransientStatus(QStringLiteral("连接已关闭"));
  ASSERT_TRUE(waitUntil([&] { return !vm.statusText(); }, 2500ms));
}

// --- Close codes
// ----------------------------------------------------------------------------------

struct CloseCase {
  const char* name;
  // Without a value, the service closes without giving a code.
  std::optional<int> code;
  std::optional<QString> status;
  // The complete list in order: one action more than these fails the case.
  std::vector<UIActionType> actions;
  bool logsOut = false;
  bool reconnects = false;
};

TEST_F(SessionFixture, EachCloseCodeHasItsConsequence) {
  // The codes fall into groups. 3000 and 3003 sign the pupil out and reload, 4001 counts as the
  // end of the lesson, 4002 and 4003 reconnect without a dialog, and another code such as 4100
  // brings the dialog about a closed connection. An end without a code changes neither the text
  // nor the actions.
  const std::vector<CloseCase> cases{
      {"3000", 3000, QStringLiteral("连接已关闭"), {UIActionType::reload}, true},
      {"3003", 3003, QStringLiteral("连接已关闭"), {UIActionType::reload}, true},
      {"4001", 4001, QStringLiteral("连接已关闭"), {UIActionType::showChatFinishedDialog}},
      {"4002", 4002, QStringLiteral("连接成功"), {}, false, true},
      {"4003", 4003, QStringLiteral("连接成功"), {}, false, true},
      {"other", 4100, QStringLiteral("连接中断"), {UIActionType::showConnectionClosedDialog}},
      {"no code", std::nullopt, std::nullopt, {}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    actions.clear();
    chat().clearObservations();
    const int workBefore = WorkInFlight::count();
    auto& vm = startConnected();
    // The text of the first connection has to be gone first. The reconnecting cases expect the
    // same 连接成功 again, and a leftover would satisfy them before anything had reconnected.
    ASSERT_TRUE(waitUntil([&] { return !vm.statusText(); }, 3s));
    if (c.code) {
      chat().closeAll(*c.code, QStringLiteral("bye"));
    } else {
      chat().closeAllWithoutCode();
    }
    if (c.reconnects) {
      ASSERT_TRUE(waitUntil([&] { return chat().handshakeCount() == 2; }, 10s));
      // This text clears itself after a moment, so it is awaited as soon as the second handshake
      // is seen and compared again right after.
      ASSERT_TRUE(waitUntil([&] { return vm.statusText() == c.status; }, 10s));
    } else if (!c.actions.empty()) {
      ASSERT_TRUE(waitUntil([&] { return actions.size() == c.actions.size(); }));
    }
    // A reconnected session is left out because its open connection still counts as work in
    // flight, and the wait would not end.
    if (!c.reconnects) {
      // Everything the end set off has finished once no work is in flight beyond what was
      // there before the session.
      ASSERT_TRUE(waitUntil([&] { return WorkInFlight::count() <= workBefore; }));
    }
    drainEvents();
    EXPECT_EQ(vm.statusText(), c.status);
    EXPECT_EQ(actionTypes(), c.actions);
    EXPECT_EQ(auth->token().has_value(), !c.logsOut);
    viewModel->dispose();
    viewModel.reset();
    drainEvents();
  }
}

// --- Turns
// ----------------------------------------------------------------------------------------

class SessionTurnTest : public SessionFixture {
 protected:
  // One spoken turn: 1.5 s of audio in recorder-sized chunks, released, and the reply played.
  void speak(qsizetype samples = 24000) {
    auto& vm = *viewModel;
    vm.voice().startTalk();
    // The recorder's count covers the whole test, so the turn waits for its own start and is not
    // satisfied by that of an earlier turn. Audio captured before the start would not belong to
    // the turn.
    const int starts = ++recorderStarts;
    ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == starts; }));
    drainEvents();
    EXPECT_FALSE(board->isEnabled()) << "no drawing while talking";
    // The default of 24000 samples goes in as twelve chunks, eleven of 2048 and a last one of
    // 1472.
    for (qsizetype done = 0; done < samples; done += 2048) {
      recorder.capture(pcmSamples(std::min<qsizetype>(2048, samples - done)));
    }
    // Lets the captured chunks be handled before the button is released, so that the end of the
    // turn does not overtake them.
    drainEvents();
    vm.voice().endTalk();
    ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::idle; }, 10s));
    EXPECT_TRUE(board->isEnabled());
  }

  // The messages of the last turn the service received: from its AUDIO_START on.
  std::vector<Message> lastTurn() {
    auto all = received();
    // If no start was received, the index stays at zero and everything received is returned, which
    // may be an empty list. Callers check the size or the first message before relying on it.
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (payloadOf(all[i]) == MessagePayload::event &&
          all[i].event().kind() == lessonwire::EVENT_KIND_AUDIO_START) {
        start = i;
      }
    }
    return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
  }

  // Reads the picture from the attributes of a turn's end, where a missing field means that no
  // picture was sent. The message has to be an event.
  static std::optional<QString> imageUrlOf(const Message& end) {
    const auto& fields = end.event().attributes().fields();
    const auto it = fields.find("imageDataUrl");
    if (it == fields.end()) return std::nullopt;
    return QString::fromStdString(it->second.string_value());
  }

  // Recorder starts expected so far in this test. speak() raises it by one per turn; a test that
  // has started the recorder by hand has to set it before calling speak(), or the wait there looks
  // for a count that has already been passed.
  int recorderStarts = 0;
};

TEST_F(SessionTurnTest, AFullTurnGoesOutInOrderAndTheReplyIsPlayed) {
  startConnected();
  board->draw(FakeBoard::line(1));
  speak();
  const auto turn = lastTurn();
  // A start, at least one piece of audio and an end. The fixed indexes below depend on it.
  ASSERT_GE(turn.size(), 3u);
  EXPECT_EQ(encodeMessage(turn[0]), QByteArray::fromHex("0a020801")) << "AUDIO_START first";
  ASSERT_EQ(payloadOf(turn[1]), MessagePayload::binary);
  // The 24000 samples last 1.5 s, so a second is 16000 samples. Seven chunks hold 14336 and are
  // not enough; the eighth makes 16384, or 32768 bytes at two bytes a sample, and all of it leaves
  // as one message.
  EXPECT_EQ(binaryData(turn[1]).size(), 8 * 4096) << "the held second and the chunk completing it";
  qsizetype audioBytes = 0;
  // Skips the start and the end and adds up the audio between them: nothing may be lost or sent
  // twice where the held part passes over into single chunks.
  for (std::size_t i = 1; i + 1 < turn.size(); ++i) audioBytes += binaryData(turn[i]).size();
  EXPECT_EQ(audioBytes, 24000 * 2);
  const Message& end = turn.back();
  ASSERT_EQ(payloadOf(end), MessagePayload::event);
  EXPECT_EQ(end.event().kind(), lessonwire::EVENT_KIND_AUDIO_END);
  const auto url = imageUrlOf(end);
  ASSERT_TRUE(url.has_value());
  ASSERT_TRUE(url->startsWith(QStringLiteral("data:image/png;base64,")));
  // 22 is the length of the prefix checked just above, so the rest is the encoded picture alone.
  const QByteArray png = QByteArray::fromBase64(url->mid(22).toLatin1());
  EXPECT_TRUE(png.startsWith("\x89PNG"));
  // The service echoes the turn's audio as the teacher's voice; all of it reached the player.
  ASSERT_EQ(player.started.size(), 1u);
  EXPECT_EQ(player.written[player.started[0]].size(), 24000 * 2);
  EXPECT_EQ(player.methods().back(), "stop");

  speak();  // nothing drawn since: no picture
  // Comparing the whole encoded message shows that the end carries no attributes at all, not
  // merely no picture.
  EXPECT_EQ(encodeMessage(lastTurn().back()), QByteArray::fromHex("0a020802"));
  EXPECT_TRUE(actions.empty());
}

TEST_F(SessionTurnTest, APictureRefusedAsEmptyInputGoesAgainWithTheNextTurn) {
  startConnected();
  board->draw(FakeBoard::line(1));
  speak();
  EXPECT_TRUE(imageUrlOf(lastTurn().back()).has_value());
  // Nothing is drawn between the two turns, so ordinarily the second would go without a picture,
  // as the test of a full turn shows. The refusal has to mark the board as unsent again. Waiting
  // for the dialog makes sure the error has been handled before the next press.
  chat().sendToAll(encodeMessage(errorMessage(lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY, "empty")));
  ASSERT_TRUE(waitUntil([&] { return count(UIActionType::showRecordingEmptyDialog) == 1; }));
  speak();
  EXPECT_TRUE(imageUrlOf(lastTurn().back()).has_value());
}

TEST_F(SessionTurnTest, AClearedBoardSendsNoPictureAndStaysChanged) {
  startConnected();
  board->draw(FakeBoard::line(1));
  // Clearing is a change as well, but an empty board yields no picture, so the turn ends with the
  // bare end message. The stroke drawn afterwards must still count as new and go out with the
  // second turn.
  board->clear();
  speak();
  EXPECT_EQ(encodeMessage(lastTurn().back()), QByteArray::fromHex("0a020802"));
  board->draw(FakeBoard::line(2));
  speak();
  EXPECT_TRUE(imageUrlOf(lastTurn().back()).has_value());
}

TEST_F(SessionTurnTest, ATooShortTurnSendsNothingAndSaysSo) {
  startConnected();
  // 12800 samples are 0.8 s, less than the second that is held back before sending begins. The
  // turn is therefore dropped whole, and the service does not even see its start.
  speak(12800);
  ASSERT_TRUE(waitUntil([&] { return count(UIActionType::showRecordingTooShortDialog) == 1; }));
  EXPECT_TRUE(received().empty());
}

TEST_F(SessionTurnTest, APressWithoutAConnectionShowsTheNotConnectedDialog) {
  make();
  // No connection was ever asked for here. The voice has to be idle again by itself, since no
  // release follows the press.
  viewModel->voice().startTalk();
  ASSERT_TRUE(waitUntil([&] { return count(UIActionType::showNotConnectedDialog) == 1; }));
  EXPECT_EQ(viewModel->voice().state(), State::idle);
}

TEST_F(SessionTurnTest, AReconnectDuringATurnInterruptsIt) {
  auto& vm = startConnected();
  vm.voice().startTalk();
  ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == 1; }));
  // At 1.25 s the turn is past the held second, so its audio is already on its way when the link
  // drops. A shorter one would send no end in any case and would prove nothing.
  recorder.capture(pcmSamples(20000));
  drainEvents();
  chat().dropAll();  // a lost link: the socket reconnects
  ASSERT_TRUE(waitUntil([&] { return count(UIActionType::showPttInterruptedDialog) == 1; }));
  // The pupil lets go after the interruption. The release must bring the voice back to idle
  // without closing the lost turn on the new connection.
  vm.voice().endTalk();
  ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::idle; }));
  drainEvents();
  for (const auto& message : received()) {
    EXPECT_FALSE(payloadOf(message) == MessagePayload::event &&
                 message.event().kind() == lessonwire::EVENT_KIND_AUDIO_END)
        << "an interrupted turn sends no end";
  }
}

// The answer's first frame comes and then nothing more, not even its end: the wait counts
// from the last frame, or from the last of the answer played while the player still had some.
TEST_F(SessionTurnTest, AnAnswerThatStopsShortEndsTheTurnOnceItHasPlayedOut) {
  answerWait = 1500ms;
  chat().setAnswerTurns(false);
  auto& vm = startConnected();
  vm.voice().startTalk();
  ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == 1; }));
  recorder.capture(pcmSamples(24000));
  drainEvents();
  vm.voice().endTalk();
  ASSERT_TRUE(waitUntil([&] { return turnEndsReceived() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::responding; }));
  ASSERT_EQ(player.started.size(), 1u);
  // Kept so that the late frame further down is checked against this playback and not against a
  // newer one.
  const std::string id = player.started.back();

  // Three seconds of the answer at once; the speaker plays them over three seconds, twice the
  // wait, and the turn goes on meanwhile.
  chat().sendToAll(encodeMessage(audioMessage(pcmSamples(48000))));
  ASSERT_TRUE(waitUntil([&] { return player.written[id].size() == 48000 * 2; }));
  // Each step reports 4800 more samples as heard, which is 300 ms of sound and matches the pause
  // before it. Ten steps reach all 48000. With the wait set to 1.5 s, a turn timed from the last
  // frame alone would end about halfway through.
  for (int step = 1; step <= 10; ++step) {
    QTest::qWait(300);
    player.reportProgress(id, step * 4800);
    ASSERT_EQ(vm.voice().state(), State::responding) << "after " << step * 300 << " ms of playing";
  }
  // Played out and nothing more comes: the turn ends as one never answered.
  ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::idle; }, 5s));
  EXPECT_TRUE(board->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !actions.empty(); }));
  EXPECT_EQ(actionTypes(), std::vector<UIActionType>{UIActionType::showPttInterruptedDialog});
  EXPECT_TRUE(waitUntil([&] { return player.count("stop") == 1; })) << "the player let go";

  // A late frame and end of that turn play nowhere and end nothing.
  chat().sendToAll(encodeMessage(audioMessage(pcmSamples(2048))));
  chat().sendToAll(encodeMessage(audioEndMessage()));
  QTest::qWait(300);
  drainEvents();
  EXPECT_EQ(player.written[id].size(), 48000 * 2);
  EXPECT_EQ(vm.voice().state(), State::idle);
  EXPECT_EQ(actions.size(), 1u);

  // The next turn is answered in full.
  chat().setAnswerTurns(true);
  // This test pressed the button once without speak(), so the recorder has one start behind it and
  // the coming turn has to wait for the second.
  recorderStarts = 1;
  speak();
  EXPECT_EQ(player.started.size(), 2u);
  EXPECT_EQ(player.written[player.started.back()].size(), 24000 * 2);
  EXPECT_EQ(actions.size(), 1u);
}

// --- Permission steps
// -----------------------------------------------------------------------------

struct PermissionCase {
  // One pair of replies from the permission plug-in and the outcome of a press that meets them.
  const char* name;
  MethodReply check;
  // Without a value the session must not ask the pupil at all: the check alone decides.
  std::optional<MethodReply> request;
  // Whether this very press may go on to record.
  bool records;
  std::optional<UIActionType> action;
};

TEST_F(SessionFixture, MicrophonePermissionOutcomes) {
  using channels::ChannelMap;
  // A grant given on request still answers false, and without a dialog: the press that brought up
  // the question does not record, while a check that finds the permission already granted does.
  // Status 4 is asked about again, not refused outright. The replies to a request are keyed by
  // permission, and one without key 7 counts as a refusal. Status 9 is not accepted in either
  // reply and leads to the error dialog.
  const std::vector<PermissionCase> cases{
      {"granted", MethodReply::success(1), std::nullopt, true, std::nullopt},
      {"limited", MethodReply::success(3), std::nullopt, true, std::nullopt},
      {"restricted", MethodReply::success(2), std::nullopt, false,
       UIActionType::showPermissionRestrictedDialog},
      {"denied, then granted", MethodReply::success(0), MethodReply::success(ChannelMap{{7, 1}}),
       false, std::nullopt},
      {"denied, then refused", MethodReply::success(0), MethodReply::success(ChannelMap{{7, 0}}),
       false, UIActionType::showPermissionDeniedDialog},
      {"refused before", MethodReply::success(4), MethodReply::success(ChannelMap{{7, 4}}), false,
       UIActionType::showPermissionDeniedDialog},
      {"answer without the microphone", MethodReply::success(0), MethodReply::success(ChannelMap{}),
       false, UIActionType::showPermissionDeniedDialog},
      {"request restricted", MethodReply::success(0), MethodReply::success(ChannelMap{{7, 2}}),
       false, UIActionType::showPermissionRestrictedDialog},
      {"request fails", MethodReply::success(0), MethodReply::error("ERR", "no"), false,
       UIActionType::showPermissionErrorDialog},
      {"request answers a bad status", MethodReply::success(0),
       MethodReply::success(ChannelMap{{7, 9}}), false, UIActionType::showPermissionErrorDialog},
      {"check fails", MethodReply::error("ERR", "no"), std::nullopt, false,
       UIActionType::showPermissionErrorDialog},
      {"check answers a bad status", MethodReply::success(9), std::nullopt, false,
       UIActionType::showPermissionErrorDialog},
      {"no permission plug-in", MethodReply::notImplemented(), std::nullopt, false,
       UIActionType::showPermissionErrorDialog},
  };
  auto& vm = make();
  std::vector<std::optional<QString>> explanations;
  QObject::connect(&vm, &ClassSessionViewModel::permissionExplanationChanged,
                   [&] { explanations.push_back(vm.permissionExplanation()); });
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    actions.clear();
    explanations.clear();
    permissionNative.calls.clear();
    permissionNative.replies["checkPermissionStatus"] = c.check;
    // Rows without a request leave the previous row's reply in place. A request made by mistake
    // would get an answer, but the count below still exposes it.
    if (c.request) permissionNative.replies["requestPermissions"] = *c.request;
    const bool records = solvane::testing::await(
        vm.ensureMicrophonePermission(permission_manager::client::Permission::microphone));
    EXPECT_EQ(records, c.records);
    drainEvents(6);
    EXPECT_EQ(permissionNative.count("requestPermissions"), c.request ? 1 : 0);
    if (c.request) {
      // Exactly two changes, the text appearing and then disappearing. This holds for the failing
      // requests too, so the explanation cannot stay on screen after an error.
      EXPECT_EQ(explanations,
                (std::vector<std::optional<QString>>{
                    QStringLiteral("麦克风权限使用说明：\n用于和 AI 进行语音交流"), std::nullopt}));
    }
    EXPECT_EQ(actionTypes(),
              c.action ? std::vector<UIActionType>{*c.action} : std::vector<UIActionType>{});
  }
  EXPECT_FALSE(solvane::testing::await(
      vm.ensureMicrophonePermission(permission_manager::client::Permission::camera)));

  permissionNative.calls.clear();
  permissionNative.replies["openAppSettings"] = MethodReply::success(false);
  vm.openAppSettings();
  ASSERT_TRUE(waitUntil([&] { return permissionNative.count("openAppSettings") == 1; }));
  // The permission key is sent even though no particular permission is named.
  EXPECT_EQ(permissionNative.calls[0].arguments,
            ChannelValue(ChannelMap{{"permission", ChannelValue()}}));
}

// --- The board
// ------------------------------------------------------------------------------------

QByteArray fileBytes(const QString& path) {
  // A file that cannot be opened gives an empty array, the same as an empty file.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(SessionFixture, ASubjectChangeLoadsTheNewBoardAndNeverRewritesTheOldOne) {
  signIn();
  const std::int64_t user = lesson::AccountDirectory::kSeededId;
  using whiteboard::SnapshotSubject;
  // Written straight through the store, before a session exists, so that the English board has
  // known contents on disk to compare with later.
  ASSERT_TRUE(solvane::testing::await(
                  boardStore->saveSnapshot({FakeBoard::line(5)}, SnapshotSubject::english, user))
                  .isOk());
  const QString englishPath = boardStore->snapshotPath(SnapshotSubject::english, user).value();
  const QString mathPath = boardStore->snapshotPath(SnapshotSubject::math, user).value();
  const QByteArray englishBefore = fileBytes(englishPath);

  // Neither of the two canned answers has lesson times, so no lesson opens and the change of
  // subject is what moves the boards.
  CannedHttpServer canned(CannedHttpServer::answer(
      200, "application/json",
      R"({"connectionToken":"ct","serverTime":"2030-01-01T08:00:00Z","subject":2})"));
  ApiClient checkApi(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(canned.base()));
  auto& vm = make(&checkApi);
  vm.initialize();
  ASSERT_TRUE(waitUntil([&] { return vm.subject() == LessonSubject::math; }));
  ASSERT_TRUE(waitUntil([&] { return board->isEnabled(); }));
  board->draw(FakeBoard::line(1));
  board->beginElement(FakeBoard::line(2));  // the pupil is drawing when the subject changes

  canned.setAnswer(CannedHttpServer::answer(
      200, "application/json",
      R"({"connectionToken":"ct","serverTime":"2030-01-01T08:00:00Z","subject":3})"));
  vm.connectLesson();
  ASSERT_TRUE(waitUntil([&] { return vm.subject() == LessonSubject::english; }));
  ASSERT_TRUE(waitUntil([&] { return board->isEnabled(); }));
  EXPECT_EQ(board->elements(), (whiteboard::WhiteboardController::Elements{FakeBoard::line(5)}));
  // Waits until pending saves are on disk. Without it, a mistaken write to the English file could
  // land after the comparison and go unnoticed.
  ASSERT_TRUE(solvane::testing::await(boardStore->flush(5s)));
  EXPECT_EQ(fileBytes(englishPath), englishBefore) << "loading never writes the board back";
  // The stroke that was still being drawn has to be stored too, and under the subject it was drawn
  // for, not the one that replaced it.
  const auto math = solvane::testing::await(boardStore->loadSnapshot(SnapshotSubject::math, user));
  ASSERT_TRUE(math.isOk());
  EXPECT_EQ(*math.value(),
            (whiteboard::WhiteboardController::Elements{FakeBoard::line(1), FakeBoard::line(2)}))
      << mathPath.toStdString();
}

TEST_F(SessionFixture, QuittingRightAfterAStrokeKeepsTheStroke) {
  auto& vm = startConnected();
  board->draw(FakeBoard::line(1));
  board->beginElement(FakeBoard::line(2));
  vm.dispose();  // the window closes while the pupil draws
  viewModel.reset();
  // Disposing has handed over the unfinished stroke as well, and this call blocks until the write
  // is done. It has to follow dispose(), or that last save would not be among those waited for.
  EXPECT_TRUE(boardStore->flushBeforeExit(5s));
  boardStore.reset();

  // A second store over the same files, opened after the first is gone, so the strokes can have
  // come from disk alone.
  auto reopened = makeBoardStore();
  const auto saved = solvane::testing::await(reopened->loadSnapshot(
      whiteboard::SnapshotSubject::math, lesson::AccountDirectory::kSeededId));
  ASSERT_TRUE(saved.isOk());
  ASSERT_TRUE(saved.value().has_value());
  EXPECT_EQ(*saved.value(),
            (whiteboard::WhiteboardController::Elements{FakeBoard::line(1), FakeBoard::line(2)}));
}

// The pupil signs out while a board save is still being written, and the window closes during
// the logout's wait for it: quitting lets the sign-out finish, so the next start finds no
// session.
TEST_F(SessionFixture, QuittingWhileALogoutWaitsForTheBoardStillSignsOut) {
  signIn();
  // Holds the save open for as long as the test needs. The encoder waits in another thread for
  // this flag, hence the atomic, and gives up after ten seconds so that a failing test does not
  // hang.
  std::atomic<bool> writeMayEnd{false};
  whiteboard::WhiteboardStore::Options options;
  options.baseDirectory = dir.filePath(QStringLiteral("board"));
  options.encode = [&writeMayEnd](const whiteboard::WhiteboardStore::Elements& elements) {
    QDeadlineTimer bound(10s);
    while (!writeMayEnd && !bound.hasExpired()) QThread::msleep(5);
    return whiteboard::encodeSketchElements(elements);
  };
  // Replaces the fixture's store before make(), so that the session is built on the one whose save
  // can be held.
  boardStore = std::make_unique<whiteboard::WhiteboardStore>(options);
  auto& vm = make();
  auto saving = boardStore->saveSnapshot({FakeBoard::line(1)}, whiteboard::SnapshotSubject::math,
                                         lesson::AccountDirectory::kSeededId);
  ASSERT_TRUE(boardStore->hasPendingSaves());
  std::vector<AuthRepositoryEvent> events;
  auto subscription =
      auth->events().subscribe([&](AuthRepositoryEvent event) { events.push_back(event); });
  // The returned task is kept but not awaited. The sign-out has to reach its end without help from
  // the test, after the session that started it is gone.
  auto loggingOut = vm.logout(LogoutReason::userInitiated);
  drainEvents();
  ASSERT_TRUE(auth->token().has_value()) << "the logout waits for the board";

  // Quitting as the program does: the pages go, the board's saves land, then the work in flight.
  vm.dispose();
  viewModel.reset();
  // Released only after the session has been destroyed, so the rest of the sign-out runs without
  // it. Releasing earlier would let the logout finish in the ordinary way and miss the case.
  writeMayEnd = true;
  EXPECT_TRUE(boardStore->flushBeforeExit(5s));
  EXPECT_TRUE(WorkInFlight::settle(5s));

  EXPECT_FALSE(auth->token().has_value());
  EXPECT_EQ(auth->takeLogoutReason(), LogoutReason::userInitiated);
  drainEvents();  // the account store's events are delivered through the event loop
  EXPECT_EQ(events, std::vector<AuthRepositoryEvent>{AuthRepositoryEvent::loggedOut});
  const auto stored = solvane::testing::await(store->readToken());
  ASSERT_TRUE(stored.isOk());
  EXPECT_FALSE(stored.value().has_value()) << "the stored token is cleared";
  EXPECT_TRUE(solvane::testing::await(std::move(saving)).isOk());
}

TEST_F(SessionFixture, BoardInputFollowsTheVoiceAfterAReload) {
  signIn();
  // The token comes from a real pre-check, while the subject and the times are made up below. That
  // lets a canned answer open the fixture's actual chat socket.
  const auto real = solvane::testing::await(api->getChatCheck());
  ASSERT_TRUE(real.isOk());
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Builds a pre-check answer for the given subject. An incomplete one leaves out the schedule id
  // and the times, so it changes the subject without opening a lesson. The text is kept without
  // its closing brace until the end, so that the lesson fields can be appended.
  auto answer = [&](int subject, bool complete) {
    QString body = QStringLiteral(R"({"connectionToken":"%1","serverTime":"%2","subject":%3)")
                       .arg(real.value().connectionToken, now.toString(Qt::ISODateWithMs))
                       .arg(subject);
    if (complete) {
      body += QStringLiteral(R"(,"scheduleId":501,"lessonStartAt":"%1","lessonEndAt":"%2")")
                  .arg(now.addSecs(-60).toString(Qt::ISODateWithMs),
                       now.addSecs(3600).toString(Qt::ISODateWithMs));
    }
    return CannedHttpServer::answer(200, "application/json", (body + "}").toUtf8());
  };
  CannedHttpServer canned(answer(2, true));
  ApiClient checkApi(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(canned.base()));
  auto& vm = make(&checkApi);
  vm.initialize();
  ASSERT_TRUE(waitUntil([&] { return vm.connected(); }, 10s));
  vm.voice().startTalk();
  ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == 1; }));
  EXPECT_FALSE(board->isEnabled());

  canned.setAnswer(answer(3, false));  // a re-check finds another subject during the turn
  vm.connectLesson();
  ASSERT_TRUE(waitUntil([&] { return vm.subject() == LessonSubject::english; }));
  // Loading the other subject's board would ordinarily finish by switching input on. During a turn
  // that has to wait until the voice is idle, which the last lines check.
  drainEvents();
  EXPECT_FALSE(board->isEnabled()) << "never on during a turn";
  vm.voice().endTalk();
  ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::idle; }));
  EXPECT_TRUE(board->isEnabled());
}

// --- Disposal
// -------------------------------------------------------------------------------------

TEST_F(SessionFixture, AFlowStillAwaitingAtDisposeTouchesNothing) {
  signIn();
  QTcpServer silent;  // accepts and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  ApiClient checkApi(QString::fromLatin1(ApiClient::kPathPrefix),
                     QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
  // Makes the client give up after 300 ms, so the flow that awaits the answer resumes with a
  // failure soon after the session was disposed.
  checkApi.setInactivityTimeout(300ms);
  auto& vm = make(&checkApi);
  int changes = 0;
  for (auto signal :
       {&ClassSessionViewModel::uiStateChanged, &ClassSessionViewModel::statusTextChanged,
        &ClassSessionViewModel::subjectChanged, &ClassSessionViewModel::connectedChanged,
        &ClassSessionViewModel::remainingLessonTimeChanged}) {
    QObject::connect(&vm, signal, [&] { ++changes; });
  }
  vm.initialize();
  ASSERT_TRUE(waitUntil([&] { return vm.statusText() == QStringLiteral("~~正在连接..."); }));
  vm.dispose();
  // Changes signalled during dispose() itself are allowed. From here on the count covers what the
  // resumed flow does.
  changes = 0;
  // The pre-check's request ends meanwhile: the client hangs up on the silent service.
  ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
  QTcpSocket* accepted = silent.nextPendingConnection();
  ASSERT_NE(accepted, nullptr);
  // The accepted side becoming unconnected shows that the client has given up. Draining afterwards
  // gives the flow its chance to resume before the counts are read.
  ASSERT_TRUE(waitUntil([&] { return accepted->state() == QAbstractSocket::UnconnectedState; }));
  drainEvents();
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(chat().handshakeCount(), 0);
}

TEST_F(SessionFixture, AnotherConnectClosesTheOldConnectionFirst) {
  auto& vm = startConnected();
  // The count with one connection open, taken as the level to return to. The replacement holds
  // work of its own, so waiting for zero would not end.
  const int oneConnection = WorkInFlight::count();
  vm.connectLesson();
  ASSERT_TRUE(waitUntil([&] { return chat().handshakeCount() == 2; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return chat().openSocketCount() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return chat().clientCloses().size() == 1; }));
  EXPECT_EQ(chat().clientCloses()[0].code, 4999);
  // The old connection has reported its end once its run lets go of its work in flight.
  ASSERT_TRUE(waitUntil([&] { return WorkInFlight::count() <= oneConnection; }));
  drainEvents();
  EXPECT_TRUE(actions.empty()) << "the old connection's end is not the session's";
}

}  // namespace
}  // namespace solvane::app::testing
