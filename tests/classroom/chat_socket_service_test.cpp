#include "tests/classroom/socket_fixture.h"
#include "toolkit/core/work_in_flight.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <functional>
#include <thread>

namespace solvane::app::testing {
namespace {

using State = ChatConnectionState;

TEST(ChatSocketBackoff, DelaysGrowThenCapWithAQuarterOfJitter) {
  struct Row {
    int attempt;
    int low;
    int high;
  };
  const Row rows[] = {{0, 500, 624},   {1, 1000, 1249}, {2, 2000, 2499},  {3, 4000, 4999},
                      {4, 5000, 6249}, {9, 5000, 6249}, {100, 5000, 6249}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attempt);
    const auto lowest = ChatSocketService::backoffDelay(row.attempt, [](int) { return 0; });
    const auto highest =
        ChatSocketService::backoffDelay(row.attempt, [](int bound) { return bound - 1; });
    EXPECT_EQ(lowest.count(), row.low);
    EXPECT_EQ(highest.count(), row.high);
    const auto drawn = ChatSocketService::backoffDelay(
        row.attempt, [](int bound) { return QRandomGenerator::global()->bounded(bound); });
    EXPECT_GE(drawn.count(), row.low);
    EXPECT_LE(drawn.count(), row.high);
  }
}

// The wait a service uses unless the test injects one keeps to the delay within a few
// milliseconds, also for the longest delay, where a coarse timer is hundreds of milliseconds off.
// The wait never ends early, and it runs on a precise timer: a coarse one may end a long back-off
// up to 5 % late. How late it ends on a busy machine is the machine's, not the wait's.
TEST(ChatSocketBackoff, TheDefaultWaitKeepsToItsDelay) {
  for (const auto delay : {624ms, 6249ms}) {
    SCOPED_TRACE(delay.count());
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    auto waiting = ChatSocketService::waitPrecisely(timer, delay);
    EXPECT_EQ(timer.timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(timer.isSingleShot());
    QCoro::waitFor(std::move(waiting));
    EXPECT_GE(clock.elapsed(), delay.count());
  }
}

TEST(ChatSocketBackoff, JitterOutsideItsBoundIsClamped) {
  EXPECT_EQ(ChatSocketService::backoffDelay(0, [](int) { return 100000; }).count(), 624);
  EXPECT_EQ(ChatSocketService::backoffDelay(0, [](int) { return -5; }).count(), 500);
}

TEST(ChatSocketAddress, PercentEncodesTheTokenAndAddsTheScheduleOnlyWhenGiven) {
  const QUrl base(QStringLiteral("wss://lesson.example:8443"));
  EXPECT_EQ(
      ChatSocketService::socketUrl(base, QStringLiteral("a+b/c=d&e f"), 12)
          .toString(QUrl::FullyEncoded),
      QStringLiteral("wss://lesson.example:8443/ws/chat/?ct=a%2Bb%2Fc%3Dd%26e%20f&scheduleId=12"));
  EXPECT_EQ(ChatSocketService::socketUrl(base, QStringLiteral("tok"), std::nullopt)
                .toString(QUrl::FullyEncoded),
            QStringLiteral("wss://lesson.example:8443/ws/chat/?ct=tok"));
}

using ChatSocketUpgrade = SocketFixture;

TEST_F(ChatSocketUpgrade, CarriesTheAddressAndHeaders) {
  connect(QStringLiteral("a+b/c=d"), 12);
  ASSERT_TRUE(waitForState(State::connected));
  const auto handshakes = endpoint.handshakes();
  ASSERT_EQ(handshakes.size(), 1u);
  const auto& request = handshakes.front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/ws/chat/?ct=a%2Bb%2Fc%3Dd&scheduleId=12");
  EXPECT_EQ(request.queryValue(QStringLiteral("ct")), QStringLiteral("a+b/c=d"));
  EXPECT_EQ(request.headerValues("origin"), std::vector<QByteArray>{base("http").toUtf8()});
  EXPECT_EQ(request.headerValues("authorization"), std::vector<QByteArray>{"Token secret-token"});
  EXPECT_EQ(request.header("host"), QByteArray("127.0.0.1:") + QByteArray::number(port));
  EXPECT_EQ(request.header("upgrade"), QByteArray("websocket"));
  EXPECT_EQ(userChecks, 1);
}

TEST_F(ChatSocketUpgrade, LeavesOutAnAbsentScheduleAndAuthorization) {
  authorization.reset();
  connect(QStringLiteral("tok"), std::nullopt);
  ASSERT_TRUE(waitForState(State::connected));
  const auto request = endpoint.handshakes().front();
  EXPECT_EQ(request.target, "/ws/chat/?ct=tok");
  EXPECT_TRUE(request.headerValues("authorization").empty());
}

TEST_F(ChatSocketUpgrade, EventsBeforeTheListenerAreKeptInOrder) {
  ChatConnection connection = QCoro::waitFor(service().connect(QStringLiteral("t"), 1));
  ASSERT_TRUE(waitUntil([&] { return endpoint.openSocketCount() == 1; }));
  solvane::testing::drainEvents();
  EventLog late;
  late.attach(connection);
  ASSERT_TRUE(waitUntil([&] { return late.events.size() >= 2; }));
  EXPECT_EQ(late.states(), (std::vector<State>{State::connecting, State::connected}));
  EXPECT_FALSE(connection.events->listen([](const ChatEvent&) {}));
  connection.sink->close();
  ASSERT_TRUE(waitUntil([&] { return late.done; }));
}

// --- Close codes -----------------------------------------------------------------------------

struct CloseRow {
  const char* name;
  std::optional<int> code;
  bool reconnects;
};

void PrintTo(const CloseRow& row, std::ostream* out) { *out << row.name; }

class ChatSocketCloseCodes : public SocketFixture,
                             public ::testing::WithParamInterface<CloseRow> {};

TEST_P(ChatSocketCloseCodes, EndOrReconnectAsTheTableSays) {
  const auto& row = GetParam();
  connect(QStringLiteral("tok"), 5);
  ASSERT_TRUE(waitForState(State::connected));
  if (row.code) {
    endpoint.closeAll(*row.code, QStringLiteral("reason %1").arg(*row.code));
  } else {
    endpoint.closeAllWithoutCode();
  }

  if (row.reconnects) {
    ASSERT_TRUE(waitForState(State::connected, 2));
    EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected,
                                                State::reconnecting, State::connected}));
    const auto handshakes = endpoint.handshakes();
    ASSERT_EQ(handshakes.size(), 2u);
    EXPECT_EQ(handshakes[1].target, handshakes[0].target);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{624ms}));
    for (const auto& event : log.events) {
      if (event.isConnectionState()) {
        EXPECT_EQ(event.stateValue().closeCode, std::nullopt);
      }
    }
    return;
  }
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  const auto expected = ChatEvent::connectionState(
      State::closed, row.code,
      row.code ? std::optional(QStringLiteral("reason %1").arg(*row.code)) : std::nullopt);
  EXPECT_EQ(log.last(), expected) << log.last().toString();
  EXPECT_EQ(log.count(State::closed), 1);
  EXPECT_EQ(endpoint.handshakeCount(), 1);
  EXPECT_TRUE(service().sendAudioStart(nullptr).isOk());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChatSocketCloseCodes,
    ::testing::Values(CloseRow{"abnormal1006", 1006, true},
                      CloseRow{"internalError1011", 1011, true},
                      CloseRow{"serviceRestart1012", 1012, true},
                      CloseRow{"kicked3000", 3000, false}, CloseRow{"kicked3003", 3003, false},
                      CloseRow{"finished4001", 4001, false}, CloseRow{"again4002", 4002, false},
                      CloseRow{"again4003", 4003, false}, CloseRow{"normal1000", 1000, false},
                      CloseRow{"other4500", 4500, false}, CloseRow{"noCode", std::nullopt, false}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Losing the link -------------------------------------------------------------------------

using ChatSocketLink = SocketFixture;

TEST_F(ChatSocketLink, ADroppedLinkReconnectsFromTheFirstDelay) {
  connect();
  ASSERT_TRUE(waitForState(State::connected));
  endpoint.dropAll();
  ASSERT_TRUE(waitForState(State::connected, 2));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected,
                                              State::reconnecting, State::connected}));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{624ms}));
  EXPECT_EQ(userChecks, 2);
}

