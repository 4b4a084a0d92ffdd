/*
 * Converts an upload target to and from JSON, with the same three keys in both directions.
 */
#include "app/account/presign_result.h"

#include "app/account/json_fields.h"

namespace solvane::app {

std::string PresignResult::toString() const {
  return "PresignResult(url: " + textOf(url) + ", method: " + textOf(method) +
         ", objectKey: " + textOf(objectKey) + ")";
}

Result<PresignResult> PresignResult::fromJson(const nlohmann::ordered_json& json) {
  return json::readRecord<PresignResult>([&] {
    json::requireObject(json, "PresignResult");
    // The values fill the members in declaration order. All three are texts, so reordering the
    // struct's fields would still compile but put them in the wrong members.
    return PresignResult{json::requireText(json, "url"), json::requireText(json, "method"),
                         json::requireText(json, "objectKey")};
  });
}

nlohmann::ordered_json PresignResult::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["url"] = json::text(url);
  json["method"] = json::text(method);
  json["objectKey"] = json::text(objectKey);
  return json;
}

}  // namespace solvane::app
