#pragma once

#include "toolkit/channels/channel_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvane::channels {

// Strict readers for call arguments. Each answers "absent" unless the value has exactly the
// expected kind: no conversions between bool, integer and double, or from text.

// The arguments as a map whose keys are all strings; null for anything else (including a map
// with any non-string key).
const ChannelMap* asStringKeyedMap(const ChannelValue& arguments);

const ChannelValue* getValue(const ChannelMap& map, std::string_view key);
std::optional<std::int64_t> getInt(const ChannelMap& map, std::string_view key);
std::optional<bool> getBool(const ChannelMap& map, std::string_view key);
std::optional<double> getDouble(const ChannelMap& map, std::string_view key);
std::optional<std::string> getString(const ChannelMap& map, std::string_view key);
const ChannelValue::Bytes* getBytes(const ChannelMap& map, std::string_view key);
const ChannelValue::List* getList(const ChannelMap& map, std::string_view key);
// A list whose every element is an integer; absent if any element is not.
std::optional<std::vector<std::int64_t>> getIntList(const ChannelMap& map, std::string_view key);
// An integer or a double that is finite and fits a 32-bit float.
std::optional<float> getFloat32(const ChannelMap& map, std::string_view key);

}  // namespace solvane::channels
