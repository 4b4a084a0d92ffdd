/*
 * Tests the ApiClient over loopback connections: the bytes it sends, the kind of error it reports,
 * and its limits on time, size, nesting and redirects. The fixture tests talk to a LessonService
 * and then inspect the requests it recorded; later tests use canned or hand-written servers to
 * control the answer itself. The error tests keep two kinds apart: an ApiFailure stands for an
 * answer with a failing status, while a lost connection, a timeout or an unusable success body
 * must give an error that is no ApiFailure. The servers share the test's thread, and `await` keeps
 * the event loop running so that they can answer.
 */
#include "account_test_support.h"
#include "canned_http_server.h"

#include "app/account/api_failure.h"
#include "app/account/chat_check_result.h"
#include "app/account/diagnostics_uploader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using testing::await;
using testing::CannedHttpServer;

const QString kPhone = QString::fromLatin1(lesson::AccountDirectory::kSeededPhone);
const QString kPassword = QString::fromLatin1(lesson::AccountDirectory::kSeededPassword);

// Counts instead of looking one value up, so that a header sent twice is noticed. Header names are
// compared without regard to case, as HTTP treats them.
int countHeaders(const lesson::ServiceRequest& request, QByteArrayView name) {
  int count = 0;
  for (const auto& header : request.headers) {
    if (QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0) ++count;
  }
  return count;
}

class ApiClientTest : public testing::ServiceFixture {
 protected:
  // Signs the seeded pupil in and lets the client send that token from then on. `currentToken`
  // keeps the bare token, without the "Token " prefix, for comparing headers.
  void signIn() {
    const QString token = seededToken();
    api->setAuthorizationHeader([token] { return std::optional<QString>("Token " + token); });
    // Drops the record of the login itself, so the requests a test finds afterwards are its own.
    service.clearRequests();
    currentToken = token;
  }
  QString currentToken;
};

TEST_F(ApiClientTest, LoginSendsJsonWithoutAuthorizationEvenWhenSignedIn) {
  // A header is on offer before the login, so its absence below shows that login leaves it out and
  // not merely that there was none.
  api->setAuthorizationHeader([] { return std::optional<QString>("Token held"); });
  auto user = await(api->login(LoginCredentials::password(kPhone, kPassword)));
  ASSERT_TRUE(user.isOk()) << user.toString();
  EXPECT_EQ(user.value().id, lesson::AccountDirectory::kSeededId);
  EXPECT_EQ(user.value().name, QStringLiteral("小明"));
  EXPECT_TRUE(service.isValidToken(user.value().token));

  const auto requests = requestsTo("/api/auth/login/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(countHeaders(requests[0], "authorization"), 0);
  // Compared byte for byte: the order of the keys counts, and the phone and password written here
  // must stay equal to the seeded constants.
  EXPECT_EQ(requests[0].body,
            R"({"phone":"13800000001","password":"solvane2024","type":"password"})");
}

TEST_F(ApiClientTest, AFailedLoginCarriesTheServiceDetail) {
  auto user = await(api->login(LoginCredentials::password(kPhone, "wrong-password")));
  auto failure = user.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << user.toString();
  EXPECT_EQ(failure->status(), 400);
  EXPECT_EQ(failure->detail()->code, QStringLiteral("invalid_credentials"));
  // The two texts differ in origin: the user message is the detail sent by the service, while
  // `message()` names the call that failed.
  EXPECT_EQ(failure->userMessage(), QStringLiteral("手机号或密码错误"));
  EXPECT_EQ(failure->message(), "Login failed");
}

// Walks the whole code login: the client asks for a code, the service prints it on its console,
// and the client signs in with it.
TEST_F(ApiClientTest, SmsCodeFlowSignsInWithTheCodeFromTheConsole) {
  const QString phone = QStringLiteral("13912345678");
  VoidResult sent = await(api->sendSmsCode(phone));
  ASSERT_TRUE(sent.isOk()) << sent.toString();  // the service answers 204
  const auto requests = requestsTo("/api/auth/otc/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"phone":"13912345678"})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json; charset=utf-8");

  const QString code = *service.lastSmsCode(phone);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), "SMS code for 13912345678: " + code);
  auto user = await(api->login(LoginCredentials::phone(phone, code)));
  ASSERT_TRUE(user.isOk()) << user.toString();
  EXPECT_EQ(user.value().phone, phone);
  // This test has not signed in through the fixture, so index 0 is the login made just above. The
  // code differs from run to run and is spliced into the expected body.
  EXPECT_EQ(
      requestsTo("/api/auth/login/")[0].body,
      QByteArray(R"({"phone":"13912345678","code":")") + code.toLatin1() + R"(","type":"phone"})");
}

