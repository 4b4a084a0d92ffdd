/*
 * Runs the request that precedes a lesson connection and sends its outcome one of two ways. A good
 * answer corrects the server clock with the measured round trip before the lesson is returned; a
 * failure goes through reportFailure, and the caller gets none. A check ended by close() also
 * returns none, without a report.
 */
#include "app/classroom/lesson_pre_check.h"

#include "app/account/api_failure.h"
#include "toolkit/logging/app_logger.h"

#include <QElapsedTimer>

namespace solvane::app {

using logging::appLogger;

namespace {

const QString kConnectFailed = QStringLiteral("连接失败");
const QString kNoSchedule = QStringLiteral("无可用课程计划");

}  // namespace

LessonPreCheck::LessonPreCheck(ApiClient& api, ServerClock& clock, SessionNotices& notices,
                               std::function<void()> signedOutElsewhere)
    : api_(api),
      clock_(clock),
      notices_(notices),
      signedOutElsewhere_(std::move(signedOutElsewhere)) {}

QCoro::Task<std::optional<ChatCheckResult>> LessonPreCheck::check(bool showFailureStatus) {
  QElapsedTimer roundTrip;
  roundTrip.start();
  auto checking = lifetime_.guard(api_.getChatCheck());
  const auto checked = co_await checking;
  // Read straight after the await so that later work does not count; 1500000 ns become 1500 µs.
  const std::chrono::microseconds rtt(roundTrip.nsecsElapsed() / 1000);
  if (!checked) co_return std::nullopt;
  const Result<ChatCheckResult>& answer = *checked;
  appLogger().debug(ServerClock::roundTripLogText(rtt));

  if (answer.isOk()) {
    clock_.updateFromRoundTrip(answer.value().serverTime, rtt);
    appLogger().debug(clock_.updateLogText());
    co_return answer.value();
  }
  reportFailure(answer.error(), showFailureStatus);
  co_return std::nullopt;
}

void LessonPreCheck::reportFailure(const AppErrorPtr& error, bool showFailureStatus) {
  if (showFailureStatus) notices_.showStatus(kConnectFailed, true);
  const auto failure = std::dynamic_pointer_cast<const ApiFailure>(error);
  // Without an ApiFailure there is no status to choose by, so the error's own text goes into the
  // dialog.
  if (!failure) {
    notices_.emitMessage(UIActionType::showChatCheckErrorDialog,
                         QString::fromStdString(error->toString()));
    return;
  }
  const auto& detail = failure->detail();
  appLogger().error("ChatCheck failed: statusCode=" + std::to_string(failure->status()) +
                    ", detail=" + (detail ? detail->toString() : std::string("null")));
  switch (failure->status()) {
    case 400:
      // This caption replaces the one for a failed connection and is shown even when
      // showFailureStatus is false.
      if (detail && detail->code == QStringLiteral("NO_SCHEDULE")) {
        notices_.showStatus(kNoSchedule, true);
        notices_.emitAction(UIActionType::showChatNoScheduleDialog);
      } else {
        notices_.emitMessage(UIActionType::showChatCheckErrorDialog,
                             detail ? QString::fromStdString(detail->toString())
                                    : QStringLiteral("Status code: 400"));
      }
      break;
    case 401:
    // Both statuses open no dialog here and leave the reaction to the callback.
    case 403: signedOutElsewhere_(); break;
    default: notices_.emitMessage(UIActionType::showChatCheckErrorDialog, failure->userMessage());
  }
}

}  // namespace solvane::app
