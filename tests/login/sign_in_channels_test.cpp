/*
 * Plays the platform's end of the Huawei, Apple and WeChat sign-in channels and checks what the
 * app's end makes of it. Both ends share one in-process messenger, and a channel name joins them.
 * Most Huawei tests start in the app: it asks for an authorization, a handler set by the test
 * answers, and the login request is then looked for at the local service. Apple and WeChat tests
 * run the other way, with callApp sending a platform call and waiting for the reply. A handler has
 * to be set before the app asks, or the call ends as a missing plugin.
 */
#include "app/account/api_failure.h"
#include "app/account/auth_repository.h"
#include "app/config/app_config.h"
#include "app/login/apple_sign_in_service.h"
#include "app/login/huawei_login_service.h"
#include "app/login/login_view_model.h"
#include "app/login/login_with_huawei_error.h"
#include "app/login/sign_in_with_huawei.h"
#include "app/login/we_chat_service.h"
#include "tests/account/account_test_support.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/crash/guarded.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using testing::await;
using Code = LoginWithHuaweiErrorCode;

// `name` becomes the suffix of the test's name, so it has to be unique in the suite and made of
// letters and digits.
struct CodeRow {
  const char* name;
  const char* text;
  Code expected;
};

class ErrorCodeFromCode : public ::testing::TestWithParam<CodeRow> {};

// A text that matches no code gives unknown and not an error, so callers need no separate failure
// path for it.
TEST_P(ErrorCodeFromCode, MatchesExactlyOrGivesUnknown) {
  EXPECT_EQ(loginWithHuaweiErrorCodeFromCode(GetParam().text), GetParam().expected);
}

// The near misses count as much as the hits: "user_cancel" must not pass for a cancel, and
// "FORBIDDEN " is not trimmed. "UNKNOWN" gives the same result whether it is matched or falls
// through.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorCodeFromCode,
                         ::testing::Values(CodeRow{"userCancel", "USER_CANCEL", Code::userCancel},
                                           CodeRow{"lowerCase", "user_cancel", Code::unknown},
                                           CodeRow{"empty", "", Code::unknown},
                                           CodeRow{"forbidden", "FORBIDDEN", Code::forbidden},
                                           CodeRow{"first", "SYSTEM_SERVICE_ERROR",
                                                   Code::systemServiceError},
                                           CodeRow{"last", "WRONG_STATE", Code::wrongState},
                                           CodeRow{"unknownItself", "UNKNOWN", Code::unknown},
                                           CodeRow{"trailingSpace", "FORBIDDEN ", Code::unknown}),
                         [](const auto& row) { return std::string(row.param.name); });

// There are two spellings of a code: toString gives the enum's name for messages, codeText the
// upper-case text used on the channel. The exception's text is built with the first.
TEST(LoginWithHuaweiError, TextForms) {
  EXPECT_EQ(toString(Code::networkError), "LoginWithHuaweiErrorCode.networkError");
  EXPECT_EQ(codeText(Code::requestRefuse), "REQUEST_REFUSE");
  EXPECT_EQ(LoginWithHuaweiException(Code::forbidden, "no").toString(),
            "LoginWithHuaweiException(code: LoginWithHuaweiErrorCode.forbidden, message: no)");
}

// A sign-in kit's end of the channels on the host side, answering as each test tells it, and
// an account store against the local lesson service.
class SignInChannelsTest : public testing::ServiceFixture {
 protected:
  // The base goes first because `api` comes from it. The repository is given the store by
  // reference here, so the store is made before it and, being declared earlier, is destroyed after
  // it.
  void SetUp() override {
    ServiceFixture::SetUp();
    store = std::make_unique<LocalStore>(std::make_unique<InMemorySecretStore>(),
                                         dir.path() + "/preferences.json");
    auth = std::make_unique<AuthRepository>(*api, endpoint, *store);
  }

  // The call is recorded before it is answered, so kitCalls is complete by the time the app sees
  // the reply. `answer` is captured by value because the handler outlives this function.
  void answerHuawei(std::function<void(const channels::MethodResult&)> answer) {
    huaweiKit.setMethodCallHandler(
        [this, answer](const channels::MethodCall& call, channels::MethodResult result) {
          kitCalls.push_back(call);
          answer(result);
        });
  }

