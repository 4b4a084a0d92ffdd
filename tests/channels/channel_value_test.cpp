/*
 * Pins down how ChannelValue, the variant carried by channel calls, tells its kinds apart,
 * compares, prints and copies, and how ChannelMap looks up its keys. The later tests cover the
 * helpers that read typed arguments out of such a map. Both layers are strict: a value answers for
 * its own kind and is not converted, so a wrong or missing argument gives an empty result. The one
 * exception shown is getFloat32, which also takes integers.
 */
#include "toolkit/channels/channel_value.h"
#include "toolkit/channels/channel_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace solvane::channels {
namespace {

using Kind = ChannelValue::Kind;

// One row per case: a value with the kind and printed form it must have. `name` becomes part of
// the test's name.
struct KindRow {
  const char* name;
  ChannelValue value;
  Kind kind;
  const char* text;
};

class ChannelValueKinds : public ::testing::TestWithParam<KindRow> {};

TEST_P(ChannelValueKinds, HasItsKindAndTextForm) {
  const KindRow& row = GetParam();
  EXPECT_EQ(row.value.kind(), row.kind);
  EXPECT_EQ(row.value.toString(), row.text);
  // Copying from a const reference must keep both kind and content, for the nested list and map
  // rows as well.
  EXPECT_EQ(row.value, ChannelValue(row.value)) << "a copy compares equal";
}

// The printed forms keep kinds apart: 7.0 prints its ".0" so it can't be taken for the integer 7,
// text is quoted with its line break escaped, and bytes show their count and hex digits. The map
// prints in insertion order, 7 before 1. Row names must be letters, digits or underscores, since
// gtest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Values, ChannelValueKinds,
    ::testing::Values(KindRow{"null", ChannelValue(), Kind::null, "null"},
                      KindRow{"boolTrue", ChannelValue(true), Kind::boolean, "true"},
                      KindRow{"intFromInt", ChannelValue(7), Kind::integer, "7"},
                      KindRow{"int64Max", ChannelValue(std::numeric_limits<std::int64_t>::max()),
                              Kind::integer, "9223372036854775807"},
                      KindRow{"wholeDouble", ChannelValue(7.0), Kind::real, "7.0"},
                      KindRow{"fraction", ChannelValue(0.5), Kind::real, "0.5"},
                      KindRow{"utf8Text", ChannelValue("你好\n"), Kind::string, "\"你好\\n\""},
                      KindRow{"bytes", ChannelValue(ChannelValue::Bytes{1, 2, 255}), Kind::bytes,
                              "bytes(3)[01 02 ff]"},
                      KindRow{"list", ChannelValue(ChannelValue::List{1, "a", nullptr}), Kind::list,
                              "[1, \"a\", null]"},
                      KindRow{"intKeyedMap", ChannelValue(ChannelMap{{7, 1}, {1, 4}}), Kind::map,
                              "{7: 1, 1: 4}"}),
    [](const auto& row) { return std::string(row.param.name); });

// Equality looks at the kind before the content, so values that C++ itself would convert and find
// equal still differ here.
TEST(ChannelValueTest, KindsAreDistinctWhenComparing) {
  EXPECT_NE(ChannelValue(true), ChannelValue(1));
  EXPECT_NE(ChannelValue(7.0), ChannelValue(7));
  EXPECT_NE(ChannelValue("7"), ChannelValue(7));
  EXPECT_NE(ChannelValue(), ChannelValue(0));
  // Both are empty, yet a byte buffer and a list remain different values.
  EXPECT_NE(ChannelValue(ChannelValue::Bytes{}), ChannelValue(ChannelValue::List{}));
  // Unlike plain doubles, where NaN differs from itself. This way a value holding NaN still equals
  // its own copy.
  EXPECT_EQ(ChannelValue(std::nan("")), ChannelValue(std::nan("")));
}

// Scalars come back as optionals and text or maps as pointers, so a wrong kind shows as an empty
// optional or a null pointer. Even 7.0, which would fit an int exactly, is refused.
TEST(ChannelValueTest, AccessorsAnswerOnlyForTheirOwnKind) {
  EXPECT_EQ(ChannelValue(7).toInt(), 7);
  EXPECT_FALSE(ChannelValue(7.0).toInt());
  EXPECT_FALSE(ChannelValue(true).toInt());
  EXPECT_FALSE(ChannelValue(1).toBool());
  EXPECT_FALSE(ChannelValue(1).toDouble());
  ASSERT_NE(ChannelValue("x").string(), nullptr);
  EXPECT_EQ(*ChannelValue("x").string(), "x");
  EXPECT_EQ(ChannelValue(1).string(), nullptr);
  EXPECT_EQ(ChannelValue("x").map(), nullptr);
}

TEST(ChannelValueTest, MapWithIntegerKeysFindsAndReplacesInPlace) {
  ChannelMap map;
  map.set(7, 0);
  map.set(1, 4);
  // The size stays 2 and the printed form below still begins with 7, so a replaced entry is
  // neither appended again nor moved.
  map.set(7, 1);  // replaces, keeps its position
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(*map.find(7), ChannelValue(1));
  EXPECT_EQ(*map.find(1), ChannelValue(4));
  // Keys are matched by the same strict equality as values, so a real or a string never finds an
  // integer key.
  EXPECT_EQ(map.find(ChannelValue(7.0)), nullptr) << "7.0 is not the key 7";
  EXPECT_EQ(map.find("7"), nullptr) << "\"7\" is not the key 7";
  EXPECT_EQ(ChannelValue(map).toString(), "{7: 1, 1: 4}");
}

