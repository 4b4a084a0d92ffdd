/*
 * Exercises the lesson service at three depths: requests handed straight to its dispatcher, a
 * service listening inside the test process, and the built executable run as a child. The
 * in-process tests wire the service to the app's own client or to raw sockets, so both ends of an
 * exchange can be checked, including what the service recorded. Login has to come first wherever a
 * token is needed, because the token from its answer goes into the later Authorization headers.
 * Listening tests ask for port 0 and then use the port the service reports.
 */
#include "account_test_support.h"

#include "app/account/api_failure.h"
#include "app/account/chat_check_result.h"

#include "tests/account/throwaway_ca.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/connection_router.h"

#include <QHttpServer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace solvane::app {
namespace {

using lesson::ServiceRequest;
using testing::await;
using testing::ThrowawayCa;

const QString kPhone = QString::fromLatin1(lesson::AccountDirectory::kSeededPhone);

// The path and the raw target get the same text, which holds as long as the path passed in has no
// query and nothing percent-encoded. A request that has either must set the two fields separately,
// as the upload test does.
ServiceRequest jsonPost(const char* path, const QByteArray& body) {
  ServiceRequest request;
  request.method = "POST";
  request.path = QString::fromLatin1(path);
  request.target = path;
  request.headers = {{"content-type", "application/json"}};
  request.body = body;
  return request;
}

// A body without a code member yields an empty string, so a missing code shows up as a mismatch
// against the expected one.
std::string errorCode(const lesson::ServiceResponse& response) {
  return lesson::Json::parse(response.body.toStdString()).value("code", std::string());
}

// One request and the answer it must get. The name becomes part of the test's name, so it has to
// be unique in the table and made of characters GoogleTest accepts there.
struct DispatchCase {
  const char* name;
  ServiceRequest request;
  int status;
  const char* code;
};

class LessonServiceDispatch : public ::testing::TestWithParam<DispatchCase> {};

// The request goes to the dispatcher without a socket. Every row builds its own service, so codes,
// tokens or throttling from one row cannot influence another.
TEST_P(LessonServiceDispatch, AnswersWithStatusAndErrorCode) {
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  const auto response = service.dispatch(GetParam().request);
  EXPECT_EQ(response.status, GetParam().status);
  EXPECT_EQ(response.contentType, "application/json");
  EXPECT_EQ(errorCode(response), GetParam().code);
}

ServiceRequest withMethod(const char* method, const char* path) {
  ServiceRequest request;
  request.method = method;
  request.path = QString::fromLatin1(path);
  request.target = path;
  return request;
}

// Takes the request by value and appends, so headers already set stay in place and the caller's
// copy is untouched. The value is the whole header, scheme included, which lets rows send "Bearer
// x" as well as "Token nope".
ServiceRequest withToken(ServiceRequest request, const QByteArray& value) {
  request.headers.append(qMakePair(QByteArray("authorization"), value));
  return request;
}

// The rows separate failures that are easily merged. A malformed phone gives invalid_phone, while
// a well-formed number without an account gives invalid_credentials. A missing Authorization
// header gives not_authenticated, while a present but unusable one, whether an unknown token or
// another scheme, gives authentication_failed. An upload without a signature is refused with 403
// although PUT is the right method there.
INSTANTIATE_TEST_SUITE_P(
    Cases, LessonServiceDispatch,
    ::testing::Values(
        DispatchCase{"UnknownPath", withMethod("GET", "/api/nothing/"), 404, "not_found"},
        DispatchCase{"WrongMethod", withMethod("PUT", "/api/user/"), 405, "method_not_allowed"},
        DispatchCase{"LoginNotJson", jsonPost("/api/auth/login/", "{oops"), 400, "invalid_request"},
        DispatchCase{
            "LoginBadPhone",
            jsonPost("/api/auth/login/", R"({"phone":"0123","password":"x","type":"password"})"),
            400, "invalid_phone"},
        DispatchCase{"LoginWrongCode",
                     jsonPost("/api/auth/login/",
                              R"({"phone":"13800000001","code":"000000","type":"phone"})"),
                     400, "invalid_code"},
        DispatchCase{"LoginUnknownUser",
                     jsonPost("/api/auth/login/",
                              R"({"phone":"13800000009","password":"x","type":"password"})"),
                     400, "invalid_credentials"},
        DispatchCase{"LoginHuawei",
                     jsonPost("/api/auth/login/", R"({"authorizationCode":"a","type":"huawei"})"),
                     400, "unsupported_login_type"},
        DispatchCase{"SmsBadPhone", jsonPost("/api/auth/otc/", R"({"phone":"12"})"), 400,
                     "invalid_phone"},
        DispatchCase{"UserWithoutToken", withMethod("GET", "/api/user/"), 401, "not_authenticated"},
        DispatchCase{"UserWithUnknownToken",
                     withToken(withMethod("GET", "/api/user/"), "Token nope"), 401,
                     "authentication_failed"},
        DispatchCase{"UserWithBearer", withToken(withMethod("GET", "/api/user/"), "Bearer x"), 401,
                     "authentication_failed"},
        DispatchCase{"CheckWithoutToken", withMethod("GET", "/api/ws/chat/check/"), 401,
                     "not_authenticated"},
        DispatchCase{"PresignWithoutToken", withMethod("POST", "/api/diagnostics/files/"), 401,
                     "not_authenticated"},
        DispatchCase{"UploadUnsigned", withMethod("PUT", "/uploads/diagnostics/x.json"), 403,
                     "signature_invalid"}),
    [](const auto& row) { return std::string(row.param.name); });

// The two requests for the same phone follow each other at once, so the second meets the throttle
// and gets 429. The code from the first request stays usable after that refusal.
TEST(LessonServiceSms, CodesAreSingleUseAndThrottled) {
  lesson::LessonService service;
  std::vector<QString> console;
  service.setConsole([&](const QString& line) { console.push_back(line); });
  const QByteArray sms = R"({"phone":"13800000001"})";
  EXPECT_EQ(service.dispatch(jsonPost("/api/auth/otc/", sms)).status, 204);
  EXPECT_EQ(service.dispatch(jsonPost("/api/auth/otc/", sms)).status, 429);
  const QString code = *service.lastSmsCode(kPhone);
  // Comparing the whole list, not just its last entry, also shows that the throttled request
  // printed nothing: two requests, one line.
  EXPECT_EQ(console, std::vector<QString>{"SMS code for 13800000001: " + code});

  const QByteArray login =
      R"({"phone":"13800000001","code":")" + code.toLatin1() + R"(","type":"phone"})";
  EXPECT_EQ(service.dispatch(jsonPost("/api/auth/login/", login)).status, 200);
  // The body is identical to the one that just signed in, so the changed answer can come only from
  // the code having been used up.
  EXPECT_EQ(errorCode(service.dispatch(jsonPost("/api/auth/login/", login))), "invalid_code");
}

// Signs in, obtains a presigned upload address and then spoils one thing at a time. The presign
// step must succeed first, since both refusals are only meaningful against an address the service
// itself issued.
TEST(LessonServiceUpload, RefusesAWrongContentTypeAndATamperedKey) {
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  auto user = lesson::Json::parse(
      service
          .dispatch(
              jsonPost("/api/auth/login/",
                       R"({"phone":"13800000001","password":"solvane2024","type":"password"})"))
          .body.toStdString());
  ServiceRequest presign = withToken(withMethod("POST", "/api/diagnostics/files/"),
                                     "Token " + QByteArray::fromStdString(user["token"]));
  presign.headers.append(
      qMakePair(QByteArray("content-type"), QByteArray("application/x-www-form-urlencoded")));
  presign.body = "contentType=application%2Fjson";
  const auto answer = service.dispatch(presign);
  ASSERT_EQ(answer.status, 200);
  const QUrl url(QString::fromStdString(lesson::Json::parse(answer.body.toStdString())["url"]));

  // The method helper gets an empty path because both forms come from the presigned URL: the
  // decoded path, and the encoded target, which keeps the query since only scheme and authority
  // are removed.
  ServiceRequest upload = withMethod("PUT", "");
  upload.path = url.path();
  upload.target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
  upload.headers = {{"content-type", "text/plain"}};
  EXPECT_EQ(errorCode(service.dispatch(upload)), "invalid_content_type");
  // The accepted content type is put back before the path is altered, so the second refusal is due
  // to the path and not to the header of the first attempt.
  upload.headers = {{"content-type", "application/json"}};
  upload.path += "x";
  EXPECT_EQ(errorCode(service.dispatch(upload)), "signature_invalid");
}

// Runs the real executable through a full sign-in: the port is learned from its first output line,
// and the SMS code from a later line, as a person at the console would read them.
TEST(LessonServiceProcess, PrintsItsPortAndServesTheApp) {
  QProcess process;
  process.setProgram(QStringLiteral(SOLVANE_LESSON_SERVICE_PATH));
  process.setArguments({"--port", "0"});
  process.start();
  ASSERT_TRUE(process.waitForStarted());
  QByteArray out;
  // Output piles up in one buffer and the search covers all of it, so text that arrived together
  // with an earlier line is found without waiting. The 10-second limit applies to each wait for
  // more output, not to the whole search; a timeout or the child's exit ends the loop, and the
  // result tells whether the text was there.
  auto readLineWith = [&](const QByteArray& needle) {
    out += process.readAllStandardOutput();
    while (!out.contains(needle) && process.waitForReadyRead(10000)) {
      out += process.readAllStandardOutput();
    }
    return out.contains(needle);
  };
  ASSERT_TRUE(readLineWith("listening on ")) << out.toStdString();
  const QByteArray first = out.left(out.indexOf('\n'));
  ASSERT_TRUE(first.startsWith("listening on "));
  // The prefix "listening on " is 13 characters long, so the port starts at index 13. A failed
  // conversion gives 0, which the next check rejects.
  const int port = first.mid(13).toInt();
  ASSERT_GT(port, 0);

  // The console is read while this thread waits, so the calls run their own loops.
  ApiClient api("/api", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
  auto anonymous = await(api.getAuthUser());
  ASSERT_TRUE(anonymous.errorAs<ApiFailure>()) << anonymous.toString();
  EXPECT_EQ(anonymous.errorAs<ApiFailure>()->userMessage(), QStringLiteral("身份认证信息未提供。"));

  ASSERT_TRUE(await(api.sendSmsCode(kPhone)));
  ASSERT_TRUE(readLineWith("SMS code for 13800000001: ")) << out.toStdString();
  // The text searched for is 26 characters long, 11 of them the phone number, so adding 26 lands
  // on the first digit of the six-digit code.
  const qsizetype at = out.indexOf("SMS code for 13800000001: ") + 26;
  const QString code = QString::fromLatin1(out.mid(at, 6));
  auto user = await(api.login(LoginCredentials::phone(kPhone, code)));
  EXPECT_TRUE(user.isOk()) << user.toString();

  process.terminate();
  process.waitForFinished();
}

// The command line: every option is listed in the help, and a value out of its range stops
// the service with status 2 before it listens.
TEST(LessonServiceProcess, RefusesOptionValuesOutOfRange) {
  QProcess help;
  // The wait doubles as a check that asking for help ends the process instead of starting to
  // serve.
  help.start(QStringLiteral(SOLVANE_LESSON_SERVICE_PATH), {"--help"});
  ASSERT_TRUE(help.waitForFinished(10000));
  const QByteArray helpText = help.readAllStandardOutput();
  for (const char* option :
       {"--port", "--host", "--cert", "--key", "--lesson-starts-in", "--lesson-length",
        "--next-lesson-in", "--next-lesson-known-after", "--reply-delay", "--reply-spread",
        "--stall-reply", "--close-at-turn-end", "--offer-newer-release"}) {
    EXPECT_TRUE(helpText.contains(option)) << option << " is not in the help";
  }

  // The rows mix numbers beyond a limit at either end with words that are no number. The nan row
  // matters because number parsers commonly accept it and every ordered comparison with it is
  // false, so a check written as "below the minimum or above the maximum" would let it through.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"--lesson-starts-in", "86401"},
      {"--lesson-starts-in", "soon"},
      {"--lesson-length", "0"},
      {"--lesson-length", "86401"},
      {"--next-lesson-in", "-1"},
      {"--reply-delay", "61"},
      {"--reply-delay", "-0.5"},
      {"--reply-spread", "nan"},
      {"--close-at-turn-end", "1006"},
      {"--close-at-turn-end", "5000"},
      {"--close-at-turn-end", "later"},
      {"--next-lesson-known-after", "-1"},
      {"--next-lesson-known-after", "86401"}};
  for (const auto& [option, value] : refused) {
    SCOPED_TRACE(std::string(option) + " " + value);
    QProcess process;
    // Were a value accepted, the service would start listening and keep running; the wait below
    // would then time out and fail the row. Port 0 keeps such a run from colliding with a port in
    // use.
    process.start(QStringLiteral(SOLVANE_LESSON_SERVICE_PATH), {"--port", "0", option, value});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains(QByteArray("invalid ") + option));
    EXPECT_FALSE(process.readAllStandardOutput().contains("listening on"));
  }
}