TEST_F(ChatSocketLink, AMissingPongCountsAsALostLink) {
  timing.pingInterval = 100ms;
  connect();
  ASSERT_TRUE(waitForState(State::connected));
  endpoint.setAnswerPings(false);
  ASSERT_TRUE(waitForState(State::reconnecting));
  endpoint.setAnswerPings(true);
  ASSERT_TRUE(waitForState(State::connected, 2));
  EXPECT_EQ(endpoint.handshakeCount(), 2);
}

TEST_F(ChatSocketLink, AnsweredPingsKeepTheSocketOpen) {
  timing.pingInterval = 50ms;
  connect();
  ASSERT_TRUE(waitForState(State::connected));
  // Eight ping intervals: a pong the socket missed would show as a reconnect well within them.
  // The ping timer is the socket's own, so this is the one wait here that passes time; it ends
  // at once should the link be given up.
  EXPECT_FALSE(waitUntil([&] { return log.states().size() > 2 || log.done; }, 400ms));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected}));
}

TEST_F(ChatSocketLink, AHandshakeSlowerThanTheTimeoutIsRetried) {
  timing.openTimeout = 200ms;
  endpoint.setHandshakeDelay(5s);
  connect();
  ASSERT_TRUE(waitForState(State::reconnecting));
  endpoint.setHandshakeDelay(0ms);
  ASSERT_TRUE(waitForState(State::connected));
  EXPECT_EQ(log.states(),
            (std::vector<State>{State::connecting, State::reconnecting, State::connected}));
  EXPECT_GE(endpoint.handshakeCount(), 2);
}

