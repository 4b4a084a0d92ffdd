/*
 * Runs the app's REST client and chat socket client against a real local lesson service on one
 * port. The base fixture listens, signs in the seeded account, builds both clients and opens a
 * connection whose events go into a log; tests then send audio turns and wait for states or
 * messages to show up there. Later fixtures reuse those steps with TLS, a TLS front or a chosen
 * list of authorities. The service must be listening before the clients are built, because its
 * port is known only then.
 */
#include "app/account/api_client.h"
#include "app/account/api_failure.h"
#include "app/classroom/auth_user_check.h"
#include "tests/classroom/socket_fixture.h"
#include "tests/classroom/support/tls_terminator.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

namespace solvane::app::testing {
namespace {

using State = ChatConnectionState;
using lesson::AccountDirectory;

// Only 401 and 403 say something about the user. A 500, a 404 or no answer at all leaves the
// question open, so these count as a failed check and not as a refusal.
TEST(UserCheckOutcome, RefusesOnlyOn401And403) {
  struct Row {
    const char* name;
    VoidResult answer;
    UserCheckOutcome outcome;
  };
  // Builds the REST client's failure for a given HTTP status; the status is the only thing that
  // differs between those rows.
  const auto failure = [](int status) {
    return VoidResult::error(std::make_shared<ApiFailure>("refused", status, std::nullopt));
  };
  const Row rows[] = {
      {"ok", VoidResult::ok(), UserCheckOutcome::valid},
      {"unauthorized", failure(401), UserCheckOutcome::unauthorized},
      {"forbidden", failure(403), UserCheckOutcome::unauthorized},
      {"serverError", failure(500), UserCheckOutcome::failed},
      {"notFound", failure(404), UserCheckOutcome::failed},
      {"noAnswer", VoidResult::error(std::make_shared<HttpClientException>("refused")),
       UserCheckOutcome::failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(userCheckOutcomeOf(row.answer), row.outcome);
  }
}

// The whole road on one port of the local lesson service: GET "/api/user/" through the REST
// client, then the socket, with the service's own token checks.
class LessonServiceSocket : public ::testing::Test {
 protected:
  // Split into two steps so that the TLS fixtures, which replace this method, can prepare
  // certificates, a front or trusted roots before and between them.
  void SetUp() override {
    listenAndSignIn();
    connectClients(service.baseAddress(), QStringLiteral("ws://127.0.0.1:%1").arg(service.port()));
  }

  // Starts the service and obtains the two tokens the tests need: the session token goes into the
  // Authorization header, the connection token into the socket's query. Both belong to the same
  // seeded account.
  void listenAndSignIn(lesson::ListenOptions options = {}) {
    service.setConsole([](const QString&) {});
    // Port 0 lets the system pick a free port, whatever the caller's options say, so test runs
    // side by side do not collide.
    options.port = 0;
    ASSERT_TRUE(service.listen(options).has_value());
    const auto& session = service.state().accounts.openSession(AccountDirectory::kSeededId);
    token = session.token;
    connectionToken = service.state().accounts.issueConnectionToken(AccountDirectory::kSeededId,
                                                                    service.state().now());
  }

  // Builds both clients for the given addresses. Without roots the REST client is told nothing
  // about trust and extraCa reaches the socket client alone; with roots both get the same future,
  // ready or not.
  void connectClients(const QString& restBase, const QString& socketBase,
                      QList<QByteArray> extraCa = {},
                      std::optional<QFuture<TrustedRoots>> roots = {}) {
    api = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(restBase));
    // The header is produced by a call back into the fixture, not from a stored string, so the
    // fixture must outlive both clients.
    api->setAuthorizationHeader([this] { return authorization(); });
    if (roots) api->setTrustedRoots(*roots);
    ChatEndpoint endpoint;
    endpoint.socketBase = QUrl(socketBase);
    endpoint.origin = restBase;
    endpoint.authorizationHeader = [this] { return authorization(); };
    ChatSocketService::Options options;
    // Replaces each pause the socket client asks for with one millisecond, whatever its length, so
    // that a full run of retries ends quickly.
    options.wait = [](std::chrono::milliseconds) { return QCoro::sleepFor(1ms); };
    options.extraCaPem = std::move(extraCa);
    // The move empties the local value, so the REST client has to take its copy first, as it does
    // above.
    options.trustedRoots = std::move(roots);
    socket = createChatSocketService(*api, endpoint, options);
  }

  // Closes the connection and lets its event stream end while the service and the clients still
  // exist. A test that opened nothing, or was skipped in SetUp, has no event stream and passes
  // straight through.
  void TearDown() override {
    if (connection.sink) connection.sink->close();
    EXPECT_TRUE(waitUntil([&] { return !connection.events || connection.events->isClosed(); }));
    solvane::testing::drainEvents();
  }

  std::optional<QString> authorization() const { return QStringLiteral("Token ") + token; }

  // Waits until connect has handed over the connection, which does not yet mean that the socket is
  // up; tests wait for the connected state in the log. The 42 is the schedule id that appears in
  // the handshake's query.
  void open(const QString& ct) {
    connection = QCoro::waitFor(socket->connect(ct, 42));
    log.attach(connection);
  }

  // Members are destroyed in reverse order, so the declaration order matters: the chat socket
  // refers to the service and goes before it, and the socket client, made from the REST client,
  // goes before that one.
  lesson::LessonService service;
  lesson::LessonChatSocket chatSocket{service};
  QString token;
  QString connectionToken;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ChatSocketService> socket;
  ChatConnection connection;
  EventLog log;
};

// The service plays the teacher by sending the pupil's turn back: the frame returns byte for byte,
// followed by an end event without an image.
TEST_F(LessonServiceSocket, RestAndSocketShareThePort) {
  open(connectionToken);
  ASSERT_TRUE(waitUntil([&] { return log.count(State::connected) == 1; }));
  const auto request = chatSocket.endpoint().handshakes().front();
  EXPECT_EQ(request.queryValue(QStringLiteral("ct")), connectionToken);
  EXPECT_EQ(request.queryValue(QStringLiteral("scheduleId")), QStringLiteral("42"));

  const QByteArray pcm(4096, '\x11');
  ASSERT_TRUE(socket->sendAudioStart(&connection).isOk());
  socket->sendAudioFrame(&connection, pcm);
  socket->sendAudioEndEvent(&connection, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 2; }));
  EXPECT_EQ(binaryData(log.messages()[0]), pcm);
  EXPECT_TRUE(sameMessage(log.messages()[1], audioEndMessage()));
}