// Passes the options together, with values inside their ranges. A start of -100 with a length of
// 90 puts the first lesson's end at -100 + 90 = -10, ten seconds before the start of the service,
// so this also shows that a lesson already over is accepted and printed.
TEST(LessonServiceProcess, PrintsTheLessonsItWasGiven) {
  QProcess process;
  process.start(
      QStringLiteral(SOLVANE_LESSON_SERVICE_PATH),
      {"--port", "0", "--lesson-starts-in", "-100", "--lesson-length", "90", "--next-lesson-in",
       "5", "--next-lesson-known-after", "3", "--reply-delay", "1.5", "--reply-spread", "2",
       "--stall-reply", "--close-at-turn-end", "reset", "--offer-newer-release"});
  ASSERT_TRUE(process.waitForStarted());
  QByteArray out;
  // The line about the seeded pupil serves as the end mark: reading stops once it has arrived, so
  // the lines checked below must be printed before it or along with it.
  while (!out.contains("seeded pupil") && process.waitForReadyRead(10000)) {
    out += process.readAllStandardOutput();
  }
  process.terminate();
  process.waitForFinished();
  EXPECT_TRUE(out.contains("lesson starts at ")) << out.toStdString();
  EXPECT_TRUE(out.contains("lesson ends at ")) << out.toStdString();
  EXPECT_TRUE(out.contains("next lesson starts at ")) << out.toStdString();
  EXPECT_TRUE(out.contains("the update feed offers a release newer than this build"))
      << out.toStdString();
}