TEST_F(ApiClientTest, GetAuthUserUsesTheCallbackOrExactlyOneExplicitToken) {
  signIn();
  auto mine = await(api->getAuthUser());
  ASSERT_TRUE(mine.isOk()) << mine.toString();
  EXPECT_EQ(requestsTo("/api/user/").back().header("authorization"),
            "Token " + currentToken.toLatin1());

  auto other = await(api->getAuthUser(QStringLiteral("other-token")));
  const auto last = requestsTo("/api/user/").back();
  // The callback from signIn is still set, so an explicit token has to replace its header, not
  // join it: a count of 2 would mean that both were sent.
  EXPECT_EQ(countHeaders(last, "authorization"), 1);
  EXPECT_EQ(last.header("authorization"), "Token other-token");
  auto failure = other.errorAs<ApiFailure>();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status(), 401);
  EXPECT_EQ(failure->message(), "GetAuthUser failed");
}

TEST_F(ApiClientTest, AReplacedSessionIsRefusedWith403) {
  signIn();
  const QString first = currentToken;
  // The new token is ignored on purpose; the call matters for its effect on the service, which
  // then refuses the first token with 403. A token it does not know gets 401, as the test above
  // shows.
  seededToken();  // a second sign-in replaces the first session
  auto user = await(api->getAuthUser(first));
  auto failure = user.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << user.toString();
  EXPECT_EQ(failure->status(), 403);
}

TEST_F(ApiClientTest, DeleteAccountSucceedsAndTheTokenStopsWorking) {
  signIn();
  VoidResult deleted = await(api->deleteAccount());
  ASSERT_TRUE(deleted.isOk()) << deleted.toString();
  EXPECT_EQ(requestsTo("/api/user/").back().method, "DELETE");
  // The callback still supplies the old token, so the 401 comes from the service having dropped it
  // and not from a client that forgot to send it.
  auto user = await(api->getAuthUser());
  ASSERT_TRUE(user.errorAs<ApiFailure>());
  EXPECT_EQ(user.errorAs<ApiFailure>()->status(), 401);
}

TEST_F(ApiClientTest, ChatCheckAnswersTheLessonAndAConnectionToken) {
  signIn();
  auto check = await(api->getChatCheck());
  ASSERT_TRUE(check.isOk()) << check.toString();
  EXPECT_TRUE(service.isValidConnectionToken(check.value().connectionToken));
  EXPECT_EQ(check.value().subject, LessonSubject::math);
  EXPECT_EQ(check.value().scheduleId, 501);
  EXPECT_TRUE(check.value().lessonStartAt.has_value());
  EXPECT_LT(*check.value().lessonStartAt, *check.value().lessonEndAt);
  EXPECT_EQ(requestsTo("/api/ws/chat/check/").back().header("authorization"),
            "Token " + currentToken.toLatin1());
  // The counterpart to the check above: it shows that the service can also say no, so accepting
  // the client's token means something.
  EXPECT_FALSE(service.isValidConnectionToken(QStringLiteral("made-up")));
}