// The service ends each socket the moment it opens, before the connection has had a chance to
// listen to it. That end must never be lost; a race, so each row runs many rounds.
struct EndAtOpenRow {
  const char* name;
  std::optional<int> closeCode;  // none: the link is dropped without a close frame
  bool reconnects;
};

void PrintTo(const EndAtOpenRow& row, std::ostream* out) { *out << row.name; }

class ChatSocketEndAtOpen : public SocketFixture,
                            public ::testing::WithParamInterface<EndAtOpenRow> {};

TEST_P(ChatSocketEndAtOpen, IsSeenEveryTime) {
  const auto& row = GetParam();
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    if (row.closeCode) {
      endpoint.setCloseOnOpen(row.closeCode, QStringLiteral("bye"));
    } else {
      endpoint.setDropOnOpen(true);
    }
    const auto [connection, ownLog] = connectWithOwnLog();
    const EventLog& events = *ownLog;
    if (row.reconnects) {
      ASSERT_TRUE(waitUntil([&] { return events.count(State::reconnecting) == 1; }, 5s));
      endpoint.setCloseOnOpen(std::nullopt);
      endpoint.setDropOnOpen(false);
      ASSERT_TRUE(waitUntil([&] { return events.count(State::connected) >= 2; }, 5s));
      EXPECT_FALSE(events.done);
      connection.sink->close();
      ASSERT_TRUE(waitUntil([&] { return events.done; }, 5s));
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return events.done; }, 5s)) << "the end was lost";
    EXPECT_EQ(events.states(),
              (std::vector<State>{State::connecting, State::connected, State::closed}));
    EXPECT_EQ(events.last(),
              ChatEvent::connectionState(State::closed, row.closeCode, QStringLiteral("bye")));
    EXPECT_TRUE(service().sendAudioStart(&connection).isError());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ChatSocketEndAtOpen,
                         ::testing::Values(EndAtOpenRow{"kicked3000", 3000, false},
                                           EndAtOpenRow{"restart1012", 1012, true},
                                           EndAtOpenRow{"dropped", std::nullopt, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Waits without handling events, as a GUI thread busy elsewhere would; answers whether `done`
// held within the bound.
bool waitWithoutEvents(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > bound.count()) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The service sends its close frame and resets the link at once, so a write of ours fails
// although the close frame has arrived: the code the service sent decides, never the failed
// write (which would read as a lost link and reconnect).
struct CloseThenResetRow {
  const char* name;
  // Reading waits for the GUI thread (the backlog of received frames is full) while the close
  // frame arrives, and a frame is sent after the reset: the write fails before the close frame
  // is read, the same way every round. Otherwise a burst of ours is in flight when the close
  // frame and the reset come, and which of the two the socket sees first is a race.
  bool readingPaused;
  int rounds;
};

void PrintTo(const CloseThenResetRow& row, std::ostream* out) { *out << row.name; }

class ChatSocketCloseThenReset : public SocketFixture,
                                 public ::testing::WithParamInterface<CloseThenResetRow> {};

TEST_P(ChatSocketCloseThenReset, TheCloseCodeDecides) {
  const auto& row = GetParam();
  constexpr int kFrameSize = 1024 * 1024;
  // Four frames of 1 MiB take the backlog just past its pause mark.
  constexpr int kBacklogFrames = 4;
  static_assert(kBacklogFrames * kFrameSize >= IncomingBacklog::kPauseAt);
  constexpr int kBurstFrames = 128;
  const QByteArray burstFrame(64 * 1024, '\x33');
  for (int round = 0; round < row.rounds; ++round) {
    SCOPED_TRACE(round);
    endpoint.clearObservations();
    const auto [connection, ownLog] = connectWithOwnLog();
    const EventLog& events = *ownLog;
    // Connected at both ends: the endpoint's flood and close reach only sockets it counts.
    ASSERT_TRUE(waitUntil(
        [&] { return events.count(State::connected) == 1 && endpoint.openSocketCount() == 1; }));
    if (row.readingPaused) {
      endpoint.floodAll(
          [](int) { return encodeMessage(audioMessage(QByteArray(kFrameSize, '\x44'))); },
          kBacklogFrames);
      endpoint.closeThenResetAll(4002, QStringLiteral("again"));
      ASSERT_TRUE(waitWithoutEvents([&] { return endpoint.openSocketCount() == 0; }, 10s));
      // Time for the socket thread to read up to the pause mark.
      std::this_thread::sleep_for(200ms);
      service().sendAudioFrame(&connection, burstFrame);
    } else {
      endpoint.setAnswerPings(false);  // the service reads nothing, so the burst stays in flight
      for (int i = 0; i < kBurstFrames; ++i) service().sendAudioFrame(&connection, burstFrame);
      endpoint.closeThenResetAll(4002, QStringLiteral("again"));
    }
    ASSERT_TRUE(
        waitUntil([&] { return events.done || events.count(State::reconnecting) > 0; }, 10s))
        << "the connection did not end";
    endpoint.setAnswerPings(true);
    EXPECT_EQ(events.states(),
              (std::vector<State>{State::connecting, State::connected, State::closed}));
    EXPECT_EQ(events.last(),
              ChatEvent::connectionState(State::closed, 4002, QStringLiteral("again")))
        << events.last().toString();
    if (row.readingPaused) {
      EXPECT_EQ(events.messages().size(), std::size_t{kBacklogFrames});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ChatSocketCloseThenReset,
                         ::testing::Values(CloseThenResetRow{"writeAfterReset", true, 3},
                                           CloseThenResetRow{"burstInFlight", false, 10}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Final states ----------------------------------------------------------------------------

using ChatSocketFailure = SocketFixture;

TEST_F(ChatSocketFailure, ARefusedUserEndsWithoutOpeningASocket) {
  userCheckAnswer = UserCheckOutcome::unauthorized;
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::unauthorizedError}));
  EXPECT_EQ(endpoint.handshakeCount(), 0);
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(service().sendAudioStart(&connection).isError());
}

TEST_F(ChatSocketFailure, FiveFailedRetriesAreFinal) {
  userCheckAnswer = UserCheckOutcome::failed;
  connect();
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::reconnecting,
                                              State::unrecoverableError}));
  EXPECT_EQ(userChecks, 6);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{624ms, 1249ms, 2499ms, 4999ms, 6249ms}));
}

