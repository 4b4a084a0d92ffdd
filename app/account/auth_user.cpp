/*
 * Converts a user record between JSON and AuthUser, and its background colour between text and a
 * QRgb number. Reading runs inside json::readRecord, so the field readers can throw at the first
 * bad field and the caller still gets an error Result, never a half-filled user. Writing cannot
 * report a failure and puts null where an optional field is empty.
 */
#include "app/account/auth_user.h"

#include "app/account/json_fields.h"

#include <QStringView>

#include <cctype>
#include <cstdio>

namespace solvane::app {

namespace hex_color {

// Checks the digits before converting them: "#1E90FF" becomes "1E90FF", then "FF1E90FF", then
// 0xFF1E90FF. Empty text, or text holding nothing but "#", fails.
Result<QRgb> fromJson(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != '#') digits += c;
  }
  bool valid = !digits.empty() && digits.size() <= 8;
  for (char c : digits) {
    valid = valid && std::isxdigit(static_cast<unsigned char>(c));
  }
  if (!valid) {
    return Result<QRgb>::error(makeError("FormatException", "not a hexadecimal colour: " + text));
  }
  if (digits.size() == 6) digits = "FF" + digits;
  // At most eight checked digits reach this point, so the value is at most FFFFFFFF: std::stoul
  // cannot throw and the cast loses nothing.
  return Result<QRgb>::ok(static_cast<QRgb>(std::stoul(digits, nullptr, 16)));
}

std::string toJson(QRgb color) {
  // Exactly "#", six digits and the terminating zero; a longer format needs a larger buffer.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", qRed(color), qGreen(color), qBlue(color));
  return text;
}

}  // namespace hex_color

std::string AuthUser::toString() const {
  char color[10];
  std::snprintf(color, sizeof color, "#%08X", static_cast<unsigned>(backgroundColor));
  return "AuthUser(id: " + textOf(id) + ", avatarUrl: " + textOf(avatarUrl) +
         ", name: " + textOf(name) + ", phone: " + textOf(phone) + ", backgroundColor: " + color +
         ", clientId: " + textOf(clientId) + ", token: " + textOf(token) +
         ", isBound: " + textOf(isBound) + ", lessonCount: " + textOf(lessonCount) +
         ", rankTitle: " + textOf(rankTitle) + ")";
}

Result<AuthUser> AuthUser::fromJson(const nlohmann::ordered_json& json) {
  return json::readRecord<AuthUser>([&] {
    json::requireObject(json, "AuthUser");
    AuthUser user;
    user.id = json::requireInteger(json, "id");
    user.avatarUrl = json::optionalText(json, "avatarUrl");
    user.name = json::requireText(json, "name");
    user.phone = json::optionalText(json, "phone");
    const auto color =
        hex_color::fromJson(json::requireText(json, "backgroundColor").toStdString());
    // The colour reader answers a Result while the other readers throw, so its error is rethrown
    // as the ReadError that readRecord catches.
    if (!color) throw json::ReadError("FormatException", color.error()->toString());
    user.backgroundColor = color.value();
    user.clientId = json::requireText(json, "clientId");
    user.token = json::requireText(json, "token");
    user.isBound = json::requireBool(json, "isBound");
    user.lessonCount = json::requireInteger(json, "lessonCount");
    user.rankTitle = json::optionalText(json, "rankTitle");
    return user;
  });
}

nlohmann::ordered_json AuthUser::toJson() const {
  // An ordered_json object keeps its keys in insertion order, so the order of these assignments is
  // the order of the written text.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id;
  json["avatarUrl"] = json::textOrNull(avatarUrl);
  json["name"] = json::text(name);
  json["phone"] = json::textOrNull(phone);
  json["backgroundColor"] = hex_color::toJson(backgroundColor);
  json["clientId"] = json::text(clientId);
  json["token"] = json::text(token);
  json["isBound"] = isBound;
  json["lessonCount"] = lessonCount;
  json["rankTitle"] = json::textOrNull(rankTitle);
  return json;
}

}  // namespace solvane::app