TEST_F(LessonServiceSocket, AReplacedSessionEndsInUnauthorizedError) {
  // Opening a second session for the account makes the first token invalid, while the fixture goes
  // on sending the first.
  service.state().accounts.openSession(AccountDirectory::kSeededId);  // signs in elsewhere
  open(connectionToken);
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::unauthorizedError}));
  // The REST check of the user comes before the socket and already fails, so no handshake reaches
  // the service and nothing is retried.
  EXPECT_EQ(chatSocket.endpoint().handshakeCount(), 0);
}

// Here the session is good and only the connection token is wrong, so the refusal comes at the
// handshake and counts as something to retry.
TEST_F(LessonServiceSocket, AnUnknownConnectionTokenIsRefusedUntilTheRetriesRunOut) {
  open(QStringLiteral("not-a-connection-token"));
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::reconnecting,
                                              State::unrecoverableError}));
  // Six handshakes are the first try and five retries; the log still shows the reconnecting state
  // just once for the whole run.
  EXPECT_EQ(chatSocket.endpoint().handshakeCount(), 6);
  EXPECT_EQ(chatSocket.endpoint().openSocketCount(), 0);
}

// One pupil's turn of `frames` frames of audio, each of its own bytes.
void sendTurn(ChatSocketService& socket, const ChatConnection& connection, int frames) {
  ASSERT_TRUE(socket.sendAudioStart(&connection).isOk());
  // Frame 0 is filled with 0x01, frame 1 with 0x02 and so on, so a lost or swapped frame shows in
  // its content.
  for (int i = 0; i < frames; ++i)
    socket.sendAudioFrame(&connection, QByteArray(3200, char(i + 1)));
  socket.sendAudioEndEvent(&connection, std::nullopt);
}