// Order matters for printing but not for equality. `c` differs from `a` in a single bool, inside a
// map in a list in a map, so the comparison has to go all the way down.
TEST(ChannelValueTest, MapsCompareDeeplyRegardlessOfInsertionOrder) {
  const ChannelMap a{{"id", "p1"}, {"data", ChannelValue::List{1, ChannelMap{{2, true}}}}};
  const ChannelMap b{{"data", ChannelValue::List{1, ChannelMap{{2, true}}}}, {"id", "p1"}};
  const ChannelMap c{{"data", ChannelValue::List{1, ChannelMap{{2, false}}}}, {"id", "p1"}};
  EXPECT_EQ(ChannelValue(a), ChannelValue(b));
  EXPECT_NE(ChannelValue(a), ChannelValue(c));
  // A map that is a subset of the other is not equal to it, though every entry it has matches.
  EXPECT_NE(ChannelValue(a), ChannelValue(ChannelMap{{"id", "p1"}}));
}

TEST(ChannelValueTest, CopiesAreIndependent) {
  ChannelMap original{{"k", ChannelValue::Bytes{1, 2}}};
  ChannelValue copy(original);
  // Replaces the bytes in the original after the copy was made; the copy must still hold 1 and 2,
  // so the two can't share changes.
  original.set("k", ChannelValue::Bytes{9});
  EXPECT_EQ(*copy.map()->find("k"), ChannelValue(ChannelValue::Bytes{1, 2}));
}

TEST(ChannelValueTest, BytesRoundTripThroughQByteArray) {
  // The length is given because the data begins with a zero byte, where a plain C string would
  // end.
  const QByteArray data("\x00\x01\xff", 3);
  const ChannelValue value = ChannelValue::fromBytes(data);
  EXPECT_EQ(value, ChannelValue(ChannelValue::Bytes{0, 1, 255}));
  EXPECT_EQ(value.toQByteArray(), data);
  // A value of another kind gives an empty array, so the result alone can't tell it from empty
  // bytes.
  EXPECT_TRUE(ChannelValue(3).toQByteArray().isEmpty());
}

TEST(ChannelArgsTest, StringKeyedMapRefusesAnyOtherKey) {
  EXPECT_NE(asStringKeyedMap(ChannelMap{{"a", 1}}), nullptr);
  // A map with no entries has no offending key and is accepted, so null here means a wrong
  // argument and not an empty one.
  EXPECT_NE(asStringKeyedMap(ChannelMap{}), nullptr);
  // One integer key is enough to refuse the whole map.
  EXPECT_EQ(asStringKeyedMap(ChannelMap{{"a", 1}, {2, 1}}), nullptr);
  EXPECT_EQ(asStringKeyedMap(ChannelValue()), nullptr);
  EXPECT_EQ(asStringKeyedMap(ChannelValue::List{}), nullptr);
}

TEST(ChannelArgsTest, GettersAreStrictAboutKinds) {
  // The integer is 2^32 + 7: cut down to 32 bits it would read as 7, so getting it back whole
  // shows that 64 bits survive.
  const ChannelMap map{{"int", 4294967303LL},
                       {"double", 7.0},
                       {"bool", true},
                       {"text", "7"},
                       {"bytes", ChannelValue::Bytes{1}},
                       {"ints", ChannelValue::List{7, 1}},
                       {"mixed", ChannelValue::List{7, "7"}},
                       {"huge", 1e300},
                       {"nan", std::nan("")}};
  EXPECT_EQ(getInt(map, "int"), 4294967303LL);
  EXPECT_FALSE(getInt(map, "double"));
  EXPECT_FALSE(getInt(map, "bool"));
  EXPECT_FALSE(getInt(map, "text"));
  // A missing key gives the same empty result as a wrong kind, so callers can't tell the two apart
  // from this alone.
  EXPECT_FALSE(getInt(map, "missing"));
  EXPECT_EQ(getDouble(map, "double"), 7.0);
  EXPECT_FALSE(getDouble(map, "int"));
  EXPECT_EQ(getBool(map, "bool"), true);
  EXPECT_FALSE(getBool(map, "int"));
  EXPECT_EQ(getString(map, "text"), "7");
  EXPECT_FALSE(getString(map, "int"));
  ASSERT_NE(getBytes(map, "bytes"), nullptr);
  EXPECT_EQ(getBytes(map, "text"), nullptr);
  EXPECT_EQ(getIntList(map, "ints"), (std::vector<std::int64_t>{7, 1}));
  // One element of another kind refuses the whole list; the 7 before it is not returned as a
  // partial result.
  EXPECT_FALSE(getIntList(map, "mixed"));
  EXPECT_FALSE(getIntList(map, "int"));
}

TEST(ChannelArgsTest, Float32AcceptsFiniteNumbersInRange) {
  const ChannelMap map{{"int", 2},
                       {"double", 0.5},
                       {"huge", 1e300},
                       {"nan", std::nan("")},
                       {"inf", std::numeric_limits<double>::infinity()},
                       {"text", "2"}};
  // Integers are accepted here, while getDouble above refuses them.
  EXPECT_EQ(getFloat32(map, "int"), 2.0f);
  EXPECT_EQ(getFloat32(map, "double"), 0.5f);
  // 1e300 is finite as a double but far above the float maximum of about 3.4e38, so narrowing has
  // no usable result. NaN and infinity are refused as well.
  EXPECT_FALSE(getFloat32(map, "huge"));
  EXPECT_FALSE(getFloat32(map, "nan"));
  EXPECT_FALSE(getFloat32(map, "inf"));
  EXPECT_FALSE(getFloat32(map, "text"));
  EXPECT_FALSE(getFloat32(map, "missing"));
}

}  // namespace
}  // namespace solvane::channels
