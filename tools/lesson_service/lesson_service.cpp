/*
 * Runs the service behind one port: it opens the listening socket, turns HTTP requests into
 * ServiceRequest values and sends them through one dispatch function. A ConnectionRouter accepts
 * the connections and gives WebSocket upgrades to a separate handler, while the rest reach
 * HttpFront, which calls dispatch() and writes the result back. The handlers share the
 * ServiceState held by LessonService, which also carries the lesson times and the accounts.
 */
#include "tools/lesson_service/lesson_service.h"

#include "tools/lesson_service/connection_router.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace solvane::lesson {
namespace {

// Methods without a case become "UNKNOWN", which matches no route: dispatch() then answers 405 on
// a known path and 404 on others.
QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
  }
}

// Flushes after each line so that output sent to a pipe or file shows up at once.
void printLine(FILE* stream, const QString& line) {
  std::fputs(line.toLocal8Bit().constData(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// A QSslKey has to be told its algorithm, so RSA is tried first and then EC; a key that fits
// neither gives none.
std::optional<QSslKey> readKey(const QByteArray& pem) {
  for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
    QSslKey key(pem, algorithm, QSsl::Pem);
    if (!key.isNull()) return key;
  }
  return std::nullopt;
}

// One row per path and method; the path has to match in full, including the trailing slash.
struct Route {
  const char* path;
  const char* method;
  ServiceResponse (*handler)(ServiceState&, const ServiceRequest&);
};

// A path may have several rows, as "/api/user/" does for GET and DELETE. Envelope and upload paths
// have variable parts and are matched separately in dispatch().
constexpr Route kRoutes[] = {
    {"/api/auth/login/", "POST", &handleLogin},
    {"/api/auth/otc/", "POST", &handleSendSmsCode},
    {"/api/user/", "GET", &handleGetUser},
    {"/api/user/", "DELETE", &handleDeleteUser},
    {"/api/ws/chat/check/", "GET", &handleChatCheck},
    {"/api/diagnostics/files/", "POST", &handlePresignUpload},
    {"/terms/", "GET", &handleTermsPage},
    {"/privacy/", "GET", &handlePrivacyPage},
    {"/appcast.xml", "GET", &handleAppcast},
    {"/download/", "GET", &handleDownloadPage},
    {"/test/envelopes/", "GET", &handleListEnvelopes},
};

}  // namespace

// Adapts the Qt HTTP server to dispatch(), so that the handlers need no knowledge of Qt's request
// and responder types.
class LessonService::HttpFront final : public QAbstractHttpServer {
 public:
  explicit HttpFront(LessonService& service) : service_(service) {}

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    ServiceRequest in;
    in.method = methodName(request.method());
    // The decoded path is what routes are compared with; target keeps the path and query in their
    // encoded form.
    in.path = request.url().path(QUrl::FullyDecoded);
    in.target = request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    in.headers = request.headers();
    in.body = request.body();
    const ServiceResponse out = service_.dispatch(in);

    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(out.status);
    // Extra headers force the response to be written piece by piece: status line, headers, then
    // body. Content-Type and Content-Length have to be added by hand on this route, while the
    // shorter write() calls below take care of them.
    if (!out.headers.isEmpty()) {
      responder.writeStatusLine(status);
      for (const auto& [name, value] : out.headers) responder.writeHeader(name, value);
      responder.writeHeader("Content-Type", out.contentType);
      responder.writeHeader("Content-Length", QByteArray::number(out.body.size()));
      responder.writeBody(out.body);
    } else if (out.body.isEmpty() && out.contentType.isEmpty()) {
      responder.write(status);
    } else {
      responder.write(out.body, out.contentType, status);
    }
    // Returning true tells the server that the request was answered, so missingHandler() is not
    // called for it.
    return true;
  }

  void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

 private:
  LessonService& service_;
};