// The teacher answers after the reply delay, its audio frames spread over the reply spread and
// the end event last: the earliest each can arrive is known, and the first comes well before
// the end.
TEST_F(LessonServiceSocket, TheAnswerWaitsForTheReplyDelayAndComesSpreadOut) {
  // With these numbers the first frame is due at 500 ms, the last of the three at 500 + 1500 * 2 /
  // 3 = 1500 ms, and the end event at 500 + 1500 = 2000 ms.
  constexpr auto kDelay = 500ms;
  constexpr auto kSpread = 1500ms;
  constexpr int kFrames = 3;
  chatSocket.endpoint().setReplyDelay(kDelay);
  chatSocket.endpoint().setReplySpread(kSpread);
  open(connectionToken);
  ASSERT_TRUE(waitUntil([&] { return log.count(State::connected) == 1; }));

  QElapsedTimer sinceTheEnd;
  // Started before the turn is sent, so the measured time can only be longer than the service's
  // own wait and the lower bounds hold on a slow machine too.
  sinceTheEnd.start();
  sendTurn(*socket, connection, kFrames);
  ASSERT_TRUE(waitUntil([&] { return !log.messages().empty(); }));
  EXPECT_GE(sinceTheEnd.elapsed(), kDelay.count());
  EXPECT_LT(log.messages().size(), std::size_t{kFrames + 1}) << "the whole answer came at once";
  // Asks for exactly three messages, so the polling has to look during the 500 ms between the last
  // frame and the end event.
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == kFrames; }));
  // The last audio frame is due two thirds into the spread, the end event at its end.
  EXPECT_GE(sinceTheEnd.elapsed(), (kDelay + kSpread * (kFrames - 1) / kFrames).count());
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == kFrames + 1; }));
  EXPECT_GE(sinceTheEnd.elapsed(), (kDelay + kSpread).count());
  const auto messages = log.messages();
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(binaryData(messages[i]), QByteArray(3200, char(i + 1))) << "frame " << i;
  }
  EXPECT_TRUE(sameMessage(messages.back(), audioEndMessage()));
}

// A close ordered for the next turn's end replaces that turn's answer, once; the link's
// reaction is the socket client's own for the code.
struct TurnEndCloseRow {
  const char* name;
  int code;
  lesson::ChatSocketCloseManner manner;
  State after;  // the connection's state after the close
};

void PrintTo(const TurnEndCloseRow& row, std::ostream* out) { *out << row.name; }

// The base is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LessonServiceTurnEndClose : public LessonServiceSocket,
                                  public ::testing::WithParamInterface<TurnEndCloseRow> {};

TEST_P(LessonServiceTurnEndClose, ClosesInsteadOfAnsweringOnce) {
  const auto& row = GetParam();
  // Ordered before the connection opens, so it is in place when the first turn ends.
  chatSocket.endpoint().closeAtNextTurnEnd(row.code, QStringLiteral("at the turn's end"),
                                           row.manner);
  open(connectionToken);
  ASSERT_TRUE(waitUntil([&] { return log.count(State::connected) == 1; }));
  sendTurn(*socket, connection, 2);
  ASSERT_TRUE(waitUntil([&] { return log.count(row.after) == 1; }));
  EXPECT_EQ(chatSocket.endpoint().turnEndCloseCount(), 1);
  EXPECT_TRUE(log.messages().empty()) << "the closed turn was answered";
  // Codes 4001 and 3000 are final for the client: there is no link left to send another turn on,
  // so those rows stop here.
  if (row.after == State::closed) {
    EXPECT_EQ(log.last().stateValue().closeCode, row.code);
    return;
  }
  // The link comes back, and the next turn is answered as usual.
  ASSERT_TRUE(waitUntil([&] { return log.count(State::connected) == 2; }, 10s));
  sendTurn(*socket, connection, 2);
  // Two audio frames and the end event make three messages. Since the log was empty after the
  // close, they all belong to this second turn.
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == 3; }));
  EXPECT_EQ(chatSocket.endpoint().turnEndCloseCount(), 1);
}

// Both rows with 1012 expect the same recovery, whether the service completes the closing
// handshake or resets the connection afterwards.
INSTANTIATE_TEST_SUITE_P(
    Table, LessonServiceTurnEndClose,
    ::testing::Values(TurnEndCloseRow{"lessonFinished", 4001,
                                      lesson::ChatSocketCloseManner::handshake, State::closed},
                      TurnEndCloseRow{"signedInElsewhere", 3000,
                                      lesson::ChatSocketCloseManner::handshake, State::closed},
                      TurnEndCloseRow{"serviceRestart", 1012,
                                      lesson::ChatSocketCloseManner::handshake,
                                      State::reconnecting},
                      TurnEndCloseRow{"serviceRestartThenReset", 1012,
                                      lesson::ChatSocketCloseManner::thenReset,
                                      State::reconnecting}),
    [](const auto& row) { return std::string(row.param.name); });

