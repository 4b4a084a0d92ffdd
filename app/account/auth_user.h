#pragma once

#include "toolkit/core/result.h"

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace solvane::app {

// The colour form of a user's background colour: "#" and six upper-case hexadecimal digits
// (red, green, blue) when written; when read, every "#" is dropped and six digits mean an
// opaque colour, while other digit counts are read as the number AARRGGBB.
namespace hex_color {
Result<QRgb> fromJson(const std::string& text);
std::string toJson(QRgb color);
}  // namespace hex_color

// The signed-in or a saved user, as the service describes it.
struct AuthUser {
  static constexpr const char* kTypeName = "AuthUser";

  std::int64_t id = 0;
  std::optional<QString> avatarUrl;
  QString name;
  std::optional<QString> phone;
  QRgb backgroundColor = 0xFF000000;  // AARRGGBB
  QString clientId;
  QString token;
  bool isBound = false;
  std::int64_t lessonCount = 0;
  std::optional<QString> rankTitle;

  bool operator==(const AuthUser&) const = default;

  // Contains the token: never log it.
  std::string toString() const;

  static Result<AuthUser> fromJson(const nlohmann::ordered_json& json);
  // All ten keys in their fixed order, absent values as null.
  nlohmann::ordered_json toJson() const;
};

}  // namespace solvane::app
