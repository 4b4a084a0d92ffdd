#pragma once

#include "app/account/api_client.h"
#include "app/account/chat_check_result.h"
#include "app/classroom/server_clock.h"
#include "app/classroom/session_notices.h"
#include "toolkit/core/lifetime.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace solvane::app {

// The check before a lesson connection: asks the service for the pupil's lesson, sets the
// server clock from its answer and round trip, and turns each kind of failure into what the
// pupil sees (the caption, a dialog, or a sign-out when another client took over).
class LessonPreCheck final {
 public:
  // `signedOutElsewhere` runs when the service no longer accepts the pupil's session.
  LessonPreCheck(ApiClient& api, ServerClock& clock, SessionNotices& notices,
                 std::function<void()> signedOutElsewhere);

  // The lesson, or none after a failure (which has been reported).
  QCoro::Task<std::optional<ChatCheckResult>> check(bool showFailureStatus);
  // Checks under way touch nothing more.
  void close() { lifetime_.close(); }

 private:
  void reportFailure(const AppErrorPtr& error, bool showFailureStatus);

  ApiClient& api_;
  ServerClock& clock_;
  SessionNotices& notices_;
  std::function<void()> signedOutElsewhere_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
