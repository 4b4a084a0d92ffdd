#pragma once

#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/envelope_inbox.h"
#include "tools/lesson_service/service_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace solvane::lesson {

// One lesson of the seeded pupil.
struct ScheduledLesson {
  std::int64_t scheduleId = 0;
  QDateTime startAt;
  QDateTime endAt;

  friend bool operator==(const ScheduledLesson&, const ScheduledLesson&) = default;
};

// What the REST handlers share: the accounts, the stored uploads, the clock, the console and
// the seeded pupil's lessons.
struct ServiceState {
  static constexpr std::int64_t kFirstScheduleId = 501;

  AccountDirectory accounts;
  std::map<QString, QByteArray> uploads;  // object key -> stored bytes
  QByteArray uploadSigningKey;
  // The seeded pupil's lesson.
  QDateTime lessonStartAt;
  QDateTime lessonEndAt;
  // When set, the pupil has a next lesson: it starts this long after the one above ends and
  // lasts as long.
  std::optional<std::chrono::seconds> nextLessonAfter;
  // For this long after a lesson's end the pre-check still answers that lesson, as a service
  // does until it has scheduled the next one; then the next lesson, or NO_SCHEDULE.
  std::chrono::seconds endedLessonAnsweredFor{0};
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  std::function<void(const QString&)> console;  // one line on the service's console
  // The service's own base address as the client reached it ("http://127.0.0.1:8765").
  std::function<QString(const ServiceRequest&)> baseAddress;
  EnvelopeInbox envelopes;  // crash reports received
  // Whether the update feed offers a release newer than the running build; otherwise its newest
  // release for this system is the running build's own, and the app finds itself up to date.
  bool offersNewerRelease = false;

  // The pupil's lessons in order: the one scheduled, then the next one when there is one.
  std::vector<ScheduledLesson> lessons() const;
  // The lesson the pre-check answers at `time`: the first that has not ended by then (it may not
  // have begun yet); none once every lesson has ended.
  std::optional<ScheduledLesson> lessonFor(const QDateTime& time) const;
  // The lesson the pre-check answers at `time`: as lessonFor, but a lesson stays the answer for
  // endedLessonAnsweredFor after its end.
  std::optional<ScheduledLesson> checkedLessonAt(const QDateTime& time) const;
  // Whether a lesson socket opened at `time` belongs to a lesson that is over: the first lesson
  // has ended and no other is under way. Before the first lesson's end, sockets may open.
  bool lessonOverAt(const QDateTime& time) const;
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
// GET /appcast.xml: the update feed: this build's own release (or, when the state offers one, a
// newer one), an older one, and a newer one for another system.
ServiceResponse handleAppcast(ServiceState& state, const ServiceRequest& request);
// GET /download/: the page the feed's releases link to.
ServiceResponse handleDownloadPage(ServiceState& state, const ServiceRequest& request);
// POST /api/<project>/envelope/: a crash-report envelope; the project of such a path, if it is one.
ServiceResponse handleEnvelope(ServiceState& state, const ServiceRequest& request);
std::optional<QString> envelopeProject(const QString& path);
// GET /test/envelopes/: the envelopes received, oldest first, as [{project, body}].
ServiceResponse handleListEnvelopes(ServiceState& state, const ServiceRequest& request);

}  // namespace solvane::lesson
