#pragma once

#include "toolkit/core/result.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace solvane::app::json {

using Json = nlohmann::ordered_json;

// Thrown by the field readers below; record readers catch it and turn it into an error Result.
// "FormatException" marks text that is not the expected JSON, "TypeError" a missing required
// key or a value of the wrong JSON type.
class ReadError final : public std::runtime_error {
 public:
  ReadError(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

const Json& requireObject(const Json& value, const char* what);

// Required fields: a missing key or a value of another type fails.
QString requireText(const Json& object, const char* key);
std::int64_t requireInteger(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);

// Optional fields: a missing key or null gives none; a value of another type fails.
std::optional<QString> optionalText(const Json& object, const char* key);
std::optional<std::int64_t> optionalInteger(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);

Json textOrNull(const std::optional<QString>& value);
inline Json text(const QString& value) { return value.toStdString(); }

// Parses a JSON text; text that is not JSON throws a ReadError of kind "FormatException".
Json parse(const std::string& text);

// Serialises without ever throwing on invalid UTF-8 (such bytes are replaced).
std::string dump(const Json& value);

// Runs a record reader and turns a read failure into an error Result.
template <class T, class Reader>
Result<T> readRecord(Reader&& reader) {
  try {
    return Result<T>::ok(reader());
  } catch (const ReadError& error) {
    return Result<T>::error(makeError(error.kind(), error.what()));
  } catch (const nlohmann::json::exception& error) {
    return Result<T>::error(makeError("TypeError", error.what()));
  }
}

}  // namespace solvane::app::json