TEST_F(ChatSocketFailure, NothingListeningIsRetriedThenFinal) {
  quint16 deadPort = 0;
  {
    lesson::ChatSocketEndpoint gone;
    deadPort = gone.listen().value_or(0);
  }
  auto deadService =
      makeService(timing, {}, QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(deadPort)));
  ChatConnection connection = QCoro::waitFor(deadService->connect(QStringLiteral("t"), 1));
  log.attach(connection);
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::reconnecting,
                                              State::unrecoverableError}));
  EXPECT_EQ(waits.size(), 5u);
}

TEST_F(ChatSocketFailure, AnHttpRefusalOfTheUpgradeIsAFailedOpening) {
  lesson::ChatSocketEndpoint guarded(
      [](const lesson::ChatSocketHandshake&) { return lesson::ChatSocketAccess::forbidden; });
  const quint16 guardedPort = guarded.listen().value_or(0);
  auto refusedService =
      makeService(timing, {}, QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(guardedPort)));
  ChatConnection connection = QCoro::waitFor(refusedService->connect(QStringLiteral("t"), 1));
  log.attach(connection);
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states().back(), State::unrecoverableError);
  EXPECT_EQ(guarded.handshakeCount(), 6);
}

// --- Closing by the client -------------------------------------------------------------------