// The pre-check by the service's clock, read by the app's own client: the lesson under way or
// ahead, the next lesson once the first has ended (when the pupil has one), NO_SCHEDULE once
// every lesson has ended; a service that still answers a lesson for a while after its end
// answers it until then. Sockets opened between or after the lessons are of a lesson that is
// over.
struct PreCheckCase {
  const char* name;
  int lessonStartsIn;               // seconds from the service's now; every lesson lasts 100 s
  std::optional<int> nextLessonIn;  // seconds after the first one's end
  std::optional<std::int64_t> scheduleId;  // none: NO_SCHEDULE
  int answeredStartsIn;                    // the answered lesson's start, from now
  bool socketOfAnEndedLesson;
  int answeredAfterItsEnd = 0;  // seconds the ended lesson is still answered
};

// GoogleTest finds this overload through the argument's namespace and uses it when it reports a
// parameter; without it a failing row would be shown as raw bytes.
void PrintTo(const PreCheckCase& row, std::ostream* out) { *out << row.name; }

// The service fixture already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class LessonServicePreCheck : public testing::ServiceFixture,
                              public ::testing::WithParamInterface<PreCheckCase> {};

TEST_P(LessonServicePreCheck, AnswersTheLessonOfTheMoment) {
  constexpr int kLength = 100;
  const auto& row = GetParam();
  const QDateTime now = QDateTime::fromString(QStringLiteral("2030-05-01T08:00:00Z"), Qt::ISODate);
  // The clock is captured by value and stands still, so the times in the answer can be compared
  // for equality. Lessons are placed around this fixed moment and not around the real time of the
  // run.
  service.state().now = [now] { return now; };
  service.scheduleLesson(now.addSecs(row.lessonStartsIn), std::chrono::seconds(kLength));
  if (row.nextLessonIn) service.setNextLesson(std::chrono::seconds(*row.nextLessonIn));
  service.state().endedLessonAnsweredFor = std::chrono::seconds(row.answeredAfterItsEnd);
  const QString token = seededToken();
  ASSERT_FALSE(token.isEmpty());
  api->setAuthorizationHeader([token] { return std::optional<QString>("Token " + token); });

  const auto check = await(api->getChatCheck());
  if (row.scheduleId) {
    ASSERT_TRUE(check.isOk()) << check.toString();
    EXPECT_EQ(check.value().scheduleId, row.scheduleId);
    EXPECT_EQ(check.value().serverTime, now);
    EXPECT_EQ(check.value().lessonStartAt, now.addSecs(row.answeredStartsIn));
    EXPECT_EQ(check.value().lessonEndAt, now.addSecs(row.answeredStartsIn + kLength));
    EXPECT_FALSE(check.value().connectionToken.isEmpty());
  } else {
    const auto failure = check.errorAs<ApiFailure>();
    ASSERT_TRUE(failure) << check.toString();
    EXPECT_EQ(failure->status(), 400);
    ASSERT_TRUE(failure->detail().has_value());
    EXPECT_EQ(failure->detail()->code, QStringLiteral("NO_SCHEDULE"));
    EXPECT_EQ(failure->detail()->detail, QStringLiteral("无可用课程计划"));
  }

  // The second half asks about the chat socket at the same fixed moment. It supplies a freshly
  // issued connection token and a valid Authorization header, so that the lesson's state is what
  // decides between allowed and lessonOver.
  lesson::ChatSocketHandshake opening;
  opening.method = "GET";
  const QString connectionToken =
      service.state().accounts.issueConnectionToken(lesson::AccountDirectory::kSeededId, now);
  opening.target = "/ws/chat/?ct=" + connectionToken.toLatin1();
  opening.headers = {{"authorization", "Token " + token.toLatin1()}};
  EXPECT_EQ(lesson::LessonChatSocket::accessFor(service, opening),
            row.socketOfAnEndedLesson ? lesson::ChatSocketAccess::lessonOver
                                      : lesson::ChatSocketAccess::allowed);
}