TEST_F(ApiClientTest, ChatCheckWithoutALessonIsA400WithItsCode) {
  // Signing in with a code under a number other than the seeded one gives an account without a
  // lesson; the seeded pupil has one, as the test above relies on.
  const QString phone = QStringLiteral("13700000000");
  ASSERT_TRUE(await(api->sendSmsCode(phone)));
  auto user = await(api->login(LoginCredentials::phone(phone, *service.lastSmsCode(phone))));
  ASSERT_TRUE(user.isOk());
  const QString token = user.value().token;
  api->setAuthorizationHeader([token] { return std::optional<QString>("Token " + token); });
  auto check = await(api->getChatCheck());
  auto failure = check.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << check.toString();
  EXPECT_EQ(failure->status(), 400);
  EXPECT_EQ(failure->detail()->code, QStringLiteral("NO_SCHEDULE"));
}

TEST_F(ApiClientTest, DiagnosticsUploadGoesToThePresignedAddressAsGiven) {
  signIn();
  auto presign = await(api->presignDiagnosticUpload());
  ASSERT_TRUE(presign.isOk()) << presign.toString();
  const auto presignRequest = requestsTo("/api/diagnostics/files/").back();
  // The presign request is a form, not JSON, so the slash in "application/json" arrives
  // percent-encoded as %2F.
  EXPECT_EQ(presignRequest.body, "contentType=application%2Fjson");
  EXPECT_EQ(presignRequest.header("content-type"),
            "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(presign.value().method, QStringLiteral("PUT"));

  // The text has characters outside ASCII, so the comparison with `toUtf8()` below also proves the
  // encoding of the upload.
  const QString snapshot = QStringLiteral(R"({"elements":[],"名":"板"})");
  VoidResult put = await(api->putObject(snapshot, presign.value().url));
  ASSERT_TRUE(put.isOk()) << put.toString();
  EXPECT_EQ(service.state().uploads.at(presign.value().objectKey), snapshot.toUtf8());

  const auto uploads = requestsTo("/uploads/" + presign.value().objectKey);
  ASSERT_EQ(uploads.size(), 1u);
  const QUrl given(presign.value().url);
  // Without scheme and authority, the given address is just its path and query, which is what a
  // request line carries. Comparing the encoded bytes catches any re-encoding that would alter the
  // signed address.
  EXPECT_EQ(uploads[0].target, given.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
  // The client is signed in at this point, yet the session token must not travel with the upload.
  EXPECT_EQ(countHeaders(uploads[0], "authorization"), 0);
  EXPECT_EQ(uploads[0].header("content-type"), "application/json");
}

TEST_F(ApiClientTest, TheDiagnosticsUploaderAnswersTheStoredKeyOrTheFailureOfEitherStep) {
  DiagnosticsUploader uploader(*api);
  // No authorization callback is set yet, so the presign step fails. The single recorded request
  // below shows that the uploader did try it, and once only.
  const Result<QString> signedOut = await(uploader.upload(QStringLiteral("{}")));
  ASSERT_TRUE(signedOut.isError());
  EXPECT_NE(signedOut.errorAs<ApiFailure>(), nullptr);
  EXPECT_TRUE(requestsTo("/api/diagnostics/files/").size() == 1u);

  signIn();
  const Result<QString> key = await(uploader.upload(QStringLiteral("{\"a\":1}")));
  // On success the uploader answers the object key, under which the service must hold exactly the
  // text that was given.
  ASSERT_TRUE(key.isOk()) << key.toString();
  EXPECT_EQ(service.state().uploads.at(key.value()), "{\"a\":1}");
  const auto puts = requestsTo("/uploads/" + key.value());
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(countHeaders(puts[0], "authorization"), 0);
}

TEST_F(ApiClientTest, AnUploadWithAForgedSignatureFailsAndIsLogged) {
  signIn();
  auto presign = await(api->presignDiagnosticUpload());
  ASSERT_TRUE(presign.isOk());
  // Created after the presign call, so the captured text starts with the upload.
  testing::LogCapture log;
  // Putting 00 in front of the signature's value spoils it and leaves the rest of the address as
  // issued, so the refusal is about the signature.
  const QString forged = QString(presign.value().url).replace("signature=", "signature=00");
  VoidResult put = await(api->putObject(QStringLiteral("{}"), forged));
  auto failure = put.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << put.toString();
  EXPECT_EQ(failure->status(), 403);
  EXPECT_EQ(failure->message(), "PutObject failed");
  EXPECT_NE(log.text().find("signature_invalid"), std::string::npos) << log.text();
}

// One upload address that must be turned down. `base` is the client's own address and takes part
// in the decision: a plain http target is refused here because the base is https.
struct RefusedUploadCase {
  const char* name;
  const char* base;
  const char* url;
};

class PutObjectRefuses : public ::testing::TestWithParam<RefusedUploadCase> {};

// Uses a real file as the target of the file address, so a client that followed it would leave a
// visible trace.
TEST_P(PutObjectRefuses, BeforeAnyIo) {
  QTemporaryDir dir;
  const QString victim = dir.path() + "/victim.txt";
  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep me");
  file.close();
  testing::ClientCounter counter;
  ApiClient api("/api", QUrl(GetParam().base), counter.factory());

  QString url = QString::fromLatin1(GetParam().url);
  url.replace("VICTIM", victim);
  VoidResult put = await(api.putObject(QStringLiteral("{}"), url));
  EXPECT_TRUE(put.isError());
  // No network client was even made, so the refusal came from looking at the address and not from
  // a failed transfer.
  EXPECT_EQ(*counter.created, 0);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep me");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PutObjectRefuses,
    ::testing::Values(RefusedUploadCase{"LocalFile", "https://example.invalid", "file://VICTIM"},
                      RefusedUploadCase{"PlainHttpUnderHttps", "https://example.invalid",
                                        "http://127.0.0.1:1/x"},
                      RefusedUploadCase{"OtherScheme", "http://127.0.0.1:1", "ftp://127.0.0.1/x"},
                      RefusedUploadCase{"NotAnAddress", "http://127.0.0.1:1", "::::"}),
    [](const auto& row) { return std::string(row.param.name); });

// The service reads a request and drops the connection without answering. The call fails as a
// transport failure and the request reached the service once: nothing sends it again (a second
// login code, a restore that should have failed).
struct DropCase {
  const char* name;
  // Where the service hangs up: once it has read the head of the request, or once it has read the
  // body too.
  lesson::ConnectionRouter::RequestDrop point;
  bool post;  // the login-code call; otherwise GET /user/
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

// ApiClientTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DroppedRequest : public ApiClientTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedRequest, FailsAndIsNeverSentAgain) {
  const DropCase& c = GetParam();
  signIn();
  constexpr int kRounds = 5;
  const QString phone = QStringLiteral("13912345670");
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Just one request is dropped in each round. A silent second attempt would therefore get
    // through, and the call would succeed instead of failing.
    service.dropNextRequests(c.point, 1);
    const int droppedBefore = service.droppedRequestCount();
    if (c.post) {
      const VoidResult sent = await(api->sendSmsCode(phone));
      ASSERT_TRUE(sent.isError());
      EXPECT_FALSE(sent.errorAs<ApiFailure>()) << sent.toString();
    } else {
      const auto user = await(api->getAuthUser());
      ASSERT_TRUE(user.isError());
      EXPECT_FALSE(user.errorAs<ApiFailure>()) << user.toString();
    }
    EXPECT_EQ(service.droppedRequestCount(), droppedBefore + 1);
  }
  // Dropped requests are counted apart and do not appear in this list, so an entry here would be a
  // repeat that was served. signIn cleared the list before the rounds began.
  EXPECT_TRUE(requestsTo(c.post ? "/api/auth/otc/" : "/api/user/").empty());
  // A code would exist for this number only if one of the dropped requests had been carried out
  // after all.
  EXPECT_FALSE(service.lastSmsCode(phone).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedRequest,
    ::testing::Values(
        DropCase{"SmsCodeAfterHead", lesson::ConnectionRouter::RequestDrop::afterHead, true},
        DropCase{"SmsCodeAfterBody", lesson::ConnectionRouter::RequestDrop::afterBody, true},
        DropCase{"UserAfterHead", lesson::ConnectionRouter::RequestDrop::afterHead, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ApiClientTest, EveryCallReleasesItsOwnClient) {
  signIn();
  // Signing in has already used clients of its own, so the count is taken as a difference.
  const int before = *counter.created;
  ASSERT_TRUE(await(api->getAuthUser()));
  ASSERT_TRUE(await(api->getAuthUser(QStringLiteral("bad"))).isError());
  EXPECT_EQ(*counter.created, before + 2);
  // Both the successful and the refused call must let go of their client. The event loop is given
  // time for this instead of reading the count at once.
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return *counter.alive == 0; }));
}

TEST(ApiClientTransport, ANoAnswerIsATransportFailureNotAnApiFailure) {
  // Port 0 lets the system pick a free port. Closing the server again leaves an address where a
  // connection is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();  // nothing listens there now
  testing::ClientCounter counter;
  ApiClient api("/api", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), counter.factory());
  auto user = await(api.getAuthUser());
  ASSERT_TRUE(user.isError());
  EXPECT_FALSE(user.errorAs<ApiFailure>());
  EXPECT_TRUE(user.errorAs<HttpClientException>()) << user.toString();
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return *counter.alive == 0; }));
}

