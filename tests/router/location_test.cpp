/*
 * Checks Location in both directions: text is parsed into a path, an optional query and an
 * optional fragment and written back, and a parameter map is encoded into a location and read
 * again. The parse cases are table rows run through one test body, so a new case needs only a new
 * row.
 */
#include "toolkit/router/location.h"

#include <gtest/gtest.h>

namespace solvane::router {
namespace {

struct ParseRow {
  const char* name;
  QString text;
  QString path;
  // No value means the text has no "?" at all, an empty string that it has one with nothing after
  // it; "/a" and "/a?" differ only here.
  std::optional<QString> query;
  std::optional<QString> fragment;
};

class LocationParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(LocationParseTest, SplitsPathQueryAndFragmentAndWritesTheSameTextBack) {
  const ParseRow& row = GetParam();
  const Location location = Location::parse(row.text);
  EXPECT_EQ(location.path(), row.path);
  EXPECT_EQ(location.hasQuery(), row.query.has_value());
  if (row.query) {
    EXPECT_EQ(location.query(), *row.query);
  }
  EXPECT_EQ(location.hasFragment(), row.fragment.has_value());
  if (row.fragment) {
    EXPECT_EQ(location.fragment(), *row.fragment);
  }
  EXPECT_EQ(location.toString(), row.text);
}

// The first "#" ends the query, so "/a#x?y" has none, and the garbage row yields an empty query
// and the fragment "?#".
INSTANTIATE_TEST_SUITE_P(
    Texts, LocationParseTest,
    ::testing::Values(ParseRow{"PlainPath", "/classroom", "/classroom", std::nullopt, std::nullopt},
                      ParseRow{"QueryAndFragment", "/classroom?r=1#f", "/classroom", "r=1", "f"},
                      ParseRow{"QuestionMarkInsideFragment", "/a#x?y", "/a", std::nullopt, "x?y"},
                      ParseRow{"EmptyQuery", "/a?", "/a", "", std::nullopt},
                      ParseRow{"OnlyQuery", "?x=1", "", "x=1", std::nullopt},
                      ParseRow{"Empty", "", "", std::nullopt, std::nullopt},
                      ParseRow{"Relative", "le", "le", std::nullopt, std::nullopt},
                      ParseRow{"Garbage", "%%\x01 /?#?#", "%%\x01 /", "", "?#"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LocationTest, QueryParametersAreDecodedAndTheLastRepeatWins) {
  // The "+" reads as a space, and "flag" counts as present though it has no "=".
  const Location location = Location::parse("/a?r=1&name=%E4%BD%A0+x&r=2&flag");
  const auto parameters = location.queryParameters();
  EXPECT_EQ(parameters.value("r"), "2");
  EXPECT_EQ(parameters.value("name"), QString::fromUtf8("你 x"));
  EXPECT_TRUE(parameters.contains("flag"));
}

TEST(LocationTest, WithQueryEncodesParametersSoTheyReadBackUnchanged) {
  // Left unescaped, the "&" would start another parameter and the "#" a fragment when the text is
  // parsed again.
  const QMap<QString, QString> parameters{{"r", "1700000000000000"}, {"q", "a&b=c #d"}};
  const Location location = Location::withQuery("/classroom", parameters);
  EXPECT_EQ(location.path(), "/classroom");
  EXPECT_EQ(Location::parse(location.toString()).queryParameters(), parameters);
  // An empty map must not leave a bare "?", which would parse as an empty query.
  EXPECT_EQ(Location::withQuery("/login", {}).toString(), "/login");
}

}  // namespace
}  // namespace solvane::router