// http_ is built before state_, which is harmless because HttpFront's constructor only stores the
// reference.
LessonService::LessonService(QObject* parent)
    : QObject(parent), http_(std::make_unique<HttpFront>(*this)) {
  // The signing key is 32 random bytes, filled as eight 32-bit words, and differs for each service
  // object.
  QByteArray key(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), key.size() / 4);
  state_.uploadSigningKey = key;
  scheduleLesson(QDateTime::currentDateTimeUtc().addSecs(60));
  state_.console = [](const QString& line) { printLine(stdout, line); };
  state_.baseAddress = [this](const ServiceRequest& request) {
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9.\\-]+(:\\d{1,5})?$"));
    const QString host = QString::fromLatin1(request.header("host").value_or(QByteArray()));
    if (hostPattern.match(host).hasMatch()) {
      return QString::fromLatin1(tls_ ? "https://" : "http://") + host;
    }
    return baseAddress();
  };
}

// Defined here because the unique_ptr needs the complete HttpFront type to destroy it.
LessonService::~LessonService() = default;

QAbstractHttpServer& LessonService::http() { return *http_; }

void LessonService::scheduleLesson(const QDateTime& start, std::chrono::seconds length) {
  const QDateTime utc = start.toUTC();
  // Drops the milliseconds, so 10:00:00.750 becomes 10:00:00.000. The end is at least one second
  // later, so a zero or negative length cannot give an empty lesson.
  state_.lessonStartAt = utc.addMSecs(-utc.time().msec());
  state_.lessonEndAt = state_.lessonStartAt.addSecs(std::max<qint64>(length.count(), 1));
}

void LessonService::setNextLesson(std::optional<std::chrono::seconds> after) {
  // A negative gap would make the next lesson overlap the scheduled one, so it counts as zero.
  if (after && after->count() < 0) after = std::chrono::seconds(0);
  state_.nextLessonAfter = after;
}

void LessonService::setWebSocketUpgradeHandler(UpgradeHandler handler) {
  upgradeHandler_ = std::move(handler);
}

// Checks the options and loads the certificate before opening the port. Each failure returns
// through fail(), which fills `error` when the caller passed one.
std::optional<quint16> LessonService::listen(const ListenOptions& options, QString* error) {
  auto fail = [&](const QString& message) -> std::optional<quint16> {
    if (error) *error = message;
    return std::nullopt;
  };
  if (options.certificatePath.isEmpty() != options.keyPath.isEmpty()) {
    return fail(QStringLiteral("--cert and --key go together"));
  }
  std::optional<QSslConfiguration> tls;
  if (!options.certificatePath.isEmpty()) {
    QFile certFile(options.certificatePath);
    QFile keyFile(options.keyPath);
    if (!certFile.open(QIODevice::ReadOnly)) return fail("cannot read " + options.certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly)) return fail("cannot read " + options.keyPath);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const std::optional<QSslKey> key = readKey(keyFile.readAll());
    if (chain.isEmpty()) return fail("no PEM certificate in " + options.certificatePath);
    if (!key) return fail("no PEM private key in " + options.keyPath);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(*key);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls = configuration;
    tls_ = true;
  }
  quint16 port = 0;
  {
    auto router = std::make_unique<ConnectionRouter>();
    if (tls) router->setTls(*tls);
    // The handler is looked up per connection. Without one, the descriptor has to be closed here,
    // as nobody else would take it over.
    router->setUpgradeHandler([this](qintptr descriptor) {
      if (upgradeHandler_) {
        upgradeHandler_(descriptor);
      } else {
        ::close(static_cast<int>(descriptor));
      }
    });
    // On failure the unique_ptr still owns the router and deletes it, and port stays 0, which is
    // reported below. On success serverPort() gives the real port even when 0 was asked for.
    if (router->listen(options.address, options.port)) {
      port = router->serverPort();
      router_ = router.get();
      http_->bind(router.release());  // the HTTP server owns it from here
    }
  }
  if (port == 0) {
    return fail(
        QStringLiteral("cannot listen on %1:%2").arg(options.address.toString()).arg(options.port));
  }
  address_ = options.address;
  port_ = port;
  return port;
}