using ChatSocketClientClose = SocketFixture;

TEST_F(ChatSocketClientClose, ClosingTheSinkSends4999AndEndsQuietly) {
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitForState(State::connected));
  connection.sink->close();
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  ASSERT_TRUE(waitUntil([&] { return !endpoint.clientCloses().empty(); }));
  const auto close = endpoint.clientCloses().front();
  EXPECT_EQ(close.code, 4999);
  EXPECT_EQ(close.reason, "Client Initiated");
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected}));
  EXPECT_TRUE(service().sendAudioStart(&connection).isError());
}

// Quitting closes the connection and then only settles the work in flight: that is enough for
// the close to reach the service and for the connection to end (and let go of its socket).
TEST_F(ChatSocketClientClose, AConnectionClosedAsTheProgramQuitsEndsWhileItSettles) {
  const int workBefore = WorkInFlight::count();
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitForState(State::connected));
  EXPECT_GT(WorkInFlight::count(), workBefore) << "an open connection is work in flight";
  connection.sink->close();
  EXPECT_TRUE(WorkInFlight::settle(10s));
  EXPECT_TRUE(connection.events->isClosed());
  EXPECT_EQ(WorkInFlight::count(), workBefore);
  ASSERT_TRUE(waitUntil([&] { return !endpoint.clientCloses().empty(); }));
  EXPECT_EQ(endpoint.clientCloses().front().code, 4999);
}

// Without a wait of the test's: the real back-off (624 ms here) is cut short by the close, so
// a pupil who quits while the link is down is not kept waiting.
TEST_F(ChatSocketClientClose, ClosingDuringTheBackOffEndsTheConnectionAtOnce) {
  ChatEndpoint chatEndpoint;
  chatEndpoint.socketBase = QUrl(base("ws"));
  chatEndpoint.origin = base("http");
  chatEndpoint.authorizationHeader = [this] { return authorization; };
  ChatSocketService::Options options;
  options.timing = timing;
  options.random = [](int bound) { return bound - 1; };
  ChatSocketService realWaits(
      chatEndpoint, [this] { return checkUser(this); }, options);
  const int workBefore = WorkInFlight::count();
  const ChatConnection connection = QCoro::waitFor(realWaits.connect(QStringLiteral("t"), 1));
  log.attach(connection);
  ASSERT_TRUE(waitForState(State::connected));
  endpoint.dropAll();
  ASSERT_TRUE(waitForState(State::reconnecting));
  connection.sink->close();
  // Passes of the event loop that never sleep: the back-off's own timer is not due for
  // hundreds of milliseconds, so only a back-off the close cut short lets the connection end
  // within them.
  bool closed = false;
  for (int pass = 0; pass < 50 && !closed; ++pass) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    closed = connection.events->isClosed();
  }
  EXPECT_TRUE(closed) << "the close waited for the back-off to run out";
  ASSERT_TRUE(waitUntil([&] { return connection.events->isClosed(); }, 5s));
  // Once its run has let go of its work in flight, the connection can open nothing more.
  ASSERT_TRUE(waitUntil([&] { return WorkInFlight::count() == workBefore; }, 5s));
  EXPECT_EQ(endpoint.handshakeCount(), 1) << "nothing is opened after the close";
}

TEST_F(ChatSocketClientClose, ARetryWaitingWhenTheSinkClosesOpensNothing) {
  waitSleep = 300ms;
  service();
  const int workBefore = WorkInFlight::count();
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitForState(State::connected));
  endpoint.dropAll();
  ASSERT_TRUE(waitForState(State::reconnecting));
  connection.sink->close();
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  // Once its run has let go of its work in flight, the connection can open nothing more.
  ASSERT_TRUE(waitUntil([&] { return WorkInFlight::count() == workBefore; }));
  EXPECT_EQ(endpoint.handshakeCount(), 1);
  EXPECT_EQ(userChecks, 1);
  EXPECT_EQ(log.states(),
            (std::vector<State>{State::connecting, State::connected, State::reconnecting}));
}

// --- Frames ----------------------------------------------------------------------------------

using ChatSocketFrames = SocketFixture;

QByteArray pcmBytes(int size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (auto& byte : bytes) byte = static_cast<char>(random.bounded(256));
  return bytes;
}

