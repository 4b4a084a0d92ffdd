/*
 * Converts the service's error body to an ApiErrorDetail and back, with one reader that reports a
 * malformed body as an error and one that salvages what it can.
 */
#include "app/account/api_error_detail.h"

#include "app/account/json_fields.h"

namespace solvane::app {

std::string ApiErrorDetail::toString() const {
  return "ApiErrorDetail(code: " + textOf(code) + ", detail: " + textOf(detail) + ")";
}

Result<ApiErrorDetail> ApiErrorDetail::fromJson(const nlohmann::ordered_json& json) {
  return json::readRecord<ApiErrorDetail>([&] {
    json::requireObject(json, "ApiErrorDetail");
    return ApiErrorDetail{json::optionalText(json, "code"), json::optionalText(json, "detail")};
  });
}

std::optional<ApiErrorDetail> ApiErrorDetail::fromErrorBody(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  auto textField = [&](const char* key) -> std::optional<QString> {
    auto it = json.find(key);
    // For {"code": 7, "detail": "Busy"} the code stays unset and the detail is still kept.
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
  };
  // An empty object still gives a value, with both fields unset; only a non-object gives none.
  return ApiErrorDetail{textField("code"), textField("detail")};
}

nlohmann::ordered_json ApiErrorDetail::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["code"] = json::textOrNull(code);
  json["detail"] = json::textOrNull(detail);
  return json;
}

}  // namespace solvane::app
