/*
 * Checked access to the fields of a JSON object. The public readers look a key up, test the JSON
 * type and convert the value; they throw a ReadError on a mismatch, which readRecord() turns into
 * an error Result. Required readers go through require(), optional ones through find() with null
 * treated as none, and both kinds of integer reader share toInteger(). Parsing and serialising
 * complete the set.
 */
#include "app/account/json_fields.h"

#include <cmath>
#include <limits>

namespace solvane::app::json {
namespace {

// Being [[noreturn]], it can end toInteger() without a return value there, and callers need no
// else branch after it.
[[noreturn]] void typeError(const char* key, const char* expected, const Json& value) {
  throw ReadError("TypeError", std::string("\"") + key + "\" must be " + expected + ", not " +
                                   value.type_name());
}

// Points into `object` itself, so the pointer holds only while that object lives and is not
// changed.
const Json* find(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Only a missing key fails here. A key holding null passes and is then refused by the caller's
// type check, so the message differs.
const Json& require(const Json& object, const char* key) {
  const Json* value = find(object, key);
  if (!value) throw ReadError("TypeError", std::string("missing required key \"") + key + "\"");
  return *value;
}

// Takes whole numbers as they are and truncates fractions toward zero, 3.9 to 3 and -3.9 to -3.
// Values that do not fit a signed 64-bit integer throw instead of wrapping.
std::int64_t toInteger(const Json& value, const char* key) {
  if (value.is_number_integer()) {
    // The library keeps unsigned numbers apart, and a get as int64 does not check the range:
    // 9223372036854775808 would turn negative without this test.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw ReadError("TypeError", std::string("\"") + key + "\" is out of range");
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 ||
        number < -9223372036854775808.0) {
      throw ReadError("TypeError", std::string("\"") + key + "\" is out of range");
    }
    return static_cast<std::int64_t>(number);
  }
  typeError(key, "a number", value);
}

}  // namespace

const Json& requireObject(const Json& value, const char* what) {
  if (!value.is_object()) {
    throw ReadError("TypeError",
                    std::string(what) + " must be a JSON object, not " + value.type_name());
  }
  return value;
}

QString requireText(const Json& object, const char* key) {
  const Json& value = require(object, key);
  if (!value.is_string()) typeError(key, "a string", value);
  return QString::fromStdString(value.get<std::string>());
}

std::int64_t requireInteger(const Json& object, const char* key) {
  return toInteger(require(object, key), key);
}

bool requireBool(const Json& object, const char* key) {
  const Json& value = require(object, key);
  if (!value.is_boolean()) typeError(key, "a boolean", value);
  return value.get<bool>();
}

std::optional<QString> optionalText(const Json& object, const char* key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) typeError(key, "a string", *value);
  return QString::fromStdString(value->get<std::string>());
}

std::optional<std::int64_t> optionalInteger(const Json& object, const char* key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  return toInteger(*value, key);
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) typeError(key, "a boolean", *value);
  return value->get<bool>();
}

Json textOrNull(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

Json parse(const std::string& text) {
  // With exceptions off, the library marks a failed parse by a discarded value, which must be
  // tested before the result is used.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw ReadError("FormatException", "not valid JSON");
  return value;
}

std::string dump(const Json& value) {
  // An indent of -1 gives compact text on one line; the `replace` handler puts U+FFFD in place of
  // invalid bytes, where the default would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace solvane::app::json