// In betweenTheLessons the first lesson ends at -130 + 100 = -30 and the next starts at -30 + 60 =
// 30, so 502 is answered with a start of 30. The end is exclusive: at -100 + 100 = 0 the lesson is
// already over. In endedButStillAnswered the end was 10 s ago, within the 20 s allowed, so 501 is
// still answered ahead of the next lesson, yet a socket counts as belonging to an ended one. At 30
// s past the end the allowance is spent.
INSTANTIATE_TEST_SUITE_P(
    Table, LessonServicePreCheck,
    ::testing::Values(
        PreCheckCase{"beforeTheLesson", 30, std::nullopt, 501, 30, false},
        PreCheckCase{"duringTheLesson", -30, std::nullopt, 501, -30, false},
        PreCheckCase{"atItsEnd", -100, std::nullopt, std::nullopt, 0, true},
        PreCheckCase{"afterItsEnd", -130, std::nullopt, std::nullopt, 0, true},
        PreCheckCase{"duringWithANextLesson", -30, 60, 501, -30, false},
        PreCheckCase{"betweenTheLessons", -130, 60, 502, 30, true},
        PreCheckCase{"nextLessonRightAfter", -100, 0, 502, 0, false},
        PreCheckCase{"duringTheNextLesson", -130, 10, 502, -20, false},
        PreCheckCase{"afterTheNextLesson", -300, 10, std::nullopt, 0, true},
        PreCheckCase{"endedButStillAnswered", -110, 60, 501, -110, true, 20},
        PreCheckCase{"endedAndNoLongerAnswered", -130, 60, 502, 30, true, 20},
        PreCheckCase{"endedStillAnsweredNoNext", -110, std::nullopt, 501, -110, true, 20},
        PreCheckCase{"endedNoLongerAnsweredNoNext", -130, std::nullopt, std::nullopt, 0, true, 20}),
    [](const auto& row) { return std::string(row.param.name); });

