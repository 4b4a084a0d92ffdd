#pragma once

#include "app/account/auth_user.h"
#include "app/account/login_credentials.h"
#include "app/account/presign_result.h"
#include "app/config/trusted_roots.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::app {

struct ChatCheckResult;

// Every REST call to the lesson service. Each call makes its own network client and releases
// it when the call ends. An answer outside 200–299 is an ApiFailure; a request that gets no
// answer is an HttpClientException; a success body that does not read is a parse error.
class ApiClient final {
 public:
  using ClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;
  using AuthorizationHeader = std::function<std::optional<QString>()>;

  static constexpr const char* kPathPrefix = "/api";
  // A request that sees no traffic for this long fails as a transport failure.
  static constexpr std::chrono::milliseconds kInactivityTimeout{30'000};
  // An answer whose body grows past this many bytes is dropped as a transport failure.
  static constexpr qint64 kMaxAnswerSize = 16 * 1024 * 1024;
  // Every call ends within this time from its start, plus a second for each kMinUploadRate
  // bytes it uploads (so a snapshot upload on a slow uplink still has its time), however slowly
  // the answer trickles in.
  static constexpr std::chrono::milliseconds kCallDeadline{60'000};
  static constexpr qint64 kMinUploadRate = 64 * 1024;

  ApiClient(QString pathPrefix, QUrl baseAddress,
            ClientFactory clientFactory = defaultClientFactory());
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  static ClientFactory defaultClientFactory();

  const QString& pathPrefix() const { return pathPrefix_; }
  const QUrl& baseAddress() const { return baseAddress_; }

  // How long a request may see no traffic before it fails (kInactivityTimeout by default).
  void setInactivityTimeout(std::chrono::milliseconds timeout) { inactivityTimeout_ = timeout; }
  // The overall time of a call without upload (kCallDeadline by default).
  void setCallDeadline(std::chrono::milliseconds deadline) { callDeadline_ = deadline; }

  // The authorities that TLS answers must chain to; without, Qt's default settings. They may
  // still be being read (on a worker): a call waits for them before it sends, the UI thread never.
  void setTrustedRoots(const TrustedRoots& roots);
  void setTrustedRoots(QFuture<TrustedRoots> roots) { trust_ = std::move(roots); }
  // The authorities set, for others that must trust the same (none when none were set).
  const std::optional<QFuture<TrustedRoots>>& trustedRoots() const { return trust_; }

  // The source of the "authorization" header value; none until the account store installs it.
  void setAuthorizationHeader(AuthorizationHeader callback);

  // GET /user/. With a token, "authorization" carries it instead of the callback's value.
  QCoro::Task<Result<AuthUser>> getAuthUser(std::optional<QString> token = std::nullopt);
  // POST /auth/login/, never with authorization.
  QCoro::Task<Result<AuthUser>> login(LoginCredentials credentials);
  // POST /auth/otc/ with {"phone": phone}.
  QCoro::Task<VoidResult> sendSmsCode(QString phone);
  // GET /ws/chat/check/: the lesson pre-check.
  QCoro::Task<Result<ChatCheckResult>> getChatCheck();
  // DELETE /user/.
  QCoro::Task<VoidResult> deleteAccount();
  // POST /diagnostics/files/ with the form field contentType=application/json.
  QCoro::Task<Result<PresignResult>> presignDiagnosticUpload();
  // PUT of `text` (UTF-8, "Content-Type: application/json", no authorization) to the presigned
  // address exactly as given. Only https is accepted, or http while the base address is http.
  QCoro::Task<VoidResult> putObject(QString text, QString url);

 private:
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  struct Request {
    QByteArray verb;
    QUrl url;
    Headers headers;
    QByteArray body;
    bool authenticated = false;
  };
  struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
  };

  QUrl restUrl(const QString& callPath) const;
  std::chrono::milliseconds deadlineFor(qint64 bodySize) const;
  void addAuthHeader(Headers& headers) const;
  QCoro::Task<Result<Answer>> send(Request request) const;

  template <class T, class Reader>
  static Result<T> readAnswer(Result<Answer> answer, const char* failureMessage, Reader reader);
  static VoidResult checkAnswer(const Result<Answer>& answer, const char* failureMessage);

  QString pathPrefix_;
  QUrl baseAddress_;
  ClientFactory clientFactory_;
  AuthorizationHeader authorizationHeader_;
  std::chrono::milliseconds inactivityTimeout_ = kInactivityTimeout;
  std::chrono::milliseconds callDeadline_ = kCallDeadline;
  std::optional<QFuture<TrustedRoots>> trust_;
};

}  // namespace solvane::app
