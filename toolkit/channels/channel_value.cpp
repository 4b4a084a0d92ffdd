/*
 * Builds, compares and prints the values that channels carry. A map is a plain vector of entries:
 * each insertion goes through set(), which scans for an equal key first, so keys stay unique and
 * lookups take linear time. Map lookup and value equality call each other, which lets lists and
 * maps serve as keys. The text form recurses through nested values in the same way.
 */
#include "toolkit/channels/channel_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace solvane::channels {

namespace {

constexpr std::size_t kBytesShownInText = 32;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Tested as unsigned, because where char is signed the bytes of multi-byte UTF-8 text are
        // negative and would be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string realText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  std::ostringstream out;
  out.precision(17);
  out << v;
  std::string text = out.str();
  // A whole number prints without a point, so 7.0 gives "7" and becomes "7.0", which keeps it
  // apart from the integer 7. A form such as "1e+20" already shows that it is a double.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string bytesText(const ChannelValue::Bytes& bytes) {
  std::string out = "bytes(" + std::to_string(bytes.size()) + ")[";
  // The count in front stays the full size: 40 bytes print as "bytes(40)[", 32 hex pairs and "
  // ...]".
  const std::size_t shown = std::min(bytes.size(), kBytesShownInText);
  for (std::size_t i = 0; i < shown; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    if (i > 0) out += ' ';
    out += buf;
  }
  if (shown < bytes.size()) out += " ...";
  return out + "]";
}

}  // namespace

ChannelMap::ChannelMap(std::initializer_list<Entry> entries) {
  // Going through set() lets a repeated key keep its first position and take its last value: a=1,
  // b=2, a=3 gives a=3, b=2.
  for (const auto& [key, value] : entries) set(key, value);
}

void ChannelMap::set(ChannelValue key, ChannelValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// The pointer refers into the entry vector, so a later set() that appends may leave it dangling.
const ChannelValue* ChannelMap::find(const ChannelValue& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

bool operator==(const ChannelMap& a, const ChannelMap& b) {
  // With equal sizes and unique keys, finding each entry of one map in the other is enough; no
  // reverse check is needed.
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&b](const ChannelMap::Entry& entry) {
    const ChannelValue* other = b.find(entry.first);
    return other != nullptr && *other == entry.second;
  });
}

ChannelValue ChannelValue::fromBytes(const QByteArray& data) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
  return ChannelValue(Bytes(begin, begin + data.size()));
}

std::optional<bool> ChannelValue::toBool() const {
  if (const bool* v = std::get_if<bool>(&value_)) return *v;
  return std::nullopt;
}

std::optional<std::int64_t> ChannelValue::toInt() const {
  if (const std::int64_t* v = std::get_if<std::int64_t>(&value_)) return *v;
  return std::nullopt;
}

std::optional<double> ChannelValue::toDouble() const {
  if (const double* v = std::get_if<double>(&value_)) return *v;
  return std::nullopt;
}

QByteArray ChannelValue::toQByteArray() const {
  const Bytes* data = bytes();
  if (data == nullptr) return {};
  return QByteArray(reinterpret_cast<const char*>(data->data()),
                    static_cast<qsizetype>(data->size()));
}

std::string ChannelValue::toString() const {
  // Each case matches the kind it dereferences, so the optionals and pointers below are never
  // empty.
  switch (kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return *toBool() ? "true" : "false";
    case Kind::integer: return std::to_string(*toInt());
    case Kind::real: return realText(*toDouble());
    case Kind::string: return quoted(*string());
    case Kind::bytes: return bytesText(*bytes());
    case Kind::list: {
      std::string out = "[";
      for (std::size_t i = 0; i < list()->size(); ++i) {
        if (i > 0) out += ", ";
        out += (*list())[i].toString();
      }
      return out + "]";
    }
    case Kind::map: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, value] : *map()) {
        if (!first) out += ", ";
        first = false;
        out += key.toString() + ": " + value.toString();
      }
      return out + "}";
    }
  }
  return "?";
}

bool operator==(const ChannelValue& a, const ChannelValue& b) {
  if (a.kind() != b.kind()) return false;
  if (a.isDouble()) {
    const double x = *a.toDouble();
    const double y = *b.toDouble();
    // NaN counts as equal to NaN here, unlike in plain C++. Otherwise a NaN key could never be
    // found again, and set() would append a duplicate each time.
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  return a.value_ == b.value_;
}

std::string kindName(ChannelValue::Kind kind) {
  switch (kind) {
    case ChannelValue::Kind::null: return "null";
    case ChannelValue::Kind::boolean: return "bool";
    case ChannelValue::Kind::integer: return "int";
    case ChannelValue::Kind::real: return "double";
    case ChannelValue::Kind::string: return "string";
    case ChannelValue::Kind::bytes: return "bytes";
    case ChannelValue::Kind::list: return "list";
    case ChannelValue::Kind::map: return "map";
  }
  return "?";
}

}  // namespace solvane::channels