// At the lesson's end, after its grace, the open socket closes with 4001 and an answer still
// waiting for its time is never sent; a socket opened afterwards is closed so at once.
TEST_F(LessonServiceSocket, TheLessonsEndClosesItsSocketsWith4001) {
  constexpr auto kGrace = 300ms;
  chatSocket.setLessonEndGrace(kGrace);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The lesson began 60 s ago and lasts 62 s, so it ends 2 s from now less the dropped fraction:
  // at 12:00:00.700 the end is 12:00:02, which is 1.3 s away.
  service.scheduleLesson(now.addSecs(-60), 62s);  // whole seconds: it ends in one to two
  // Read back from the service and not computed here, because the service keeps the rounded time.
  const QDateTime end = service.state().lessonEndAt;
  // Far longer than the rest of the lesson, so the answer to the turn is certainly still pending
  // when the socket closes.
  chatSocket.endpoint().setReplyDelay(10s);
  open(connectionToken);
  ASSERT_TRUE(waitUntil([&] { return log.count(State::connected) == 1; }));
  sendTurn(*socket, connection, 2);

  ASSERT_TRUE(waitUntil([&] { return log.done; }, 5s));
  EXPECT_GE(QDateTime::currentDateTimeUtc(), end.addMSecs(kGrace.count()))
      << "closed before the lesson's end and its grace";
  EXPECT_EQ(log.states(), (std::vector<State>{State::connecting, State::connected, State::closed}));
  EXPECT_EQ(log.last().stateValue().closeCode, lesson::kLessonFinishedCode);
  EXPECT_TRUE(log.messages().empty()) << "the delayed answer outlived the lesson";
  // Exactly one entry: this lesson's end was handled once.
  EXPECT_EQ(chatSocket.closedLessonEnds(), std::vector<QDateTime>{end});

  // A connection token of the ended lesson opens nothing that stays.
  EventLog late;
  // Kept apart from the fixture's connection and log, whose recorded states would otherwise mix
  // with those of the second attempt.
  ChatConnection again = QCoro::waitFor(socket->connect(connectionToken, 42));
  late.attach(again);
  ASSERT_TRUE(waitUntil([&] { return late.done; }, 5s));
  // Only the final state is checked, since the socket may or may not be reported as connected
  // before the service closes it.
  EXPECT_EQ(late.states().back(), State::closed);
  EXPECT_EQ(late.last().stateValue().closeCode, lesson::kLessonFinishedCode);
  EXPECT_EQ(chatSocket.endpoint().openSocketCount(), 0);
}

// REST and the socket over TLS on the service's one port, checked against a certificate
// authority made for this test: either the service ends TLS itself, or a TLS front passes the
// bytes on to its plain port.
class LessonServiceSocketTls : public LessonServiceSocket,
                               public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory.isValid());
    QString error;
    const auto certificates = makeTestCertificates(directory.path(), &error);
    // Skipping leaves SetUp early, but TearDown still runs, so it must cope with nothing having
    // been set up.
    if (!certificates) GTEST_SKIP() << "no test certificates: " << error.toStdString();
    const bool serviceEndsTls = GetParam();
    lesson::ListenOptions options;
    if (serviceEndsTls) {
      options.certificatePath = certificates->serverCertificatePath;
      options.keyPath = certificates->serverKeyPath;
    }
    listenAndSignIn(options);
    // Stays the service's own port when the service ends TLS itself; otherwise the front's port
    // replaces it, and the clients never see the plain one.
    quint16 tlsPort = service.port();
    if (!serviceEndsTls) {
      front = std::make_unique<TlsTerminator>(*certificates, service.port());
      ASSERT_NE(front->port(), 0);
      tlsPort = front->port();
    }
    // The default configuration belongs to the whole process, so the old one is saved before the
    // test authority is added. The REST client gets no roots in this fixture and depends on that
    // default, while the socket client is handed the authority directly.
    previousTls = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previousTls;
    trusting.addCaCertificates(QSslCertificate::fromData(certificates->caPem, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(trusting);
    restored = true;
    connectClients(QStringLiteral("https://127.0.0.1:%1").arg(tlsPort),
                   QStringLiteral("wss://127.0.0.1:%1").arg(tlsPort), {certificates->caPem});
  }

  void TearDown() override {
    // The connection is closed first, while the trusting configuration is still in force; only
    // then does the process get its old default back.
    LessonServiceSocket::TearDown();
    if (restored) QSslConfiguration::setDefaultConfiguration(previousTls);
  }

  QTemporaryDir directory;
  std::unique_ptr<TlsTerminator> front;
  QSslConfiguration previousTls;
  // True once the default configuration has been replaced and so has to be put back; it stays
  // false when SetUp was skipped or failed earlier.
  bool restored = false;
};

