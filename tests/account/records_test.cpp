/*
 * Checks the JSON and text forms of the account records: the user, the preferences, the login
 * credentials, the presign result and the failure types. Records are read from literals or built
 * directly, then compared by value or with the exact text they write, so a changed key order or
 * spelling fails here. Parsed input uses the ordered variant of nlohmann::json, which keeps keys
 * as they were inserted instead of sorting them. Refusals, colours, preferences and user messages
 * are tables run through TEST_P, with the row's name as the test's suffix. sampleUser() gives
 * several tests the same starting record.
 */
#include "app/account/api_failure.h"
#include "app/account/auth_types.h"
#include "app/account/auth_user.h"
#include "app/account/json_fields.h"
#include "app/account/login_credentials.h"
#include "app/account/preferences.h"
#include "app/account/presign_result.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using Json = nlohmann::ordered_json;

// The colour is in lower case so that the change to #4A90E2 on writing can be seen, and two fields
// are null so that leaving nulls out would be noticed. The refusal cases start from this text too.
// It must stay readable as a user, or they would pass for the wrong reason.
const char* const kUserJson =
    R"({"id":7,"avatarUrl":null,"name":"小红","phone":"13900000000","backgroundColor":"#4a90e2",)"
    R"("clientId":"c1","token":"t1","isBound":true,"lessonCount":3,"rankTitle":null})";

// ASSERT_TRUE cannot stand here: it leaves with a bare return, which a function with a result does
// not allow. The failure is recorded with the error's text instead.
AuthUser sampleUser() {
  auto user = AuthUser::fromJson(Json::parse(kUserJson));
  EXPECT_TRUE(user.isOk()) << user.toString();
  return user.value();
}

TEST(AuthUserJson, WritesAllTenKeysInOrderWithNullsAndUpperCaseColour) {
  EXPECT_EQ(sampleUser().toJson().dump(),
            R"({"id":7,"avatarUrl":null,"name":"小红","phone":"13900000000",)"
            R"("backgroundColor":"#4A90E2","clientId":"c1","token":"t1","isBound":true,)"
            R"("lessonCount":3,"rankTitle":null})");
}

TEST(AuthUserJson, RoundTripsAndComparesByValue) {
  const AuthUser user = sampleUser();
  auto again = AuthUser::fromJson(user.toJson());
  ASSERT_TRUE(again.isOk());
  EXPECT_EQ(again.value(), user);
  // One changed field must be enough to make two copies unequal, so a comparison by id alone would
  // fail here.
  AuthUser renamed = user;
  renamed.name = QStringLiteral("other");
  EXPECT_NE(renamed, user);
}

TEST(AuthUserJson, KeepsLargeIdsAndTruncatesFractionalNumbers) {
  Json json = Json::parse(kUserJson);
  // The value needs more than 32 bits, so a read through a 32-bit int would lose it.
  json["id"] = 1099511627776;  // 2^40
  // A fraction is accepted for a whole number and cut off, not rounded: 4.9 reads as 4.
  json["lessonCount"] = 4.9;
  auto user = AuthUser::fromJson(json);
  ASSERT_TRUE(user.isOk()) << user.toString();
  EXPECT_EQ(user.value().id, 1099511627776);
  EXPECT_EQ(user.value().lessonCount, 4);
}

struct BrokenUserCase {
  const char* name;
  // Edits a fresh parse of kUserJson in place. It may also replace the whole value, as the
  // NotAnObject row does.
  std::function<void(Json&)> damage;
};

class AuthUserRejects : public ::testing::TestWithParam<BrokenUserCase> {};

// One bad field fails the read as a whole; no half-filled user comes back.
TEST_P(AuthUserRejects, TheWholeRead) {
  Json json = Json::parse(kUserJson);
  GetParam().damage(json);
  auto user = AuthUser::fromJson(json);
  ASSERT_TRUE(user.isError());
  // "t1" is the token's value in kUserJson, so an error that quoted its input would be caught in
  // the rows that keep the token.
  EXPECT_EQ(user.error()->toString().find("t1"), std::string::npos) << "no token in errors";
}