TEST_F(ChatSocketFrames, ATurnTravelsBothWaysByteForByte) {
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitForState(State::connected));
  const QByteArray first = pcmBytes(4096, 1);
  const QByteArray second = pcmBytes(1001, 2);
  const QByteArray png = pcmBytes(300, 3);

  ASSERT_TRUE(service().sendAudioStart(&connection).isOk());
  service().sendAudioFrame(&connection, first);
  service().sendAudioFrame(&connection, second);
  service().sendAudioEndEvent(&connection, png);
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 3; }));

  const auto received = endpoint.receivedFrames();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0],
            encodeMessage(eventMessage(eventPayload(lessonwire::EVENT_KIND_AUDIO_START))));
  EXPECT_EQ(received[1], encodeMessage(audioMessage(first)));
  EXPECT_EQ(received[2], encodeMessage(audioMessage(second)));
  EXPECT_EQ(received[3], encodeMessage(audioEndMessage(png)));

  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(payloadOf(messages[0]), MessagePayload::binary);
  EXPECT_EQ(binaryData(messages[0]), first);
  EXPECT_EQ(binaryData(messages[1]), second);
  EXPECT_TRUE(sameMessage(messages[2], audioEndMessage()));
}

TEST_F(ChatSocketFrames, ATurnWithoutAudioGetsTheEmptyInputError) {
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitForState(State::connected));
  ASSERT_TRUE(service().sendAudioStart(&connection).isOk());
  service().sendAudioEndEvent(&connection, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !log.messages().empty(); }));
  const Message reply = log.messages().front();
  EXPECT_EQ(payloadOf(reply), MessagePayload::error);
  EXPECT_EQ(reply.error().code(), lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY);
}

TEST_F(ChatSocketFrames, MalformedAndTextFramesAreDroppedAndTheSocketStays) {
  connect();
  ASSERT_TRUE(waitForState(State::connected));
  endpoint.sendToAll(QByteArray::fromHex("ffffff"));
  endpoint.sendToAll("not a frame", false);
  endpoint.sendToAll(encodeMessage(audioMessage("ok")));
  // Frames arrive in the order sent: once the last one is in, the two before it were dropped.
  ASSERT_TRUE(waitUntil([&] { return !log.messages().empty(); }));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(binaryData(log.messages().front()), "ok");
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected}));
}

// A service that sends big frames faster than the GUI thread takes them: reading pauses while
// too many bytes wait for the GUI thread, and every frame still arrives, in order, once it
// catches up.
TEST_F(ChatSocketFrames, ReadingPausesWhileTheGuiThreadFallsBehind) {
  constexpr int kFrames = 64;
  constexpr int kFrameSize = 1024 * 1024;
  const ChatConnection connection = connect();
  ASSERT_TRUE(waitForState(State::connected));
  endpoint.floodAll(
      [](int index) {
        return encodeMessage(audioMessage(QByteArray(kFrameSize, static_cast<char>(index))));
      },
      kFrames);
  // The GUI thread is busy elsewhere (this loop handles no events) until the service can send
  // no more or has sent everything.
  int sentWhileBusy = 0;
  QElapsedTimer busy;
  busy.start();
  QElapsedTimer sinceLastFrame;
  sinceLastFrame.start();
  while (sentWhileBusy < kFrames && sinceLastFrame.elapsed() < 1500 && busy.elapsed() < 20000) {
    std::this_thread::sleep_for(20ms);
    const int sent = endpoint.sentFrameCount();
    if (sent != sentWhileBusy) sinceLastFrame.restart();
    sentWhileBusy = sent;
  }
  // What waits for the GUI thread stays near the pause mark; the rest waits in the network's
  // buffers, which hold a few megabytes on loopback.
  EXPECT_LT(sentWhileBusy, kFrames / 2);

  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == kFrames; }, 60s))
      << log.messages().size();
  const auto messages = log.messages();
  for (int i = 0; i < kFrames; ++i) {
    const QByteArray data = binaryData(messages[static_cast<std::size_t>(i)]);
    ASSERT_EQ(data.size(), kFrameSize);
    ASSERT_EQ(data.front(), static_cast<char>(i)) << i;
  }
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected}));
}

TEST_F(ChatSocketFrames, SendingWithoutAConnectionDoesNothing) {
  EXPECT_TRUE(service().sendAudioStart(nullptr).isOk());
  service().sendAudioFrame(nullptr, "x");
  service().sendAudioEndEvent(nullptr, std::nullopt);
  EXPECT_EQ(endpoint.handshakeCount(), 0);
}

}  // namespace
}  // namespace solvane::app::testing