TEST_P(LessonServiceSocketTls, RestAndSocketRunOverTls) {
  open(connectionToken);
  ASSERT_TRUE(waitUntil([&] { return log.count(State::connected) == 1; }));
  const QByteArray pcm(4096, '\x33');
  ASSERT_TRUE(socket->sendAudioStart(&connection).isOk());
  socket->sendAudioFrame(&connection, pcm);
  socket->sendAudioEndEvent(&connection, QByteArray("png"));
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 2; }));
  EXPECT_EQ(binaryData(log.messages()[0]), pcm);

  const auto requests = service.requests();
  // Fatal when empty, because the next line reads the first entry. That entry must be the user
  // check, which shows that REST calls came through TLS to the same service.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, QStringLiteral("/api/user/"));
}

INSTANTIATE_TEST_SUITE_P(Fronts, LessonServiceSocketTls, ::testing::Values(true, false),
                         [](const auto& row) {
                           return std::string(row.param ? "serviceEndsTls" : "tlsFront");
                         });

// REST and the socket trust one list of authorities: for any setting both accept the service's
// certificate, or both refuse it. OpenSSL's own environment (SSL_CERT_FILE) is read by neither.
struct TrustRow {
  const char* name;
  const char* variable;          // set to the test authority's file for the row, or none
  bool extraGiven;               // the authority passed to the clients directly
  std::optional<bool> accepted;  // none: only agreement is asked
};

void PrintTo(const TrustRow& row, std::ostream* out) { *out << row.name; }

class SharedTrust : public LessonServiceSocket, public ::testing::WithParamInterface<TrustRow> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory.isValid());
    QString error;
    const auto certificates = makeTestCertificates(directory.path(), &error);
    if (!certificates) GTEST_SKIP() << "no test certificates: " << error.toStdString();
    lesson::ListenOptions options;
    options.certificatePath = certificates->serverCertificatePath;
    options.keyPath = certificates->serverKeyPath;
    listenAndSignIn(options);

    const auto& row = GetParam();
    const QString caFile = directory.filePath(QStringLiteral("authority.pem"));
    QFile file(caFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(certificates->caPem);
    file.close();
    if (row.variable) {
      variable = row.variable;
      // Has to happen before the roots are built below, since fromEnvironment is what picks the
      // variable up.
      qputenv(row.variable, caFile.toLocal8Bit());
    }
    const TrustedRoots roots =
        row.extraGiven
            ? TrustedRoots::systemAnd(QSslCertificate::fromData(certificates->caPem, QSsl::Pem))
            : TrustedRoots::fromEnvironment();
    // The roots are already known, so the future is a finished one. The list of extra authorities
    // stays empty, which leaves the shared roots as the only source of trust for both clients.
    connectClients(service.baseAddress(), QStringLiteral("wss://127.0.0.1:%1").arg(service.port()),
                   {}, QtFuture::makeReadyFuture(roots));
  }

  void TearDown() override {
    LessonServiceSocket::TearDown();
    // The environment is shared by the whole process, so a variable left behind would change the
    // trust seen by later tests. A null pointer means this row set none.
    if (variable) qunsetenv(variable);
  }

  QTemporaryDir directory;
  const char* variable = nullptr;
};

// Turns a task into something waitUntil can poll: a QCoro task starts running at once, and the
// optional is filled when it finishes. The optional must outlive the task, which writes through
// the plain pointer.
template <class T>
QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