TEST(ApiClientTransport, AServiceThatGoesSilentTimesOutAsATransportFailure) {
  QTcpServer silent;  // accepts connections and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  ApiClient api("/api", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
  // Far below the 60 seconds that `await` allows, so the client's own timeout ends the call.
  api.setInactivityTimeout(std::chrono::milliseconds(200));
  auto user = await(api.getAuthUser());
  ASSERT_TRUE(user.isError());
  EXPECT_FALSE(user.errorAs<ApiFailure>());
  EXPECT_EQ(user.error()->toString(), "HttpClientException: Connection timed out");
}

// One fixed answer and the error it must lead to. The body is held as bytes because some cases are
// deliberately not UTF-8.
struct CannedCase {
  const char* name;
  int status;
  const char* contentType;
  QByteArray body;
  // Expected outcome of getAuthUser: the ApiFailure's user text, or empty for another error.
  const char* userMessage;
};

class CannedAnswer : public ::testing::TestWithParam<CannedCase> {};

TEST_P(CannedAnswer, GivesTheRightKindOfError) {
  const CannedCase& c = GetParam();
  CannedHttpServer server(CannedHttpServer::answer(c.status, c.contentType, c.body));
  ApiClient api("/api", QUrl(server.base()));
  auto user = await(api.getAuthUser());
  ASSERT_TRUE(user.isError());
  auto failure = user.errorAs<ApiFailure>();
  // An empty expectation marks a success status with an unusable body: the call must fail, but not
  // as an ApiFailure.
  if (QByteArray(c.userMessage).isEmpty()) {
    EXPECT_FALSE(failure) << user.toString();
    return;
  }
  ASSERT_TRUE(failure) << user.toString();
  EXPECT_EQ(failure->status(), c.status);
  EXPECT_EQ(failure->userMessage().toStdString(), c.userMessage);
}