// Runs the service with a certificate from a throwaway authority and makes the app trust that
// authority through Qt's default TLS configuration. That default is shared by the whole process,
// so it is saved before the change and put back after each test.
class LessonServiceTls : public testing::ServiceFixture {
 protected:
  void SetUp() override {
    // The certificate files must exist before the base fixture starts the service with them.
    // Skipping here returns from SetUp, so neither the configuration change nor the base setup
    // takes place.
    if (!ca.create()) GTEST_SKIP() << "the openssl tool is not available";
    previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificates(ca.path("ca.pem"));
    QSslConfiguration::setDefaultConfiguration(trusting);
    ServiceFixture::SetUp();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. The saved configuration is then still null, and
    // installing it would wipe the process-wide default.
    if (!previous.isNull()) QSslConfiguration::setDefaultConfiguration(previous);
  }
  // Extends the base fixture's options instead of building new ones, so its address and port
  // choices carry over to the TLS runs.
  lesson::ListenOptions listenOptions() override {
    lesson::ListenOptions options = ServiceFixture::listenOptions();
    options.certificatePath = ca.path("server.pem");
    options.keyPath = ca.path("server.key");
    return options;
  }

  ThrowawayCa ca;
  QSslConfiguration previous;
};

// Follows the client's calls in their natural order: sign in, pre-check, presign, upload. The
// presigned address is used exactly as returned, so it has to name https itself for the last step
// to reach the service.
TEST_F(LessonServiceTls, TheAppSignsInOverTlsWithATrustedCa) {
  ASSERT_TRUE(service.usesTls());
  ASSERT_TRUE(service.baseAddress().startsWith("https://"));
  const QString token = seededToken();
  ASSERT_FALSE(token.isEmpty());
  api->setAuthorizationHeader([token] { return std::optional<QString>("Token " + token); });
  auto check = await(api->getChatCheck());
  ASSERT_TRUE(check.isOk()) << check.toString();
  auto presign = await(api->presignDiagnosticUpload());
  ASSERT_TRUE(presign.isOk()) << presign.toString();
  EXPECT_TRUE(presign.value().url.startsWith("https://127.0.0.1:"));
  EXPECT_TRUE(await(api->putObject(QStringLiteral("{}"), presign.value().url)).isOk());
}