  // Sends a call from the host to App's end of `channel` and waits for the answer.
  MethodReply callApp(channels::MethodChannel& channel, const std::string& method,
                      ChannelValue arguments = {}) {
    // The reply may come in a later turn of the event loop, so it is parked here until the
    // callback has run. If the wait runs out, the expectation fails and noHandler is returned,
    // which spares the caller an empty optional.
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, std::move(arguments),
                         [&reply](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(solvane::testing::waitUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply::noHandler());
  }

  QTemporaryDir dir;
  ChatEndpoint endpoint;
  std::unique_ptr<LocalStore> store;
  std::unique_ptr<AuthRepository> auth;
  // Has to stay above the channel ends declared below: members are built in this order and
  // destroyed in reverse, and both ends are constructed from it.
  channels::ChannelMessenger messenger;
  HuaweiLoginService huawei{messenger};
  // The host side makes this the counterpart of `huawei`, which sits at the app's end of the same
  // channel.
  channels::MethodChannel huaweiKit{messenger, HuaweiLoginService::kChannel,
                                    channels::ChannelSide::host};
  std::vector<channels::MethodCall> kitCalls;
};

// A complete, well-formed answer. The malformed ones are made from it by changing one value, so a
// refusal can be put down to that value.
ChannelMap fourTexts() {
  return ChannelMap{{"authorizationCode", "auth-code"},
                    {"idToken", "id-token"},
                    {"openId", "open-id"},
                    {"unionId", "union-id"}};
}

TEST_F(SignInChannelsTest, AuthorizationBecomesAHuaweiLoginWithTheFourValuesInOrder) {
  answerHuawei([](const channels::MethodResult& r) { r.success(fourTexts()); });
  const Result<bool> result = await(signInWithHuawei(huawei, *auth));

  ASSERT_EQ(kitCalls.size(), 1u);
  // The request carries no arguments, and the kit is asked a single time.
  EXPECT_EQ(kitCalls[0], (channels::MethodCall{"requestAuthorization", {}}));
  const auto logins = requestsTo(QStringLiteral("/api/auth/login/"));
  ASSERT_EQ(logins.size(), 1u);
  // The body is compared as text, so the order of the keys counts too. "type" comes after
  // "unionId", which means that sorting the keys would already break this.
  EXPECT_EQ(logins[0].body,
            R"({"authorizationCode":"auth-code","idToken":"id-token","openId":"open-id",)"
            R"("unionId":"union-id","type":"huawei"})");
  // Nobody is signed in yet, so the login must go out without a token.
  EXPECT_FALSE(logins[0].header("authorization"));
  // The local service does not offer this sign-in; its refusal comes back unchanged.
  ASSERT_TRUE(result.isError());
  const auto failure = result.errorAs<ApiFailure>();
  ASSERT_TRUE(failure) << result.toString();
  EXPECT_EQ(failure->status(), 400);
}

// A cancel is told apart from a failure by its result: ok with false, where a kit error gives an
// error. Callers can then stay silent without inspecting any code.
TEST_F(SignInChannelsTest, CancelInTheKitIsAnOkFalseWithoutALogLine) {
  answerHuawei([](const channels::MethodResult& r) { r.error("USER_CANCEL", "cancelled"); });
  testing::LogCapture log;
  const Result<bool> result = await(signInWithHuawei(huawei, *auth));
  ASSERT_TRUE(result.isOk());
  EXPECT_FALSE(result.value());
  EXPECT_EQ(log.text().find("Huawei"), std::string::npos) << log.text();
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/auth/login/")).empty());
}

// `expectedText` leaves out the "Exception: " prefix, which the test adds. An empty `message`
// stands for a kit that sends a code alone.
struct KitErrorRow {
  const char* name;
  const char* code;
  std::optional<std::string> message;
  std::string expectedText;
};

class KitErrors : public SignInChannelsTest, public ::testing::WithParamInterface<KitErrorRow> {};

// The caller gets a plain exception while the log keeps the typed one. For example NETWORK_ERROR
// with "boom" reaches the caller as "Exception: LoginWithHuaweiErrorCode.networkError: boom", and
// the log line names LoginWithHuaweiException. No login request may follow.
TEST_P(KitErrors, BecomeAPlainErrorNamingTheCodeAndAreLogged) {
  const KitErrorRow row = GetParam();
  answerHuawei([row](const channels::MethodResult& r) { r.error(row.code, row.message); });
  testing::LogCapture log;
  const Result<bool> result = await(signInWithHuawei(huawei, *auth));
  ASSERT_TRUE(result.isError());
  EXPECT_EQ(result.error()->toString(), "Exception: " + row.expectedText);
  EXPECT_NE(log.text().find("Huawei Sign-In failed: LoginWithHuaweiException(code: "),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/auth/login/")).empty());
}

// A missing message is replaced by a fixed sentence. The lower-case cancel matches no code, so it
// ends as an unknown error and not as the quiet ok with false that USER_CANCEL gives.
INSTANTIATE_TEST_SUITE_P(
    Errors, KitErrors,
    ::testing::Values(KitErrorRow{"network", "NETWORK_ERROR", "boom",
                                  "LoginWithHuaweiErrorCode.networkError: boom"},
                      KitErrorRow{"noMessage", "FORBIDDEN", std::nullopt,
                                  "LoginWithHuaweiErrorCode.forbidden: An unknown error occurred."},
                      KitErrorRow{"lowerCaseCancel", "user_cancel", "x",
                                  "LoginWithHuaweiErrorCode.unknown: x"}),
    [](const auto& row) { return std::string(row.param.name); });

// The kit reports success in these rows; what is wrong is the shape of the value it hands over.
struct BadAnswerRow {
  const char* name;
  ChannelValue answer;
};

class BadAuthorizations : public SignInChannelsTest,
                          public ::testing::WithParamInterface<BadAnswerRow> {};

TEST_P(BadAuthorizations, PassToTheCallerWithoutALogin) {
  answerHuawei(
      [answer = GetParam().answer](const channels::MethodResult& r) { r.success(answer); });
  // Asks the channel service directly, so the error is seen as that service produces it, before
  // signInWithHuawei handles it.
  const Result<HuaweiAuthorization> result = await(huawei.requestAuthorization());
  ASSERT_TRUE(result.isError());
  // rfind with position 0 can match at the very start alone, so this is a test for the prefix. The
  // rest of the message is left open.
  EXPECT_EQ(result.error()->toString().rfind("FormatException: ", 0), 0u)
      << result.error()->toString();
}

// Works on a fresh map each time, so one row's change cannot leak into another.
ChannelMap withValue(const char* key, ChannelValue value) {
  ChannelMap map = fourTexts();
  map.set(key, std::move(value));
  return map;
}

// Two answers are not maps at all, one lacks a key, and two hold a value that is not text. The
// integer 7 is not turned into "7", and null is refused just like a missing value.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadAuthorizations,
    ::testing::Values(BadAnswerRow{"null", ChannelValue()},
                      BadAnswerRow{"list", ChannelValue(ChannelValue::List{"a"})},
                      BadAnswerRow{"missingOpenId", ChannelMap{{"authorizationCode", "a"},
                                                               {"idToken", "b"},
                                                               {"unionId", "d"}}},
                      BadAnswerRow{"integerIdToken", withValue("idToken", 7)},
                      BadAnswerRow{"nullUnionId", withValue("unionId", nullptr)}),
    [](const auto& row) { return std::string(row.param.name); });

// huaweiKit exists here but has no handler, and that is what makes the call fail. Unlike a kit
// error, this one is not rewritten as a plain "Exception: " text.
TEST_F(SignInChannelsTest, WithoutANativeEndTheMissingKitComesBackUnchanged) {
  const Result<bool> result = await(signInWithHuawei(huawei, *auth));
  ASSERT_TRUE(result.isError());
  EXPECT_EQ(result.error()->toString(),
            "MissingPluginException: No implementation found for method requestAuthorization on "
            "channel com.Vondri.Halcyra/login_with_huawei");
}

// The pupil leaves the login page while the kit still asks them: the authorization that comes
// afterwards signs nobody in, and no login is sent with it.
TEST_F(SignInChannelsTest, AnAuthorizationArrivingAfterThePageWentSendsNoLogin) {
  // Holding on to the result object keeps the kit's answer pending after the handler has returned,
  // which leaves room to withdraw in between.
  std::optional<channels::MethodResult> held;
  huaweiKit.setMethodCallHandler(
      [&](const channels::MethodCall& call, channels::MethodResult result) {
        kitCalls.push_back(call);
        held.emplace(std::move(result));
      });
  auto model = std::make_shared<LoginViewModel>(*auth, huawei);
  // Started without waiting for it: the command cannot finish until the kit answers, and the test
  // does that itself further down.
  solvane::crash::spawn(model->huaweiSignInCommand.execute(), "Huawei sign-in");
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return held.has_value(); }));
  // The order is the point of the test: withdrawn first, answered second. The other way round, the
  // login could already be on its way.
  model->withdrawSignIn();
  held->success(fourTexts());
  // The result is read after the command has stopped running, since there is none to judge before
  // that.
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return !model->huaweiSignInCommand.running(); }));

  const auto& result = model->huaweiSignInCommand.result();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->errorAs<SignInWithdrawnException>()) << result->toString();
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/auth/login/")).empty());
  EXPECT_FALSE(auth->token().has_value());
}