// The two text rows show that nothing is converted: "true" is not taken for a bool, nor "7" for a
// number. avatarUrl may be null, as in kUserJson, but not a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthUserRejects,
    ::testing::Values(BrokenUserCase{"MissingToken", [](Json& j) { j.erase("token"); }},
                      BrokenUserCase{"MissingName", [](Json& j) { j.erase("name"); }},
                      BrokenUserCase{"BoolAsText", [](Json& j) { j["isBound"] = "true"; }},
                      BrokenUserCase{"IdAsText", [](Json& j) { j["id"] = "7"; }},
                      BrokenUserCase{"AvatarAsNumber", [](Json& j) { j["avatarUrl"] = 3; }},
                      BrokenUserCase{"ColourNotHex",
                                     [](Json& j) { j["backgroundColor"] = "#12345G"; }},
                      BrokenUserCase{"NotAnObject",
                                     [](Json& j) {
                                       // Assigning through the reference swaps the whole object
                                       // for an array.
                                       j = Json::array({1, 2});
                                     }}),
    [](const auto& row) { return std::string(row.param.name); });

// `written` counts only where `read` holds a colour; the failing rows leave it empty.
struct ColourCase {
  const char* name;
  const char* text;
  std::optional<QRgb> read;  // none: the read fails
  const char* written;
};

class HexColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(HexColour, ReadsAndWritesBack) {
  const ColourCase& c = GetParam();
  auto color = hex_color::fromJson(c.text);
  if (!c.read) {
    EXPECT_TRUE(color.isError());
    return;
  }
  // Ends the row on a failed read, since the lines below take the value out of the result.
  ASSERT_TRUE(color.isOk()) << c.text;
  EXPECT_EQ(color.value(), *c.read);
  EXPECT_EQ(hex_color::toJson(color.value()), c.written);
}