// The client speaks TLS while the handler wraps its descriptor in a plain QTcpSocket. Receiving
// the request head byte for byte therefore shows that decryption happened before the handover, and
// the reply shows that the way back is encrypted again.
TEST_F(LessonServiceTls, UpgradeRequestsReachTheHandlerDecrypted) {
  QByteArray received;
  // Holds the sockets beyond the handler's return; a socket destroyed at the end of the handler
  // would close the connection before anything was read.
  std::vector<std::unique_ptr<QTcpSocket>> adopted;
  service.setWebSocketUpgradeHandler([&](qintptr descriptor) {
    auto socket = std::make_unique<QTcpSocket>();
    ASSERT_TRUE(socket->setSocketDescriptor(descriptor));
    QTcpSocket* raw = socket.get();
    QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &received] {
      received += raw->readAll();
      // The head may arrive in several pieces, so the reply waits until the blank line that ends
      // it has been collected.
      if (!received.contains("\r\n\r\n")) return;
      raw->write("HTTP/1.1 418 Teapot\r\nContent-Length: 0\r\n\r\n");
      raw->disconnectFromHost();
    });
    adopted.push_back(std::move(socket));
  });

  QSslSocket client;
  client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.port());
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return client.isEncrypted(); }));
  const QByteArray head =
      "GET /ws/chat/?ct=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\n\r\n";
  client.write(head);
  QByteArray reply;
  ASSERT_TRUE(solvane::testing::waitUntil([&] {
    reply += client.readAll();
    return reply.contains("\r\n\r\n");
  }));
  EXPECT_TRUE(reply.startsWith("HTTP/1.1 418")) << reply.toStdString();
  EXPECT_EQ(received, head);
}

