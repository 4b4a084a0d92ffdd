#pragma once

#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/service_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace solvane::lesson {

// What the REST handlers share: the accounts, the stored uploads, the clock, the console and
// the seeded pupil's lesson.
struct ServiceState {
  AccountDirectory accounts;
  std::map<QString, QByteArray> uploads;  // object key -> stored bytes
  QByteArray uploadSigningKey;
  QDateTime lessonStartAt;
  QDateTime lessonEndAt;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  std::function<void(const QString&)> console;  // one line on the service's console
  // The service's own base address as the client reached it ("http://127.0.0.1:8765").
  std::function<QString(const ServiceRequest&)> baseAddress;
};

// The authenticated account of a request, or the 401/403 answer to give instead.
struct Authenticated {
  const Account* account = nullptr;
  const Session* session = nullptr;
  std::optional<ServiceResponse> refusal;
};
Authenticated authenticate(const ServiceState& state, const ServiceRequest& request);

// POST /api/auth/login/
ServiceResponse handleLogin(ServiceState& state, const ServiceRequest& request);
// POST /api/auth/otc/
ServiceResponse handleSendSmsCode(ServiceState& state, const ServiceRequest& request);
// GET /api/user/
ServiceResponse handleGetUser(ServiceState& state, const ServiceRequest& request);
// DELETE /api/user/
ServiceResponse handleDeleteUser(ServiceState& state, const ServiceRequest& request);
// GET /api/ws/chat/check/
ServiceResponse handleChatCheck(ServiceState& state, const ServiceRequest& request);
// POST /api/diagnostics/files/
ServiceResponse handlePresignUpload(ServiceState& state, const ServiceRequest& request);
// GET /terms/ and GET /privacy/: the documents the app shows in its web view; each links to an
// outside site, embeds a frame from it and links to itself.
ServiceResponse handleTermsPage(ServiceState& state, const ServiceRequest& request);
ServiceResponse handlePrivacyPage(ServiceState& state, const ServiceRequest& request);
// PUT /uploads/<object key>?expires=...&signature=...
ServiceResponse handleUpload(ServiceState& state, const ServiceRequest& request);
// GET /appcast.xml: the update feed, with a release newer than this build and an older one.
ServiceResponse handleAppcast(ServiceState& state, const ServiceRequest& request);
// GET /download/: the page the feed's releases link to.
ServiceResponse handleDownloadPage(ServiceState& state, const ServiceRequest& request);

}  // namespace solvane::lesson