QString LessonService::baseAddress() const {
  const bool everyAddress = address_ == QHostAddress::Any || address_ == QHostAddress::AnyIPv4 ||
                            address_ == QHostAddress::AnyIPv6;
  QString host = everyAddress ? QStringLiteral("127.0.0.1") : address_.toString();
  if (!everyAddress && address_.protocol() == QAbstractSocket::IPv6Protocol) {
    host = QLatin1Char('[') + host + QLatin1Char(']');
  }
  return QStringLiteral("%1://%2:%3").arg(tls_ ? "https" : "http", host).arg(port_);
}

bool LessonService::isValidToken(const QString& token) const {
  return state_.accounts.isValidToken(token);
}

std::optional<std::int64_t> LessonService::accountForAuthorization(
    const QByteArray& headerValue) const {
  const auto check = state_.accounts.checkAuthorization(headerValue);
  // Only the valid state yields an account; it is checked before the account pointer is followed.
  if (check.state != AccountDirectory::TokenState::valid) return std::nullopt;
  return check.account->id;
}

bool LessonService::isValidConnectionToken(const QString& token) const {
  return state_.accounts.isValidConnectionToken(token, state_.now());
}

std::optional<std::int64_t> LessonService::accountForConnectionToken(const QString& token) const {
  return state_.accounts.accountForConnectionToken(token, state_.now());
}

void LessonService::dropNextRequests(ConnectionRouter::RequestDrop point, int count) {
  // Before listen() succeeds there is no router, and the call has no effect.
  if (router_) router_->dropNextRequests(point, count);
}

int LessonService::droppedRequestCount() const { return router_ ? router_->droppedRequests() : 0; }

std::optional<QString> LessonService::lastSmsCode(const QString& phone) const {
  return state_.accounts.lastSmsCode(phone);
}

std::vector<ServiceRequest> LessonService::requests() const {
  return {requests_.begin(), requests_.end()};
}

void LessonService::setConsole(std::function<void(const QString&)> console) {
  state_.console = std::move(console);
}

ServiceResponse LessonService::dispatch(const ServiceRequest& request) {
  // Requests are recorded before routing, so those answered with 404 or 405 are kept too. The
  // 201st pushes out the oldest.
  requests_.push_back(request);
  while (requests_.size() > kRecordedRequests) requests_.pop_front();

  ServiceResponse response;
  // These two flags separate 405 from 404: PUT on "/api/user/" finds the path but no method and
  // gives 405, while "/api/user" without the slash gives 404.
  bool pathKnown = false;
  bool handled = false;
  for (const Route& route : kRoutes) {
    if (request.path != QLatin1String(route.path)) continue;
    pathKnown = true;
    if (request.method == route.method) {
      response = route.handler(state_, request);
      handled = true;
      break;
    }
  }
  if (!handled && envelopeProject(request.path)) {
    pathKnown = true;
    if (request.method == "POST") {
      response = handleEnvelope(state_, request);
      handled = true;
    }
  }
  if (!handled && request.path.startsWith(QLatin1String("/uploads/"))) {
    pathKnown = true;
    if (request.method == "PUT") {
      response = handleUpload(state_, request);
      handled = true;
    }
  }
  if (!handled) {
    response =
        pathKnown
            ? ServiceResponse::error(
                  405, "method_not_allowed",
                  QStringLiteral("方法 “%1” 不被允许。").arg(QString::fromLatin1(request.method)))
            : ServiceResponse::error(404, "not_found", QStringLiteral("未找到。"));
  }
  // The request log goes to stderr, apart from the console lines that go to stdout by default.
  printLine(stderr, QStringLiteral("%1 %2 -> %3")
                        .arg(QString::fromLatin1(request.method), request.path)
                        .arg(response.status));
  return response;
}

}  // namespace solvane::lesson