// One drop is armed per round. If the client repeated a dropped request, the repeat would find no
// drop left, succeed and be recorded. Five errors, a drop count of 5 and no recorded request
// together rule that out.
TEST_F(LessonServiceTls, ADroppedRequestIsNeverSentAgain) {
  const QString token = seededToken();
  api->setAuthorizationHeader([token] { return std::optional<QString>("Token " + token); });
  service.clearRequests();
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    service.dropNextRequests(lesson::ConnectionRouter::RequestDrop::afterHead, 1);
    auto user = await(api->getAuthUser());
    ASSERT_TRUE(user.isError());
    // The error must not be an ApiFailure, the type the other tests see when the service has
    // answered with an error status; here no answer came.
    EXPECT_FALSE(user.errorAs<ApiFailure>()) << user.toString();
  }
  EXPECT_EQ(service.droppedRequestCount(), kRounds);
  EXPECT_TRUE(requestsTo("/api/user/").empty());
}

TEST_F(LessonServiceTls, AnUntrustedCertificateIsATransportFailure) {
  // Goes back to the configuration without the throwaway authority after the service has started,
  // so the service keeps its certificate and only the client's trust changes.
  QSslConfiguration::setDefaultConfiguration(previous);
  auto user = await(api->getAuthUser());
  ASSERT_TRUE(user.isError());
  EXPECT_FALSE(user.errorAs<ApiFailure>()) << user.toString();
}

}  // namespace
}  // namespace solvane::app

