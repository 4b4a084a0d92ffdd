#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace solvane::channels {

class ChannelValue;

// An insertion-ordered map whose keys may be any channel value (strings, integers, ...).
// Setting an existing key replaces its value in place; lookups compare keys deeply.
class ChannelMap {
 public:
  using Entry = std::pair<ChannelValue, ChannelValue>;

  ChannelMap() = default;
  ChannelMap(std::initializer_list<Entry> entries);

  void set(ChannelValue key, ChannelValue value);
  const ChannelValue* find(const ChannelValue& key) const;
  bool contains(const ChannelValue& key) const { return find(key) != nullptr; }
  std::size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // Equal when both hold the same keys with equal values; insertion order does not matter.
  friend bool operator==(const ChannelMap& a, const ChannelMap& b);

 private:
  std::vector<Entry> entries_;
};

// The one value model of the method channels: null, bool, 64-bit integer, double, UTF-8 text,
// bytes, list and map. Bool, integer and double are distinct kinds: true is not 1 and 7.0 is
// not 7. Values are plain data and are copied when they cross a channel.
class ChannelValue {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using List = std::vector<ChannelValue>;
  enum class Kind { null, boolean, integer, real, string, bytes, list, map };

  ChannelValue() = default;
  ChannelValue(std::nullptr_t) {}
  ChannelValue(bool v) : value_(v) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  ChannelValue(I v) : value_(static_cast<std::int64_t>(v)) {}
  ChannelValue(double v) : value_(v) {}
  ChannelValue(float v) : value_(static_cast<double>(v)) {}
  ChannelValue(const char* v) : value_(std::string(v)) {}
  ChannelValue(std::string v) : value_(std::move(v)) {}
  ChannelValue(const QString& v) : value_(v.toStdString()) {}
  ChannelValue(Bytes v) : value_(std::move(v)) {}
  ChannelValue(List v) : value_(std::move(v)) {}
  ChannelValue(ChannelMap v) : value_(std::move(v)) {}

  static ChannelValue fromBytes(const QByteArray& data);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isInt() const { return kind() == Kind::integer; }
  bool isDouble() const { return kind() == Kind::real; }
  bool isString() const { return kind() == Kind::string; }
  bool isBytes() const { return kind() == Kind::bytes; }
  bool isList() const { return kind() == Kind::list; }
  bool isMap() const { return kind() == Kind::map; }

  // Each accessor answers only for its own kind (no conversions between kinds).
  std::optional<bool> toBool() const;
  std::optional<std::int64_t> toInt() const;
  std::optional<double> toDouble() const;
  const std::string* string() const { return std::get_if<std::string>(&value_); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&value_); }
  const List* list() const { return std::get_if<List>(&value_); }
  const ChannelMap* map() const { return std::get_if<ChannelMap>(&value_); }
  QByteArray toQByteArray() const;  // empty unless bytes

  // A readable text form for logs and test failures: null, true, 7, 7.0, "text",
  // bytes(3)[01 02 ff], [1, 2], {"key": 1}.
  std::string toString() const;

  friend bool operator==(const ChannelValue& a, const ChannelValue& b);
  friend std::ostream& operator<<(std::ostream& out, const ChannelValue& v) {
    return out << v.toString();
  }

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, List, ChannelMap>
      value_;
};

std::string kindName(ChannelValue::Kind kind);

// Counting entries needs the complete entry type, so these follow ChannelValue.
inline std::size_t ChannelMap::size() const { return entries_.size(); }
inline bool ChannelMap::empty() const { return entries_.empty(); }

}  // namespace solvane::channels