// With no usable detail the text falls back to the status and the call, as in "[400] GetAuthUser
// failed", or to "Error: " and the code. A field of the wrong type is passed over: the number 3 as
// code does not cost the detail beside it. Byte E9 is é in Latin-1 and must come out as C3 A9 in
// UTF-8. The statuses also mark the border: 299 still counts as success, 300 already as failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, CannedAnswer,
    ::testing::Values(
        CannedCase{"EmptyBody", 400, "application/json", "", "[400] GetAuthUser failed"},
        CannedCase{"HtmlBody", 502, "text/html", "<html>bad gateway</html>",
                   "[502] GetAuthUser failed"},
        CannedCase{"JsonArray", 400, "application/json", "[1]", "[400] GetAuthUser failed"},
        CannedCase{"JsonString", 401, "application/json", R"("denied")",
                   "[401] GetAuthUser failed"},
        CannedCase{"MistypedFieldsKeepTheStatus", 403, "application/json",
                   R"({"code":3,"detail":"拒绝"})", "拒绝"},
        CannedCase{"JsonWithoutCharsetIsUtf8", 400, "application/json",
                   QByteArray(R"({"detail":"验证码错误"})"), "验证码错误"},
        CannedCase{"OtherTypesWithoutCharsetAreLatin1", 400, "text/plain",
                   QByteArray("{\"detail\":\"caf\xe9\"}"), "caf\xc3\xa9"},
        CannedCase{"NamedCharsetWins", 400, "application/json; charset=iso-8859-1",
                   QByteArray("{\"detail\":\"caf\xe9\"}"), "caf\xc3\xa9"},
        CannedCase{"ProxyAuthenticationStatusIsAnApiFailure", 407, "application/json",
                   R"({"code":"proxy"})", "Error: proxy"},
        CannedCase{"ThreeHundredIsAFailure", 300, "application/json", "",
                   "[300] GetAuthUser failed"},
        CannedCase{"SuccessBodyNotJson", 200, "application/json", "not json", ""},
        CannedCase{"SuccessBodyNotAnObject", 200, "application/json", "[]", ""},
        CannedCase{"SuccessBodyMissingKeys", 299, "application/json", R"({"id":1})", ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct OversizedCase {
  const char* name;
  QByteArray lengthHeader;  // empty: the body runs until the connection ends
  qint64 bodySize;          // what the server sends; it keeps the connection open afterwards
};

class OversizedAnswer : public ::testing::TestWithParam<OversizedCase> {};

// The server never closes the connection, so the client itself has to stop reading.
TEST_P(OversizedAnswer, IsCutOffAsATransportFailure) {
  const OversizedCase& c = GetParam();
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QList<QTcpSocket*> open;
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      open.append(socket);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        // Without a Content-Length the body runs until the connection closes, so the client cannot
        // know the size beforehand and has to count what arrives.
        head += c.lengthHeader.isEmpty() ? QByteArray("Connection: close\r\n")
                                         : "Content-Length: " + c.lengthHeader + "\r\n";
        socket->write(head + "\r\n");
        socket->write(QByteArray(c.bodySize, ' '));
      });
    }
  });
  ApiClient api("/api", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
  api.setInactivityTimeout(std::chrono::seconds(5));

  auto user = await(api.getAuthUser());
  ASSERT_TRUE(user.isError());
  EXPECT_FALSE(user.errorAs<ApiFailure>());
  // The exact text matters: a client without a size limit would wait on the open connection and
  // fail with a timeout message instead.
  EXPECT_EQ(user.error()->toString(), "HttpClientException: Answer too large");
}

