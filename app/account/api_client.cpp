#include "app/account/api_client.h"

#include "app/account/api_failure.h"
#include "app/account/chat_check_result.h"
#include "app/account/json_fields.h"
#include "app/account/single_request_http.h"
#include "toolkit/core/json_reader.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/logging/app_logger.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

namespace solvane::app {
namespace {

constexpr QByteArrayView kJsonContentType = "application/json; charset=utf-8";
constexpr QByteArrayView kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";
constexpr std::size_t kLoggedBodyLimit = 2048;

// Releases the per-call network client once control is back in the event loop: the call ends
// inside the reply's own signal, where deleting the reply or its manager is not allowed.
class ClientLease {
 public:
  explicit ClientLease(std::unique_ptr<QNetworkAccessManager> client)
      : client_(std::move(client)) {}
  ClientLease(const ClientLease&) = delete;
  ClientLease& operator=(const ClientLease&) = delete;
  ~ClientLease() {
    if (client_) client_.release()->deleteLater();
  }
  QNetworkAccessManager* get() const { return client_.get(); }

 private:
  std::unique_ptr<QNetworkAccessManager> client_;
};

void setHeader(QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name,
               const QByteArray& value) {
  headers.removeIf(
      [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
  headers.append({name, value});
}

// The body as UTF-8 text, decoded by the charset of the content type: a JSON type without a
// charset is UTF-8; anything else without a known charset is Latin-1. Bytes that are not text
// in that charset make the answer malformed: they are refused, never replaced, so a damaged
// name or token is not taken for a good one.
Result<std::string> decodeBody(const QByteArray& body, const QByteArray& contentType) {
  const QList<QByteArray> parts = contentType.split(';');
  const QByteArray mediaType = parts.value(0).trimmed().toLower();
  std::optional<QStringDecoder> decoder;
  for (qsizetype i = 1; i < parts.size() && !decoder; ++i) {
    const QByteArray parameter = parts[i].trimmed();
    const qsizetype equals = parameter.indexOf('=');
    if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") continue;
    QByteArray charset = parameter.mid(equals + 1).trimmed();
    if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
      charset = charset.mid(1, charset.size() - 2);
    }
    decoder.emplace(charset.constData());
    if (!decoder->isValid()) decoder.emplace(QStringDecoder::Latin1);
  }
  if (!decoder) {
    const bool json = mediaType == "application/json" || mediaType.endsWith("+json");
    decoder.emplace(json ? QStringDecoder::Utf8 : QStringDecoder::Latin1);
  }
  const QString text = decoder->decode(body);
  if (decoder->hasError()) {
    const char* name = decoder->name();
    return Result<std::string>::error(makeError(
        "FormatException",
        std::string("the answer is not valid ") + (name != nullptr ? name : "text") + " text"));
  }
  return Result<std::string>::ok(text.toStdString());
}

// Answers are read in one linear pass with nesting limited, however many keys or brackets a
// broken service or proxy sends.
Result<json::Json> readAnswerJson(const QByteArray& body, const QByteArray& contentType) {
  Result<std::string> text = decodeBody(body, contentType);
  if (!text) return Result<json::Json>::error(text.error());
  return readJson(text.value());
}

std::optional<ApiErrorDetail> errorDetail(const QByteArray& body, const QByteArray& contentType) {
  if (body.isEmpty()) return std::nullopt;
  const auto json = readAnswerJson(body, contentType);
  if (!json) return std::nullopt;
  return ApiErrorDetail::fromErrorBody(json.value());
}

AppErrorPtr apiFailure(const char* message, int status, const QByteArray& body,
                       const QByteArray& contentType) {
  return std::make_shared<const ApiFailure>(message, status, errorDetail(body, contentType));
}

template <class T, class Reader>
Result<T> readBody(const QByteArray& body, const QByteArray& contentType, Reader reader) {
  auto json = readAnswerJson(body, contentType);
  if (!json) return Result<T>::error(json.error());
  return reader(json.value());
}

}  // namespace

ApiClient::ApiClient(QString pathPrefix, QUrl baseAddress, ClientFactory clientFactory)
    : pathPrefix_(std::move(pathPrefix)),
      baseAddress_(std::move(baseAddress)),
      clientFactory_(std::move(clientFactory)) {}

ApiClient::ClientFactory ApiClient::defaultClientFactory() {
  return [] { return std::make_unique<SingleRequestNetworkAccessManager>(); };
}

void ApiClient::setTrustedRoots(const TrustedRoots& roots) {
  trust_ = QtFuture::makeReadyFuture(roots);
}

void ApiClient::setAuthorizationHeader(AuthorizationHeader callback) {
  authorizationHeader_ = std::move(callback);
}

QUrl ApiClient::restUrl(const QString& callPath) const {
  QUrl url = baseAddress_;
  url.setPath(pathPrefix_ + callPath);
  return url;
}

void ApiClient::addAuthHeader(Headers& headers) const {
  if (!authorizationHeader_) return;
  if (const std::optional<QString> value = authorizationHeader_()) {
    setHeader(headers, "authorization", value->toUtf8());
  }
}

QCoro::Task<Result<ApiClient::Answer>> ApiClient::send(Request request) const {
  // A call still under way as the program quits gets its answer (within the quitting's bound)
  // instead of waiting for ever on a reply that goes with its network manager.
  const WorkInFlight::Token working;
  ClientLease client(clientFactory_());

  QNetworkRequest networkRequest(request.url);
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
  networkRequest.setTransferTimeout(static_cast<int>(inactivityTimeout_.count()));
  // Nothing a call sends (a token, a password, an SMS code, an uploaded snapshot) may follow a
  // redirect to another origin.
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::SameOriginRedirectPolicy);
  const std::chrono::milliseconds deadline = deadlineFor(request.body.size());
  // Nothing of this client is read from here on: it may go while the call waits.
  if (std::optional<QFuture<TrustedRoots>> trust = trust_) {
    const TrustedRoots roots = co_await *trust;  // at once when they have been read
    networkRequest.setSslConfiguration(roots.sslConfiguration());
  }

