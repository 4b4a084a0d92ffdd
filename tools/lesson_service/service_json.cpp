/*
 * Finds request headers and builds JSON answers, with error answers passing through the same
 * serialisation as the rest.
 */
#include "tools/lesson_service/service_json.h"

namespace solvane::lesson {

std::optional<QByteArray> ServiceRequest::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers) {
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

ServiceResponse ServiceResponse::json(int status, const Json& body) {
  // Invalid UTF-8 in a string is written as U+FFFD; the default strict handler would throw from
  // dump instead.
  return {status, "application/json",
          QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace))};
}

ServiceResponse ServiceResponse::error(int status, const char* code, const QString& detail) {
  Json body = Json::object();
  // Json keeps insertion order, so code precedes detail in the body.
  body["code"] = code;
  body["detail"] = detail.toStdString();
  return json(status, body);
}

}  // namespace solvane::lesson