// The first case announces 1073741824 bytes (1 GiB) but sends only 65536, so the length alone must
// be enough to refuse it. The second announces nothing and sends 1 MiB more than `kMaxAnswerSize`.
INSTANTIATE_TEST_SUITE_P(
    Cases, OversizedAnswer,
    ::testing::Values(OversizedCase{"AnnouncedByItsLength", "1073741824", 64 * 1024},
                      OversizedCase{
                          "GrowingWithoutALength", {}, ApiClient::kMaxAnswerSize + 1024 * 1024}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ApiClientRedirects, AnAuthenticatedCallNeverFollowsToAnotherOrigin) {
  // Started first because its address goes into the Location header of the other server.
  CannedHttpServer elsewhere(CannedHttpServer::answer(200, "application/json", "{}"));
  CannedHttpServer origin(CannedHttpServer::answer(
      302, "", "", "Location: " + elsewhere.base().toLatin1() + "/steal\r\n"));
  ApiClient api("/api", QUrl(origin.base()));
  api.setAuthorizationHeader([] { return std::optional<QString>("Token secret"); });
  auto user = await(api.getAuthUser());
  EXPECT_TRUE(user.isError());
  ASSERT_EQ(origin.requests().size(), 1);
  // Shows that the token really was in use, so the silence at the other server is not due to a
  // call without credentials.
  EXPECT_TRUE(origin.requests()[0].contains("authorization: Token secret"));
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(ApiClientRedirects, ALoginNeverTakesItsPasswordToAnotherOrigin) {
  CannedHttpServer elsewhere(CannedHttpServer::answer(200, "application/json", "{}"));
  // Status 307 asks for the same method and body to be repeated at the new address, so following
  // it would hand over the password.
  CannedHttpServer origin(CannedHttpServer::answer(
      307, "", "", "Location: " + elsewhere.base().toLatin1() + "/steal\r\n"));
  ApiClient api("/api", QUrl(origin.base()));
  auto user = await(api.login(LoginCredentials::password("13800000001", "solvane2024")));
  EXPECT_TRUE(user.isError());
  ASSERT_EQ(origin.requests().size(), 1);
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(ApiClientRedirects, APresignedUploadNeverTakesItsBodyToAnotherOrigin) {
  CannedHttpServer elsewhere(CannedHttpServer::answer(200, "", ""));
  CannedHttpServer origin(CannedHttpServer::answer(
      307, "", "", "Location: " + elsewhere.base().toLatin1() + "/steal\r\n"));
  ApiClient api("/api", QUrl(origin.base()));
  // The address lies on the origin server and uses the same scheme as the base, so the upload is
  // really sent and the redirect is what ends it.
  auto put = await(api.putObject(QStringLiteral(R"({"board":1})"),
                                 origin.base() + QStringLiteral("/uploads/a?signature=1")));
  EXPECT_TRUE(put.isError());
  ASSERT_EQ(origin.requests().size(), 1);
  EXPECT_TRUE(origin.requests()[0].startsWith("PUT /uploads/a?signature=1 "));
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// An answer that trickles in a byte at a time never trips the inactivity timeout; the call
// still ends at its deadline.
TEST(ApiClientTransport, AnAnswerThatTricklesEndsAtTheCallDeadline) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      // The timer is a child of the socket and is destroyed with it, so it cannot write to a
      // socket that is gone.
      auto* drip = new QTimer(socket);
      QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drip] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
        // One byte every 20 ms stays far below the 2 second inactivity limit, while the promised
        // 100000 bytes would take about 2000 seconds. Only the 500 ms deadline can end the call in
        // time.
        drip->start(20);
      });
    }
  });
  ApiClient api("/api", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
  api.setInactivityTimeout(std::chrono::seconds(2));
  api.setCallDeadline(std::chrono::milliseconds(500));
  auto user = await(api.getAuthUser(), std::chrono::seconds(20));
  ASSERT_TRUE(user.isError());
  EXPECT_FALSE(user.errorAs<ApiFailure>());
  EXPECT_EQ(user.error()->toString(), "HttpClientException: No complete answer within 500 ms");
}