TEST_P(SharedTrust, RestAndSocketAcceptOrRefuseTogether) {
  const auto& row = GetParam();
  std::optional<Result<AuthUser>> user;
  auto asking = storeInto(api->getAuthUser(), &user);
  ASSERT_TRUE(waitUntil([&] { return user.has_value(); }, 30s));
  std::optional<Result<std::shared_ptr<WebSocketChannel>>> opened;
  // Asks for one bare channel instead of a full connection, so the outcome is a plain success or
  // error to set beside the REST answer.
  auto opening = storeInto(socket->openSocket(connectionToken, 42), &opened);
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }, 30s));

  const bool restAccepted = user->isOk();
  const bool socketAccepted = opened->isOk();
  // This channel is not the fixture's connection, so TearDown would not close it.
  if (socketAccepted) opened->value()->abort();
  EXPECT_EQ(restAccepted, socketAccepted)
      << "REST: " << user->toString()
      << "; socket: " << (socketAccepted ? std::string("open") : opened->error()->toString());
  if (row.accepted) {
    EXPECT_EQ(restAccepted, *row.accepted) << user->toString();
  }
}

// The authorities are read on a worker from the start; a call or a socket that needs them before
// they have been read waits for them, sending nothing, while the UI thread goes on; then both
// trust exactly them.
class TrustStillBeingRead : public LessonServiceSocket {
 protected:
  // The clients receive the future of a promise that nothing has fulfilled yet, so they exist and
  // can be called while the authorities are still unknown.
  void SetUp() override {
    ASSERT_TRUE(directory.isValid());
    QString error;
    certificates = makeTestCertificates(directory.path(), &error);
    if (!certificates) GTEST_SKIP() << "no test certificates: " << error.toStdString();
    lesson::ListenOptions options;
    options.certificatePath = certificates->serverCertificatePath;
    options.keyPath = certificates->serverKeyPath;
    listenAndSignIn(options);
    connectClients(service.baseAddress(), QStringLiteral("wss://127.0.0.1:%1").arg(service.port()),
                   {}, reading.future());
  }

  QTemporaryDir directory;
  std::optional<TestCertificates> certificates;
  QPromise<TrustedRoots> reading;
};

TEST_F(TrustStillBeingRead, CallsAndSocketsWaitForItWithoutHoldingTheUiThread) {
  std::optional<Result<AuthUser>> user;
  auto asking = storeInto(api->getAuthUser(), &user);
  std::optional<Result<std::shared_ptr<WebSocketChannel>>> opened;
  auto opening = storeInto(socket->openSocket(connectionToken, 42), &opened);
  int uiTurns = 0;
  QTimer uiThread;
  QObject::connect(&uiThread, &QTimer::timeout, [&] { ++uiTurns; });
  uiThread.start(10ms);
  // Twenty ticks of 10 ms give both calls about 200 ms in which to go wrong. The ticks also prove
  // that the event loop keeps turning, because a blocking wait would stop the timer.
  ASSERT_TRUE(waitUntil([&] { return uiTurns >= 20; }));
  EXPECT_FALSE(user.has_value());
  EXPECT_FALSE(opened.has_value());
  EXPECT_TRUE(service.requests().empty()) << "nothing goes out before the authorities are known";

  // Fulfils the promise by hand in the order QPromise expects: start, result, finish. From here
  // both waiting calls can go on.
  reading.start();
  reading.addResult(
      TrustedRoots::systemAnd(QSslCertificate::fromData(certificates->caPem, QSsl::Pem)));
  reading.finish();
  ASSERT_TRUE(waitUntil([&] { return user.has_value() && opened.has_value(); }, 30s));
  EXPECT_TRUE(user->isOk()) << user->toString();
  ASSERT_TRUE(opened->isOk()) << opened->error()->toString();
  opened->value()->abort();
}

// The row without an authority is the counterpart of the first two: it shows that the system's own
// list does not accept the certificate, so their success comes from the added authority. The last
// row asks only for agreement.
INSTANTIATE_TEST_SUITE_P(Table, SharedTrust,
                         ::testing::Values(TrustRow{"authorityGiven", nullptr, true, true},
                                           TrustRow{"authorityInTheAppsVariable",
                                                    TrustedRoots::kExtraCaVariable, false, true},
                                           TrustRow{"noAuthority", nullptr, false, false},
                                           TrustRow{"onlyOpenSslsVariable", "SSL_CERT_FILE", false,
                                                    std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace solvane::app::testing