  QNetworkReply* reply = nullptr;
  if (request.verb == "GET") {
    reply = client.get()->get(networkRequest);
  } else if (request.verb == "POST") {
    reply = client.get()->post(networkRequest, request.body);
  } else if (request.verb == "PUT") {
    reply = client.get()->put(networkRequest, request.body);
  } else if (request.verb == "DELETE") {
    reply = client.get()->deleteResource(networkRequest);
  } else {
    reply = client.get()->sendCustomRequest(networkRequest, request.verb, request.body);
  }
  // Every answer is a small JSON text; a body that is announced or grows larger than that is
  // cut off, not buffered.
  auto tooLarge = std::make_shared<bool>(false);
  auto cutOffWhen = [reply, tooLarge](bool oversized) {
    if (!oversized || *tooLarge) return;
    *tooLarge = true;
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cutOffWhen] {
    cutOffWhen(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxAnswerSize);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply,
                   [reply, cutOffWhen] { cutOffWhen(reply->bytesAvailable() > kMaxAnswerSize); });
  // The inactivity timeout restarts with every byte; this ends a call that trickles for ever.
  auto pastDeadline = std::make_shared<bool>(false);
  auto* deadlineTimer = new QTimer(reply);
  deadlineTimer->setSingleShot(true);
  // An ordinary timer may fire up to 5 % early; a deadline ends a call no sooner than it says.
  deadlineTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(deadlineTimer, &QTimer::timeout, reply, [reply, pastDeadline] {
    *pastDeadline = true;
    reply->abort();
  });
  deadlineTimer->start(deadline);
  co_await reply;
  if (*tooLarge) {
    co_return Result<Answer>::error(
        std::make_shared<const HttpClientException>("Answer too large"));
  }
  if (*pastDeadline) {
    co_return Result<Answer>::error(std::make_shared<const HttpClientException>(
        "No complete answer within " + std::to_string(deadline.count()) + " ms"));
  }

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply->error();
  // Codes below 100 are failures of the connection itself (refused, reset, timed out, cut
  // short); any other failure that came with an HTTP status is judged by that status (a 407
  // answer, for one, arrives as a proxy error).
  const bool connectionFailed =
      error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
  if (!status.isValid() || connectionFailed) {
    const bool timedOut =
        error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
    std::string message =
        timedOut ? std::string("Connection timed out") : reply->errorString().toStdString();
    if (message.empty()) message = "No answer from the service";
    co_return Result<Answer>::error(std::make_shared<const HttpClientException>(message));
  }
  Answer answer;
  answer.status = status.toInt();
  answer.body = reply->readAll();
  answer.contentType = reply->rawHeader("content-type");
  co_return Result<Answer>::ok(std::move(answer));
}

std::chrono::milliseconds ApiClient::deadlineFor(qint64 bodySize) const {
  return callDeadline_ + std::chrono::milliseconds(bodySize * 1000 / kMinUploadRate);
}

template <class T, class Reader>
Result<T> ApiClient::readAnswer(Result<Answer> answer, const char* failureMessage, Reader reader) {
  if (!answer) return Result<T>::error(answer.error());
  const Answer& a = answer.value();
  if (a.status < 200 || a.status > 299) {
    return Result<T>::error(apiFailure(failureMessage, a.status, a.body, a.contentType));
  }
  return readBody<T>(a.body, a.contentType, reader);
}

VoidResult ApiClient::checkAnswer(const Result<Answer>& answer, const char* failureMessage) {
  if (!answer) return VoidResult::error(answer.error());
  const Answer& a = answer.value();
  if (a.status < 200 || a.status > 299) {
    return VoidResult::error(apiFailure(failureMessage, a.status, a.body, a.contentType));
  }
  return VoidResult::ok();
}

QCoro::Task<Result<AuthUser>> ApiClient::getAuthUser(std::optional<QString> token) {
  Request request{"GET", restUrl(QStringLiteral("/user/")), {}, {}, true};
  addAuthHeader(request.headers);
  if (token) setHeader(request.headers, "authorization", ("Token " + *token).toUtf8());
  auto answer = co_await send(std::move(request));
  co_return readAnswer<AuthUser>(std::move(answer), "GetAuthUser failed", &AuthUser::fromJson);
}

QCoro::Task<Result<AuthUser>> ApiClient::login(LoginCredentials credentials) {
  Request request{"POST", restUrl(QStringLiteral("/auth/login/")), {}, {}, false};
  setHeader(request.headers, "content-type", kJsonContentType.toByteArray());
  request.body = QByteArray::fromStdString(json::dump(credentials.toJson()));
  auto answer = co_await send(std::move(request));
  co_return readAnswer<AuthUser>(std::move(answer), "Login failed", &AuthUser::fromJson);
}

QCoro::Task<VoidResult> ApiClient::sendSmsCode(QString phone) {
  Request request{"POST", restUrl(QStringLiteral("/auth/otc/")), {}, {}, true};
  setHeader(request.headers, "content-type", kJsonContentType.toByteArray());
  addAuthHeader(request.headers);
  json::Json body = json::Json::object();
  body["phone"] = phone.toStdString();
  request.body = QByteArray::fromStdString(json::dump(body));
  auto answer = co_await send(std::move(request));
  co_return checkAnswer(answer, "SendSmsCode failed");
}

QCoro::Task<Result<ChatCheckResult>> ApiClient::getChatCheck() {
  Request request{"GET", restUrl(QStringLiteral("/ws/chat/check/")), {}, {}, true};
  addAuthHeader(request.headers);
  auto answer = co_await send(std::move(request));
  co_return readAnswer<ChatCheckResult>(std::move(answer), "GetChatCheck failed",
                                        &ChatCheckResult::fromJson);
}

QCoro::Task<VoidResult> ApiClient::deleteAccount() {
  Request request{"DELETE", restUrl(QStringLiteral("/user/")), {}, {}, true};
  addAuthHeader(request.headers);
  auto answer = co_await send(std::move(request));
  co_return checkAnswer(answer, "DeleteAccount failed");
}

QCoro::Task<Result<PresignResult>> ApiClient::presignDiagnosticUpload() {
  Request request{"POST", restUrl(QStringLiteral("/diagnostics/files/")), {}, {}, true};
  addAuthHeader(request.headers);
  setHeader(request.headers, "content-type", kFormContentType.toByteArray());
  request.body = "contentType=" + QUrl::toPercentEncoding(QStringLiteral("application/json"));
  auto answer = co_await send(std::move(request));
  co_return readAnswer<PresignResult>(std::move(answer), "PresignDiagnosticUpload failed",
                                      &PresignResult::fromJson);
}

QCoro::Task<VoidResult> ApiClient::putObject(QString text, QString url) {
  const QUrl target(url, QUrl::StrictMode);
  const QString scheme = target.scheme();
  const bool allowed =
      scheme == QLatin1String("https") ||
      (scheme == QLatin1String("http") && baseAddress_.scheme() == QLatin1String("http"));
  if (!target.isValid() || target.host().isEmpty() || !allowed) {
    co_return VoidResult::error(
        makeError("ArgumentError", "refusing to upload to an address with scheme \"" +
                                       scheme.toStdString() + "\" (https is required)"));
  }
  Request request{"PUT", target, {}, text.toUtf8(), false};
  setHeader(request.headers, "Content-Type", "application/json");
  auto answer = co_await send(std::move(request));
  VoidResult result = checkAnswer(answer, "PutObject failed");
  if (auto failure = result.isError() ? result.errorAs<ApiFailure>() : nullptr) {
    QByteArray body = answer.value().body;
    if (static_cast<std::size_t>(body.size()) > kLoggedBodyLimit) {
      body = body.left(kLoggedBodyLimit) + "…";
    }
    logging::appLogger().error("PutObject failed with status " + std::to_string(failure->status()) +
                                   ": " + body.toStdString(),
                               result.error());
  }
  co_return result;
}

}  // namespace solvane::app