// A wait the client sets itself never ends a call early: the inactivity timeout of a service
// that goes silent, and the deadline of an answer that trickles in. (Ordinary timers may fire up
// to 5 % early; several runs make an early one likely to show.)
TEST(ApiClientTransport, NoTimeoutEndsACallBeforeItsTime) {
  struct Case {
    const char* name;
    bool trickles;
    std::chrono::milliseconds inactivity;
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds due;
  };
  using std::chrono::milliseconds;
  // In each case one limit is 600 ms and the other is far away (20000 or 5000 ms), so it is clear
  // which of the two ended the call. `due` repeats the limit that is expected to act.
  const std::vector<Case> cases = {
      {"inactivity", false, milliseconds(600), milliseconds(20000), milliseconds(600)},
      {"call deadline", true, milliseconds(5000), milliseconds(600), milliseconds(600)},
  };
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  bool trickles = false;
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      if (!trickles) continue;  // silent: accepted and never answered
      auto* drip = new QTimer(socket);
      QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drip] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
        drip->start(20);
      });
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The connection handler captures this flag by reference, so it must be set before the case
    // makes its first call.
    trickles = c.trickles;
    ApiClient api("/api", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
    api.setInactivityTimeout(c.inactivity);
    api.setCallDeadline(c.deadline);
    for (int run = 0; run < 3; ++run) {
      // Started before the call, so the measured time covers the client's whole wait and cannot
      // come out shorter than it.
      QElapsedTimer elapsed;
      elapsed.start();
      auto user = await(api.getAuthUser(), std::chrono::seconds(20));
      ASSERT_TRUE(user.isError());
      // Only the lower bound is checked: a timer firing 5 % early would end the call at about 570
      // ms and fail here, whereas a slow machine does no harm.
      EXPECT_GE(elapsed.elapsed(), c.due.count()) << user.toString();
    }
  }
}