// The app's end of this channel makes calls but takes none. Even requestAuthorization, the method
// it sends itself, is turned down when it comes from the platform.
TEST_F(SignInChannelsTest, TheHuaweiChannelAnswersEveryCallFromThePlatformNotImplemented) {
  for (const char* method : {"requestAuthorization", "onResponse", ""}) {
    EXPECT_TRUE(callApp(huaweiKit, method, ChannelMap{{"a", 1}}).isNotImplemented()) << method;
  }
}

// Shared by the Apple and WeChat suites. `accepted` means a success reply without a value;
// otherwise an error reply is expected, not "not implemented".
struct InboundRow {
  const char* name;
  std::string method;
  ChannelValue arguments;
  bool accepted;
};

// The values are conspicuous texts so that the log test can search for them; the argument checks
// need no more than their types.
ChannelMap appleCompletion() {
  return ChannelMap{{"authorizationCode", "secret-code"},
                    {"identityToken", "secret-token"},
                    {"fullName", "Secret Name"},
                    {"email", "secret@example.cn"}};
}

// Takes the map by value, so calls can be nested to change several keys, as the row without name
// and email does.
ChannelMap replaced(ChannelMap map, const char* key, ChannelValue value) {
  map.set(key, std::move(value));
  return map;
}

// `errorCode` is a ChannelValue and not an int so that rows can pass a text or a double. The null
// errorMessage is part of the accepted case as well.
ChannelMap weChatAuth(ChannelValue errorCode) {
  return ChannelMap{{"type", "auth"},
                    {"errorCode", std::move(errorCode)},
                    {"errorMessage", nullptr},
                    {"code", "c"},
                    {"state", "s"},
                    {"lang", "zh_CN"},
                    {"country", "CN"}};
}

