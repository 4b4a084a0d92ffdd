/*
 * Reads typed arguments out of a channel call's map. Each typed reader looks its key up through
 * getValue, getIntList by way of getList, and then asks the value for the kind it wants. A missing
 * key and a value of another kind give the same absent answer, so callers cannot tell them apart.
 * No state is kept between calls.
 */
#include "toolkit/channels/channel_args.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvane::channels {

const ChannelMap* asStringKeyedMap(const ChannelValue& arguments) {
  const ChannelMap* map = arguments.map();
  if (map == nullptr) return nullptr;
  // An empty map passes, as there is no key to object to.
  const bool allStrings = std::all_of(
      map->begin(), map->end(), [](const ChannelMap::Entry& e) { return e.first.isString(); });
  return allStrings ? map : nullptr;
}

const ChannelValue* getValue(const ChannelMap& map, std::string_view key) {
  return map.find(ChannelValue(std::string(key)));
}

std::optional<std::int64_t> getInt(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  return v != nullptr ? v->toInt() : std::nullopt;
}

std::optional<bool> getBool(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  return v != nullptr ? v->toBool() : std::nullopt;
}

std::optional<double> getDouble(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  return v != nullptr ? v->toDouble() : std::nullopt;
}

std::optional<std::string> getString(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  if (v == nullptr || v->string() == nullptr) return std::nullopt;
  return *v->string();
}

const ChannelValue::Bytes* getBytes(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  return v != nullptr ? v->bytes() : nullptr;
}

const ChannelValue::List* getList(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  return v != nullptr ? v->list() : nullptr;
}

std::optional<std::vector<std::int64_t>> getIntList(const ChannelMap& map, std::string_view key) {
  const ChannelValue::List* list = getList(map, key);
  if (list == nullptr) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(list->size());
  for (const ChannelValue& element : *list) {
    const auto n = element.toInt();
    // One wrong element drops the whole list: 1, 2, "x" is absent rather than 1, 2. An empty list
    // is present and gives an empty vector.
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

std::optional<float> getFloat32(const ChannelMap& map, std::string_view key) {
  const ChannelValue* v = getValue(map, key);
  if (v == nullptr) return std::nullopt;
  double number = 0;
  if (const auto i = v->toInt()) {
    number = static_cast<double>(*i);
  } else if (const auto d = v->toDouble()) {
    number = *d;
  } else {
    return std::nullopt;
  }
  // Checked before the cast, since converting a double beyond float's range is undefined. NaN is
  // not greater than anything, so only isfinite catches it. 1e39 is refused; 0.1 passes and is
  // rounded to a float.
  if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  return static_cast<float>(number);
}

}  // namespace solvane::channels