// Answers are read in one linear pass with the nesting limited: a broken service or proxy can
// neither exhaust memory with brackets nor freeze the app with a flood of keys.
TEST(ApiClientAnswers, DeepNestingIsRefusedInSuccessAndErrorBodies) {
  // 200000 arrays, each inside the one before: valid JSON in just 400000 bytes, so its depth and
  // not its size is what must be refused.
  const QByteArray nested = QByteArray(200000, '[') + QByteArray(200000, ']');
  {
    CannedHttpServer server(CannedHttpServer::answer(200, "application/json", nested));
    ApiClient api("/api", QUrl(server.base()));
    auto user = await(api.getAuthUser());
    ASSERT_TRUE(user.isError());
    // `rfind` with position 0 matches only at the start, so this is a test for the prefix.
    EXPECT_EQ(user.error()->toString().rfind("FormatException", 0), 0u) << user.toString();
  }
  {
    CannedHttpServer server(CannedHttpServer::answer(400, "application/json", nested));
    ApiClient api("/api", QUrl(server.base()));
    auto user = await(api.getAuthUser());
    auto failure = user.errorAs<ApiFailure>();
    ASSERT_TRUE(failure) << user.toString();
    // For a failing status the unreadable body costs only the detail: the call is still an
    // ApiFailure with its status, and the user message falls back to the general text.
    EXPECT_FALSE(failure->detail().has_value());
    EXPECT_EQ(failure->userMessage(), QStringLiteral("[400] GetAuthUser failed"));
  }
}

TEST(ApiClientAnswers, AnErrorBodyWithManyKeysIsReadWhole) {
  QByteArray body = "{";
  for (int i = 0; i < 90000; ++i) body += "\"k" + QByteArray::number(i) + "\":0,";
  // The two fields that count come after 90000 others (k0 to k89999), so a reader that gave up
  // partway would lose them. The 20 second bound on `await` below turns a reader that is far too
  // slow into a failure.
  body += R"("code":"busy","detail":"稍后再试"})";
  CannedHttpServer server(CannedHttpServer::answer(503, "application/json", body));
  ApiClient api("/api", QUrl(server.base()));
  auto user = await(api.getAuthUser(), std::chrono::seconds(20));
  auto failure = user.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << user.toString();
  EXPECT_EQ(failure->detail()->code, QStringLiteral("busy"));
  EXPECT_EQ(failure->userMessage(), QStringLiteral("稍后再试"));
}

TEST(ApiClientStatus, AnySuccessStatusWithoutAValueIsOk) {
  // Both calls return no value, so an empty body without a content type must do for any of these
  // statuses, not just for 204.
  for (int status : {200, 202, 204, 299}) {
    CannedHttpServer server(CannedHttpServer::answer(status, "", ""));
    ApiClient api("/api", QUrl(server.base()));
    EXPECT_TRUE(await(api.deleteAccount()).isOk()) << status;
    EXPECT_TRUE(await(api.sendSmsCode("13800000001")).isOk()) << status;
  }
}

}  // namespace
}  // namespace solvane::app