class AppleInbound : public SignInChannelsTest, public ::testing::WithParamInterface<InboundRow> {};

TEST_P(AppleInbound, ChecksEachArgumentsType) {
  // The service has to exist before the call and stay alive during it, because it is the end that
  // answers on this channel.
  AppleSignInService apple(messenger);
  channels::MethodChannel kit(messenger, AppleSignInService::kChannel, channels::ChannelSide::host);
  const InboundRow& row = GetParam();
  const MethodReply reply = callApp(kit, row.method, row.arguments);
  if (row.accepted) {
    EXPECT_EQ(reply, MethodReply::success());
  } else {
    EXPECT_TRUE(reply.isError()) << reply;
  }
}

// Name and email may be null but not of another type, so 7 is refused as a name. An error's code
// has to be text: "1" passes and the integer 1 does not.
INSTANTIATE_TEST_SUITE_P(
    Calls, AppleInbound,
    ::testing::Values(InboundRow{"complete", "onAuthorizationDidComplete", appleCompletion(), true},
                      InboundRow{"completeWithoutName", "onAuthorizationDidComplete",
                                 replaced(replaced(appleCompletion(), "fullName", nullptr), "email",
                                          nullptr),
                                 true},
                      InboundRow{"integerName", "onAuthorizationDidComplete",
                                 replaced(appleCompletion(), "fullName", 7), false},
                      InboundRow{"missingIdentityToken", "onAuthorizationDidComplete",
                                 ChannelMap{{"authorizationCode", "a"}}, false},
                      InboundRow{"notAMap", "onAuthorizationDidComplete", ChannelValue("x"), false},
                      InboundRow{"error", "onAuthorizationError",
                                 ChannelMap{{"code", "1"}, {"message", "m"}}, true},
                      InboundRow{"errorWithIntegerCode", "onAuthorizationError",
                                 ChannelMap{{"code", 1}, {"message", "m"}}, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SignInChannelsTest, AppleCompletionIsLoggedWithoutAnyOfItsValues) {
  AppleSignInService apple(messenger);
  channels::MethodChannel kit(messenger, AppleSignInService::kChannel, channels::ChannelSide::host);
  testing::LogCapture log;
  EXPECT_EQ(callApp(kit, "onAuthorizationDidComplete", appleCompletion()), MethodReply::success());
  // Finding this line first shows that the completion was logged and captured; without it the
  // searches below would pass on an empty log.
  EXPECT_NE(log.text().find("Apple Sign-In authorized"), std::string::npos) << log.text();
  for (const char* secret : {"secret-code", "secret-token", "Secret Name", "secret@example"}) {
    EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
  }
  // An unfamiliar method is reported as not implemented, which is a different reply from the error
  // that bad arguments get.
  EXPECT_TRUE(callApp(kit, "other").isNotImplemented());
}

class WeChatInbound : public SignInChannelsTest,
                      public ::testing::WithParamInterface<InboundRow> {};

// The reply tells whether the arguments could be read, not whether the sign-in worked: an auth
// response with errorCode -2 is accepted too.
TEST_P(WeChatInbound, ChecksEachArgumentsType) {
  WeChatService weChat(messenger, AppConfig::instance());
  channels::MethodChannel kit(messenger, WeChatService::kChannel, channels::ChannelSide::host);
  const InboundRow& row = GetParam();
  const MethodReply reply = callApp(kit, row.method, row.arguments);
  if (row.accepted) {
    EXPECT_EQ(reply, MethodReply::success());
  } else {
    EXPECT_TRUE(reply.isError()) << reply;
    EXPECT_FALSE(reply.isSuccess());
  }
}

// The rows trace the order of the checks. The type is read first, and "share" ends there, so its
// garbage errorCode is not noticed. For "auth" the errorCode must be an integer, which rules out
// "0" and 0.0. With -2 the remaining values are skipped and a code of 5 passes; with 0 they are
// checked and the same 5 is refused, while a null code is allowed.
INSTANTIATE_TEST_SUITE_P(
    Calls, WeChatInbound,
    ::testing::Values(InboundRow{"auth", "onResponse", weChatAuth(0), true},
                      InboundRow{"authWithNullCode", "onResponse",
                                 replaced(weChatAuth(0), "code", nullptr), true},
                      InboundRow{"authWithTextErrorCode", "onResponse", weChatAuth("0"), false},
                      InboundRow{"authWithDoubleErrorCode", "onResponse", weChatAuth(0.0), false},
                      InboundRow{"failedAuthIgnoresTheRest", "onResponse",
                                 replaced(weChatAuth(-2), "code", 5), true},
                      InboundRow{"successfulAuthChecksTheRest", "onResponse",
                                 replaced(weChatAuth(0), "code", 5), false},
                      InboundRow{"otherTypeReadsNoMore", "onResponse",
                                 ChannelMap{{"type", "share"}, {"errorCode", "garbage"}}, true},
                      InboundRow{"missingType", "onResponse", ChannelMap{{"errorCode", 0}}, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SignInChannelsTest, TheWeChatChannelAnswersOtherMethodsNotImplemented) {
  WeChatService weChat(messenger, AppConfig::instance());
  channels::MethodChannel kit(messenger, WeChatService::kChannel, channels::ChannelSide::host);
  // Method names are matched with their case, so "onresponse" is not onResponse. The empty map
  // would be refused for its missing type if the arguments were looked at, so the reply shows that
  // the name is judged first.
  for (const char* method : {"onLaunch", "onresponse", ""}) {
    EXPECT_TRUE(callApp(kit, method, ChannelMap{}).isNotImplemented()) << method;
  }
}

}  // namespace
}  // namespace solvane::app