namespace solvane::app {
namespace {

struct UpgradeHeadCase {
  const char* name;
  const char* head;
  bool upgrade;
};

class UpgradeHead : public ::testing::TestWithParam<UpgradeHeadCase> {};

TEST_P(UpgradeHead, IsRecognised) {
  EXPECT_EQ(lesson::ConnectionRouter::isWebSocketUpgrade(GetParam().head), GetParam().upgrade);
}

// Header name and protocol are matched without regard to case, and the protocol may stand anywhere
// in a comma-separated list. Matching stops at the blank line, so the same words in a body do not
// turn a request into an upgrade.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpgradeHead,
    ::testing::Values(
        UpgradeHeadCase{"WebSocket", "GET /ws/chat/ HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", true},
        UpgradeHeadCase{"AnyCaseAndList", "GET / HTTP/1.1\r\nupgrade:  h2c, WebSocket\r\n\r\n",
                        true},
        UpgradeHeadCase{"OtherProtocol", "GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n", false},
        UpgradeHeadCase{"InTheBodyOnly", "POST / HTTP/1.1\r\nA: b\r\n\r\nUpgrade: websocket\r\n",
                        false},
        UpgradeHeadCase{"PlainRequest", "GET /api/user/ HTTP/1.1\r\nHost: x\r\n\r\n", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The handler works on the bare descriptor, so whatever the router had consumed would be missing
// from its first read. Getting the complete head shows that the connection is handed over with its
// input untouched.
TEST(LessonServiceUpgrade, HandsUpgradeRequestsUnreadToTheHandler) {
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  QByteArray received;
  service.setWebSocketUpgradeHandler([&](qintptr descriptor) {
    char buffer[4096];
    // A single read is enough because the router calls the handler only once the whole head is
    // waiting, and this head is far smaller than the buffer.
    const ssize_t size = ::recv(static_cast<int>(descriptor), buffer, sizeof buffer, 0);
    if (size > 0) received = QByteArray(buffer, size);
    // The handler owns the descriptor and must close it. The length sent leaves out the array's
    // terminating zero, and MSG_NOSIGNAL turns a write to a vanished client into an error instead
    // of a signal that would end the test process.
    const char answer[] = "HTTP/1.1 418 Teapot\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(static_cast<int>(descriptor), answer, sizeof answer - 1, MSG_NOSIGNAL);
    ::close(static_cast<int>(descriptor));
  });
  lesson::ListenOptions options;
  options.port = 0;
  const auto port = service.listen(options);
  ASSERT_TRUE(port.has_value());

  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, *port);
  ASSERT_TRUE(solvane::testing::waitUntil(
      [&] { return client.state() == QAbstractSocket::ConnectedState; }));
  // The head arrives in two pieces; the router waits for all of it.
  const QByteArray head =
      "GET /ws/chat/?ct=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\n\r\n";
  // The first 20 bytes end just after "ct=abc", in the middle of the request line. Flushing and
  // running the event loop before the rest is written gives the router a chance to see the
  // incomplete head.
  client.write(head.left(20));
  client.flush();
  solvane::testing::drainEvents();
  client.write(head.mid(20));
  QByteArray reply;
  ASSERT_TRUE(solvane::testing::waitUntil([&] {
    reply += client.readAll();
    return reply.contains("\r\n\r\n");
  }));
  EXPECT_TRUE(reply.startsWith("HTTP/1.1 418")) << reply.toStdString();
  EXPECT_EQ(received, head);
  EXPECT_TRUE(service.requests().empty()) << "the REST side never saw it";
}

struct ListenAddressCase {
  const char* name;
  QHostAddress address;
  const char* host;  // as the base address names it
};

class LessonServiceBaseAddress : public ::testing::TestWithParam<ListenAddressCase> {};

// Checks the text of the base address and then signs in through it, so an address that looks right
// but cannot be reached fails too.
TEST_P(LessonServiceBaseAddress, NamesWhereTheServiceListens) {
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  lesson::ListenOptions options;
  options.address = GetParam().address;
  options.port = 0;
  const auto port = service.listen(options);
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(service.baseAddress().toStdString(),
            "http://" + std::string(GetParam().host) + ":" + std::to_string(*port));

  ApiClient api("/api", QUrl(service.baseAddress()));
  auto user = await(api.login(LoginCredentials::password(
      kPhone, QString::fromLatin1(lesson::AccountDirectory::kSeededPassword))));
  EXPECT_TRUE(user.isOk()) << user.toString();
}

// An IPv6 host needs brackets in a URL to keep its colons apart from the port. Listening on every
// address is no destination a client could be given, so the base address names the loopback
// instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, LessonServiceBaseAddress,
    ::testing::Values(
        ListenAddressCase{"Loopback", QHostAddress(QHostAddress::LocalHost), "127.0.0.1"},
        ListenAddressCase{"LoopbackIPv6", QHostAddress(QHostAddress::LocalHostIPv6), "[::1]"},
        ListenAddressCase{"EveryAddress", QHostAddress(QHostAddress::Any), "127.0.0.1"}),
    [](const auto& row) { return std::string(row.param.name); });

// The router only peeks at a waiting connection, so it cannot see the client hang up; once the
// head has had its time, the HTTP server takes the connection, reads to its end and closes it.
TEST(LessonServiceRouter, AHeadCutShortIsPassedOnOnceItsTimeIsUp) {
  QHttpServer http;
  auto* router = new lesson::ConnectionRouter;
  // A short limit keeps the test quick; the wait at the end allows 10 s, well beyond it, for the
  // close to arrive.
  router->setHeadTimeout(std::chrono::milliseconds(100));
  ASSERT_TRUE(router->listen(QHostAddress::LocalHost, 0));
  http.bind(router);  // the HTTP server owns it from here

  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, router->serverPort());
  ASSERT_TRUE(solvane::testing::waitUntil(
      [&] { return client.state() == QAbstractSocket::ConnectedState; }));
  // The blank line that would finish the head is left out, so the router cannot classify the
  // request by its content and has to run into the time limit.
  client.write("GET /api/user/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  ASSERT_TRUE(client.waitForBytesWritten(5000));
  // Closes only the sending direction, so the client can still receive and notice the service
  // closing its side. The bytes must have left Qt's buffer first, because this call goes past Qt
  // to the descriptor.
  ASSERT_EQ(::shutdown(static_cast<int>(client.socketDescriptor()), SHUT_WR), 0);

  EXPECT_TRUE(solvane::testing::waitUntil(
      [&] {
        client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
      },
      std::chrono::seconds(10)))
      << "the connection was never closed";
}

}  // namespace
}  // namespace solvane::app
