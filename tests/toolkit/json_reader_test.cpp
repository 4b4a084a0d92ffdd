/*
 * Pins down how JSON text is read and how deep it may nest. readJson keeps keys in the order of
 * the text and readSortedJson sorts them; both refuse malformed text with an error result and stop
 * at a nesting limit, which callers of readJson can change. nestsWithin applies the same kind of
 * limit to a value already in memory. Several inputs are very large on purpose, so that recursion
 * or quadratic work would show.
 */
#include "toolkit/core/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane {
namespace {

// Builds nested arrays as text: nested(3) is [[[]]].
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReader, KeepsKeysInTextOrder) {
  const auto json = readJson(R"({"z":1,"a":{"y":true,"b":null},"m":[1,2.5,"x"]})");
  ASSERT_TRUE(json.isOk()) << json.error()->toString();
  EXPECT_EQ(json.value().dump(), R"({"z":1,"a":{"y":true,"b":null},"m":[1,2.5,"x"]})");
  const auto sorted = readSortedJson(R"({"z":1,"a":2})");
  ASSERT_TRUE(sorted.isOk());
  EXPECT_EQ(sorted.value().dump(), R"({"a":2,"z":1})");
}

TEST(JsonReader, AKeyGivenTwiceKeepsItsFirstPlaceAndLastValue) {
  // Small objects and large ones take different paths through the check.
  std::string large = "{";
  // Thirty keys k0 to k29, then k3 once more. The result must still have 30 entries, with k3 in
  // fourth place but holding the later value.
  for (int i = 0; i < 30; ++i) large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  large += "\"k3\":\"again\"}";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1},"a":[2]})", R"({"a":[2]})"},
  };
  for (const auto& [text, expected] : cases) {
    const auto json = readJson(text);
    ASSERT_TRUE(json.isOk()) << text;
    EXPECT_EQ(json.value().dump(), expected) << text;
    EXPECT_EQ(readSortedJson(text).value().dump(), readSortedJson(expected).value().dump());
  }
  const auto json = readJson(large);
  ASSERT_TRUE(json.isOk());
  EXPECT_EQ(json.value().size(), 30u);
  EXPECT_EQ(json.value().at("k3"), "again");
  EXPECT_EQ(json.value().begin().key(), "k0");
  EXPECT_EQ(std::next(json.value().begin(), 3).key(), "k3");
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue) {
  // Covers broken syntax, bytes that are not valid UTF-8, numbers beyond the range of a double,
  // trailing text and nesting. The last three are each 65 levels deep, one over the default limit,
  // whether the outermost level is an array or an object.
  const std::vector<std::string> bad = {
      "",
      "[1,2",
      "[]x",
      "{\"a\" 1}",
      "\"\xff\"",
      "1e400",
      "-1e400",
      "{\"a\":1,}",
      "NaN",
      "[1] [2]",
      "'a'",
      "{\"\xc3\":1}",
      nested(65),
      "[" + nested(64) + "]",
      "{\"a\":" + nested(64) + "}",
  };
  for (const std::string& text : bad) {
    const auto json = readJson(text);
    ASSERT_TRUE(json.isError()) << text;
    const auto error = json.errorAs<GenericError>();
    ASSERT_NE(error, nullptr);
    // Excessive depth gets the same kind as bad syntax, so callers have one kind to handle.
    EXPECT_EQ(error->kind(), "FormatException") << text;
    EXPECT_TRUE(readSortedJson(text).isError()) << text;
  }
}

TEST(JsonReader, NestingUpToTheLimitIsRead) {
  EXPECT_TRUE(readJson(nested(kMaxJsonNesting)).isOk());
  EXPECT_TRUE(readJson(nested(3), 3).isOk());
  // The message names the limit that was passed in, here 3, not the default.
  const auto deeper = readJson(nested(4), 3);
  ASSERT_TRUE(deeper.isError());
  EXPECT_NE(deeper.error()->toString().find("deeper than 3"), std::string::npos);
}

TEST(JsonReader, DeeplyNestedTextStopsAtTheLimitWithoutBuildingIt) {
  // Ten million open brackets: refused at level 65, long before the end of the text.
  const auto json = readJson(std::string(10'000'000, '['));
  ASSERT_TRUE(json.isError());
  EXPECT_NE(json.error()->toString().find("deeper than 64"), std::string::npos);
}

TEST(JsonReader, NestingOfAValueIsMeasuredWithoutRecursion) {
  nlohmann::ordered_json value = 1;
  // A plain number has no nesting at all, so it fits even a limit of 0.
  EXPECT_TRUE(nestsWithin(value, 0));
  // Odd levels wrap the value in an array and even levels in an object, so both kinds are counted.
  // At level 3 the value is [{"k":[1]}], which fits 3 but not 2.
  for (int level = 1; level <= 200'000; ++level) {
    nlohmann::ordered_json outer =
        level % 2 ? nlohmann::ordered_json::array() : nlohmann::ordered_json::object();
    if (outer.is_array()) {
      outer.push_back(std::move(value));
    } else {
      outer["k"] = std::move(value);
    }
    value = std::move(outer);
    if (level == 3) {
      EXPECT_TRUE(nestsWithin(value, 3));
      EXPECT_FALSE(nestsWithin(value, 2));
    }
  }
  EXPECT_FALSE(nestsWithin(value));
  EXPECT_TRUE(nestsWithin(value, 200'000));
  // The depth is that of the deepest branch: the outer object plus the four arrays under e make 5,
  // while the branch under a reaches only 4.
  const auto wide = readJson(R"({"a":[1,{"b":[]}],"c":{"d":{}},"e":[[[[]]]]})");
  ASSERT_TRUE(wide.isOk());
  EXPECT_TRUE(nestsWithin(wide.value(), 5));
  EXPECT_FALSE(nestsWithin(wide.value(), 4));
}

TEST(JsonReader, AnObjectWithManyKeysIsReadInOnePass) {
  // Parsing straight into an ordered value compares each new key with every earlier one: for
  // this object that is five billion comparisons, far beyond the test's time limit.
  constexpr int kKeys = 100'000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) {
    if (i > 0) text += ',';
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  text += '}';
  const auto json = readJson(text);
  ASSERT_TRUE(json.isOk());
  ASSERT_EQ(json.value().size(), static_cast<std::size_t>(kKeys));
  // The first and last keys show that text order survives at this size too.
  EXPECT_EQ(json.value().begin().key(), "key0");
  EXPECT_EQ(std::prev(json.value().end()).key(), "key99999");
  EXPECT_EQ(json.value().at("key4242"), 4242);
}

}  // namespace
}  // namespace solvane
