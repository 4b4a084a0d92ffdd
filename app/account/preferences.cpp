/*
 * Turns a user's settings into JSON and back, and into a text for reading. Both directions use the
 * same three key names, so a key renamed in one alone would silently read back as its default.
 */
#include "app/account/preferences.h"

#include "app/account/json_fields.h"

namespace solvane::app {

const Preferences& Preferences::defaults() {
  // Built on the first call and kept for the rest of the run, so callers may hold the reference.
  static const Preferences value;
  return value;
}

std::string Preferences::toString() const {
  return "Preferences(physicalPttEnabled: " + textOf(physicalPttEnabled) +
         ", pttKeyboardKeyId: " + textOf(pttKeyboardKeyId) +
         ", boardPressureEnabled: " + textOf(boardPressureEnabled) + ")";
}

Result<Preferences> Preferences::fromJson(const nlohmann::ordered_json& json) {
  return json::readRecord<Preferences>([&] {
    json::requireObject(json, "Preferences");
    const Preferences& fallback = defaults();
    Preferences value;
    value.physicalPttEnabled =
        json::optionalBool(json, "physicalPttEnabled").value_or(fallback.physicalPttEnabled);
    value.pttKeyboardKeyId =
        json::optionalInteger(json, "pttKeyboardKeyId").value_or(fallback.pttKeyboardKeyId);
    value.boardPressureEnabled =
        json::optionalBool(json, "boardPressureEnabled").value_or(fallback.boardPressureEnabled);
    return value;
  });
}

nlohmann::ordered_json Preferences::toJson() const {
  // An ordered object keeps the order of insertion, so the keys are written out as assigned here.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["physicalPttEnabled"] = physicalPttEnabled;
  json["pttKeyboardKeyId"] = pttKeyboardKeyId;
  json["boardPressureEnabled"] = boardPressureEnabled;
  return json;
}

}  // namespace solvane::app