// QRgb is laid out as 0xAARRGGBB. Six digits get the alpha FF, so #abcdef reads as 0xFFABCDEF.
// Eight digits bring their own alpha in front, which is kept in memory but not written: #80FF0000
// comes back as #FF0000, so its alpha does not survive a round trip. Hashes go wherever they
// stand, and ##12##34##56 leaves 123456. The TooLong row has nine digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexColour,
    ::testing::Values(ColourCase{"SixDigitsAreOpaque", "#abcdef", 0xFFABCDEF, "#ABCDEF"},
                      ColourCase{"EightDigitsKeepAlphaInMemory", "#80FF0000", 0x80FF0000,
                                 "#FF0000"},
                      ColourCase{"EveryHashIsDropped", "##12##34##56", 0xFF123456, "#123456"},
                      ColourCase{"NotHex", "#12345G", std::nullopt, ""},
                      ColourCase{"Empty", "", std::nullopt, ""},
                      ColourCase{"Word", "xyz", std::nullopt, ""},
                      ColourCase{"TooLong", "#123456789", std::nullopt, ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct PreferencesCase {
  const char* name;
  const char* json;
  std::optional<Preferences> expected;  // none: the read fails
};

class PreferencesJson : public ::testing::TestWithParam<PreferencesCase> {};

TEST_P(PreferencesJson, Reads) {
  auto value = Preferences::fromJson(Json::parse(GetParam().json));
  if (!GetParam().expected) {
    EXPECT_TRUE(value.isError());
    return;
  }
  ASSERT_TRUE(value.isOk()) << value.toString();
  EXPECT_EQ(value.value(), *GetParam().expected);
}

// A missing key and a null both give the default, but a value of the wrong type fails the read
// instead of falling back. 4294967397 is 2^32 + 101, so a key id squeezed into 32 bits would come
// out as 101.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesJson,
    ::testing::Values(PreferencesCase{"EmptyObjectIsTheDefault", "{}", Preferences{}},
                      PreferencesCase{"NullTakesTheDefault", R"({"pttKeyboardKeyId":null})",
                                      Preferences{}},
                      PreferencesCase{"AllSet",
                                      R"({"physicalPttEnabled":true,"pttKeyboardKeyId":4294967397,)"
                                      R"("boardPressureEnabled":true})",
                                      Preferences{true, 4294967397, true}},
                      PreferencesCase{"KeyIdAsText", R"({"pttKeyboardKeyId":"32"})", std::nullopt},
                      PreferencesCase{"NotAnObject", "[]", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PreferencesJson, WritesThreeKeysInOrderAndHasATextForm) {
  const Preferences value{true, 65, false};
  EXPECT_EQ(value.toJson().dump(),
            R"({"physicalPttEnabled":true,"pttKeyboardKeyId":65,"boardPressureEnabled":false})");
  EXPECT_EQ(value.toString(),
            "Preferences(physicalPttEnabled: true, pttKeyboardKeyId: 65, "
            "boardPressureEnabled: false)");
  // Pins the defaults by their values. The rows above compare with Preferences{} only, so a
  // default changed there could pass them unnoticed.
  EXPECT_EQ(Preferences::defaults(), (Preferences{false, 32, false}));
}

// The "type" key comes last and tells the variants apart.
TEST(LoginCredentialsJson, EachVariantWritesItsKeysInOrder) {
  EXPECT_EQ(LoginCredentials::phone("13800000001", "123456").toJson().dump(),
            R"({"phone":"13800000001","code":"123456","type":"phone"})");
  EXPECT_EQ(LoginCredentials::password("13800000001", "secret12").toJson().dump(),
            R"({"phone":"13800000001","password":"secret12","type":"password"})");
  EXPECT_EQ(
      LoginCredentials::huawei("a", "b", "c", "d").toJson().dump(),
      R"({"authorizationCode":"a","idToken":"b","openId":"c","unionId":"d","type":"huawei"})");
}

TEST(LoginCredentialsJson, EqualityByVariantAndFieldsAndNoSecretsInText) {
  EXPECT_EQ(LoginCredentials::phone("1", "2"), LoginCredentials::phone("1", "2"));
  // Both sides hold the same two strings, so only the variant can make them differ.
  EXPECT_NE(LoginCredentials::phone("1", "2"), LoginCredentials::password("1", "2"));
  EXPECT_EQ(LoginCredentials::password("138", "hunter22").toString().find("hunter22"),
            std::string::npos);
}

struct UserMessageCase {
  const char* name;
  // No detail at all and a detail without any field set are separate cases, and both must lead to
  // the status text.
  std::optional<ApiErrorDetail> detail;
  const char* expected;
};

class ApiFailureUserMessage : public ::testing::TestWithParam<UserMessageCase> {};

// The detail's text wins over its code, the code over the status. With neither, the status goes in
// brackets before the message: "[400] Login failed". toString() ignores the detail, so it is the
// same in the four rows.
TEST_P(ApiFailureUserMessage, FollowsDetailThenCodeThenStatus) {
  const ApiFailure failure("Login failed", 400, GetParam().detail);
  EXPECT_EQ(failure.userMessage().toStdString(), GetParam().expected);
  EXPECT_EQ(failure.toString(), "HttpClientException: Login failed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiFailureUserMessage,
    ::testing::Values(
        UserMessageCase{"DetailText", ApiErrorDetail{"bad_code", "验证码错误"}, "验证码错误"},
        UserMessageCase{"CodeOnly", ApiErrorDetail{"bad_code", std::nullopt}, "Error: bad_code"},
        UserMessageCase{"EmptyDetail", ApiErrorDetail{}, "[400] Login failed"},
        UserMessageCase{"NoDetail", std::nullopt, "[400] Login failed"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecordTexts, MatchTheirFixedForms) {
  EXPECT_EQ((ApiErrorDetail{"c", std::nullopt}).toString(),
            "ApiErrorDetail(code: c, detail: null)");
  EXPECT_EQ((ApiErrorDetail{"c", std::nullopt}).toJson().dump(), R"({"code":"c","detail":null})");
  EXPECT_EQ((PresignResult{"https://x/y?z=1", "PUT", "k"}).toString(),
            "PresignResult(url: https://x/y?z=1, method: PUT, objectKey: k)");
  EXPECT_EQ(UnauthenticatedException().toString(), "UnauthenticatedException: null");
  EXPECT_EQ(toString(AuthRepositoryEvent::loggedOut), "AuthRepositoryEvent.loggedOut");
  EXPECT_EQ(toString(LogoutReason::kickedByOtherClient), "LogoutReason.kickedByOtherClient");
  // The text form shows the colour with its alpha, #FF4A90E2, where the JSON has #4A90E2.
  EXPECT_EQ(sampleUser().toString(),
            "AuthUser(id: 7, avatarUrl: null, name: 小红, phone: 13900000000, backgroundColor: "
            "#FF4A90E2, clientId: c1, token: t1, isBound: true, lessonCount: 3, rankTitle: null)");
}

TEST(PresignResultJson, RequiresEveryKey) {
  // Without objectKey the read fails; it does not give a result with an empty key.
  EXPECT_TRUE(PresignResult::fromJson(Json::parse(R"({"url":"u","method":"PUT"})")).isError());
  auto ok = PresignResult::fromJson(Json::parse(R"({"url":"u","method":"PUT","objectKey":"k"})"));
  ASSERT_TRUE(ok.isOk());
  EXPECT_EQ(ok.value(), (PresignResult{"u", "PUT", "k"}));
}

}  // namespace
}  // namespace solvane::app
