#include "tools/lesson_service/rest_handlers.h"

namespace solvane::lesson {
namespace {

constexpr int kMathSubjectCode = 2;  // chinese 1, math 2, english 3
constexpr std::int64_t kSeededScheduleId = 501;

std::string isoText(const QDateTime& time) {
  return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

ServiceResponse handleChatCheck(ServiceState& state, const ServiceRequest& request) {
  const Authenticated auth = authenticate(state, request);
  if (auth.refusal) return *auth.refusal;
  if (!auth.account->hasSchedule) {
    return ServiceResponse::error(400, "NO_SCHEDULE", QStringLiteral("无可用课程计划"));
  }
  const QDateTime now = state.now();
  Json body = Json::object();
  body["connectionToken"] =
      state.accounts.issueConnectionToken(auth.account->id, now).toStdString();
  body["serverTime"] = isoText(now);
  body["subject"] = kMathSubjectCode;
  body["scheduleId"] = kSeededScheduleId;
  body["lessonStartAt"] = isoText(state.lessonStartAt);
  body["lessonEndAt"] = isoText(state.lessonEndAt);
  body["boardImageSupported"] = true;
  return ServiceResponse::json(200, body);
}

}  // namespace solvane::lesson
