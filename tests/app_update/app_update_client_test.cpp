/*
 * Tests the app's end of the "app_update" method channel against a host end that the test plays on
 * the same messenger. Requests leave through AppUpdateClient, are recorded in `calls`, and are
 * answered from `replies` or kept open in `held`. Events travel the other way as "onEvent" and
 * reach both subscribers and the service. AppUpdateService builds on the client: a start-up sends
 * "init" unless that has already succeeded, then a silent check, and the service keeps a reported
 * release until a screen takes it.
 */
#include "packages/app_update/client/app_update_client.h"
#include "packages/app_update/client/app_update_service.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace solvane::app_update::client {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::solvane::testing::await;
using ::solvane::testing::drainEvents;
using ::solvane::testing::waitUntil;

// The last field, the certificate list, is empty here, so the "init" message has four entries and
// not five.
const AppUpdateConfig kConfig{"https://h.example.cn/api/app_version/",
                              "1234567890",
                              "https://h.example.cn/appcast.xml",
                              "https://h.example.cn/appcast-win.xml",
                              {}};

// A host end that records each call and answers it from a queue of replies (success(null)
// when the queue is empty); with `holdAnswers` it keeps the answer slots for the test to fill.
class AppUpdateClientTest : public ::testing::Test {
 protected:
  // Each test calls this itself, because a test that leaves it out stands for a platform without
  // the plugin.
  void installHost() {
    host.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      calls.push_back(call);
      // Holding goes before the queue: `replies` stays untouched, and each call adds one slot, so
      // held.size() tells how many calls have arrived since holding began.
      if (holdAnswers) {
        held.push_back(result);
        return;
      }
      MethodReply reply;
      if (!replies.empty()) {
        reply = replies.front();
        replies.pop_front();
      }
      result.reply(reply);
    });
  }

  int callsOf(const std::string& method) const {
    int n = 0;
    for (const MethodCall& call : calls) n += call.method == method ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order, so the service goes before the client it uses, and
  // both go before the messenger.
  channels::ChannelMessenger messenger;
  channels::MethodChannel host{messenger, "app_update", channels::ChannelSide::host};
  AppUpdateClient client{messenger};
  AppUpdateService service{client};
  std::vector<MethodCall> calls;
  std::deque<MethodReply> replies;
  bool holdAnswers = false;
  std::vector<MethodResult> held;
};

TEST_F(AppUpdateClientTest, InitSendsTheFourAddressesInTheirOrder) {
  installHost();
  ASSERT_TRUE(await(client.init(kConfig)).isOk());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "init");
  const ChannelMap* map = calls[0].arguments.map();
  ASSERT_NE(map, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *map) keys.push_back(*key.string());
  // Compared as a list, so a changed order fails as well as a missing or an extra key.
  EXPECT_EQ(keys, (std::vector<std::string>{"versionQueryUrl", "iosAppStoreAppId", "macFeedUrl",
                                            "winFeedUrl"}));
  EXPECT_EQ(calls[0].arguments, kConfig.toChannelValue());
  EXPECT_EQ(*map->find("macFeedUrl"), ChannelValue("https://h.example.cn/appcast.xml"));
}

TEST_F(AppUpdateClientTest, InitNamesTheTrustedAuthoritiesWhenThereAreAny) {
  installHost();
  AppUpdateConfig config = kConfig;
  config.trustedCertificates = {"-----BEGIN CERTIFICATE-----\nA\n", "B"};
  ASSERT_TRUE(await(client.init(config)).isOk());
  ASSERT_EQ(calls.size(), 1u);
  const ChannelMap* map = calls[0].arguments.map();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 5u);
  // The certificates travel as byte values, not as text, and in the order of the config. "B" shows
  // that the client passes the entries on without checking their form.
  EXPECT_EQ(
      *map->find("trustedCertificates"),
      ChannelValue(ChannelValue::List{ChannelValue::fromBytes("-----BEGIN CERTIFICATE-----\nA\n"),
                                      ChannelValue::fromBytes("B")}));
}

struct ReplyRow {
  const char* name;
  MethodReply reply;
  const char* expected;  // the Result's text form
};

class CheckAnswers : public AppUpdateClientTest, public ::testing::WithParamInterface<ReplyRow> {};

// Each row queues one reply and compares the text of the whole Result, which fixes the kind of an
// error and its message together. The call itself must be the same for each row.
TEST_P(CheckAnswers, MapToBooleansOrErrors) {
  installHost();
  replies.push_back(GetParam().reply);
  const Result<bool> taken = await(client.checkForUpdate(false));
  EXPECT_EQ(taken.toString(), GetParam().expected);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (MethodCall{"checkForUpdate", ChannelMap{{"isSilent", false}}}));
}

// A null answer and a missing implementation both mean "no update" and are no errors. Error codes
// match by exact case, so "network_error" becomes unknown but keeps its message. A success of the
// wrong type is a format error: 1 and "true" are not taken for true.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckAnswers,
    ::testing::Values(
        ReplyRow{"true", MethodReply::success(true), "Result<bool>.ok(true)"},
        ReplyRow{"false", MethodReply::success(false), "Result<bool>.ok(false)"},
        ReplyRow{"null", MethodReply::success(), "Result<bool>.ok(false)"},
        ReplyRow{"notImplemented", MethodReply::notImplemented(), "Result<bool>.ok(false)"},
        ReplyRow{"networkError", MethodReply::error("NETWORK_ERROR", "offline"),
                 "Result<bool>.error(AppUpdateError{code: AppUpdateErrorCode.networkError, "
                 "message: offline})"},
        ReplyRow{"serviceError", MethodReply::error("SERVICE_ERROR", "down"),
                 "Result<bool>.error(AppUpdateError{code: AppUpdateErrorCode.serviceError, "
                 "message: down})"},
        ReplyRow{"lowerCaseCode", MethodReply::error("network_error", "offline"),
                 "Result<bool>.error(AppUpdateError{code: AppUpdateErrorCode.unknown, "
                 "message: offline})"},
        ReplyRow{"otherCodeNoMessage", MethodReply::error("FOO"),
                 "Result<bool>.error(AppUpdateError{code: AppUpdateErrorCode.unknown, "
                 "message: null})"},
        ReplyRow{"integerAnswer", MethodReply::success(1),
                 "Result<bool>.error(FormatException: the update check answered 1 instead of "
                 "a boolean)"},
        ReplyRow{"textAnswer", MethodReply::success("true"),
                 "Result<bool>.error(FormatException: the update check answered \"true\" "
                 "instead of a boolean)"}),
    [](const auto& row) { return std::string(row.param.name); });

// No handler is installed, so the host end answers nothing of its own. The client treats that as a
// platform without updates: init succeeds, the check gives false, and nothing is logged.
TEST_F(AppUpdateClientTest, WithoutThePluginInitCountsAsDoneAndChecksAnswerFalse) {
  app::testing::LogCapture log;
  EXPECT_TRUE(await(client.init(kConfig)).isOk());
  EXPECT_EQ(await(client.checkForUpdate(true)).toString(), "Result<bool>.ok(false)");
  await(runUpdateStartup(service, kConfig));
  EXPECT_TRUE(service.initialized());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(AppUpdateClientTest, TwoStartupsSendInitOnceAndTwoSilentChecks) {
  installHost();
  await(runUpdateStartup(service, kConfig));
  await(runUpdateStartup(service, kConfig));
  // The first start-up leaves the service initialized, so the second one skips "init" but still
  // checks.
  EXPECT_EQ(callsOf("init"), 1);
  ASSERT_EQ(callsOf("checkForUpdate"), 2);
  EXPECT_EQ(calls.back(), (MethodCall{"checkForUpdate", ChannelMap{{"isSilent", true}}}));
  EXPECT_TRUE(service.initialized());
}

// The task starts running at once and goes on after the caller drops it, so a test can have
// several start-ups under way. `service` is used only to begin the start-up, but `done` must live
// until the coroutine ends.
QCoro::Task<> startUp(AppUpdateService* service, bool* done) {
  co_await runUpdateStartup(*service, kConfig);
  *done = true;
}

TEST_F(AppUpdateClientTest, OverlappingStartupsShareOneInit) {
  installHost();
  holdAnswers = true;
  bool firstDone = false;
  bool secondDone = false;
  startUp(&service, &firstDone);
  startUp(&service, &secondDone);
  ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
  drainEvents();
  EXPECT_EQ(callsOf("init"), 1);  // the second start-up waits for the first one's "init"
  held[0].success();
  // Slot 0 is the single "init", already answered. Slots 1 and 2 are the checks of the two
  // start-ups, which could not go out before it.
  ASSERT_TRUE(waitUntil([&] { return held.size() == 3; }));
  for (std::size_t i = 1; i < held.size(); ++i) held[i].success(true);
  ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
  EXPECT_EQ(callsOf("init"), 1);
  EXPECT_EQ(callsOf("checkForUpdate"), 2);
  EXPECT_TRUE(service.initialized());
}

// The app may go while "init" waits for the host: its answer then touches nothing of the
// service, and the start-up goes no further.
TEST_F(AppUpdateClientTest, AServiceDestroyedWhileInitIsOnItsWayIsLeftAlone) {
  installHost();
  holdAnswers = true;
  auto going = std::make_unique<AppUpdateService>(client);
  bool done = false;
  startUp(going.get(), &done);
  ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
  // Only the service goes; the client and the channel stay, so the answer below still finds its
  // way back to the suspended start-up.
  going.reset();
  held[0].success();
  // The start-up must come to an end and not hang, though it sends no check any more.
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(callsOf("init"), 1);
  EXPECT_EQ(callsOf("checkForUpdate"), 0);
}

TEST_F(AppUpdateClientTest, AFailedInitIsLoggedTheCheckStillRunsAndTheNextStartTriesAgain) {
  installHost();
  app::testing::LogCapture log;
  // The first reply goes to "init" and the second to the check. The queue is then empty, so the
  // later start-up gets success(null) for both of its calls.
  replies.push_back(MethodReply::error("PLUGIN_ERROR", "Invalid arguments for initialization"));
  replies.push_back(MethodReply::error("NETWORK_ERROR", "offline"));
  await(runUpdateStartup(service, kConfig));
  EXPECT_FALSE(service.initialized());
  EXPECT_EQ(callsOf("checkForUpdate"), 1);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "Failed to initialize app update: AppUpdateError{code: "
                "AppUpdateErrorCode.pluginError, message: Invalid arguments for initialization}",
                "Failed to check for app update: AppUpdateError{code: "
                "AppUpdateErrorCode.networkError, message: offline}"}));

  // A failed "init" left the service uninitialized, which is what makes this start-up send it a
  // second time.
  await(runUpdateStartup(service, kConfig));
  EXPECT_EQ(callsOf("init"), 2);
  EXPECT_TRUE(service.initialized());
}

TEST_F(AppUpdateClientTest, TheServiceCheckDropsTheAnswerAndPassesErrorsOn) {
  installHost();
  replies.push_back(MethodReply::success(false));
  // The host answers false, yet the result is a plain ok, because VoidResult has no room for the
  // boolean. This check is not silent, unlike the one a start-up sends.
  EXPECT_TRUE(await(service.checkForUpdate()).isOk());
  EXPECT_EQ(calls.back(), (MethodCall{"checkForUpdate", ChannelMap{{"isSilent", false}}}));
  replies.push_back(MethodReply::error("SERVICE_ERROR", "down"));
  const VoidResult failed = await(service.checkForUpdate());
  ASSERT_TRUE(failed.isError());
  ASSERT_NE(failed.errorAs<AppUpdateError>(), nullptr);
  EXPECT_EQ(failed.errorAs<AppUpdateError>()->code(), AppUpdateErrorCode::serviceError);
}

struct EventRow {
  const char* name;
  ChannelValue arguments;
  std::optional<AppUpdateEvent> event;  // none: the host gets an error answer
};

class HostEvents : public AppUpdateClientTest, public ::testing::WithParamInterface<EventRow> {};

// Looks at both ends of an event: the reply that the host gets and what a subscriber receives. A
// refused event must give an error reply and reach nobody; draining first gives a wrongly
// delivered one time to show up.
TEST_P(HostEvents, AreDecodedOrRefused) {
  std::vector<AppUpdateEvent> received;
  auto subscription =
      client.events().subscribe([&](const AppUpdateEvent& e) { received.push_back(e); });
  std::optional<MethodReply> answer;
  host.invokeMethod("onEvent", GetParam().arguments,
                    [&](const MethodReply& reply) { answer = reply; });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  drainEvents();
  if (GetParam().event) {
    EXPECT_EQ(*answer, MethodReply::success());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], *GetParam().event);
  } else {
    EXPECT_TRUE(answer->isError()) << answer->toString();
    EXPECT_TRUE(received.empty());
  }
}

// Only "code" is required, and it must be an integer: 42 matches no known event and is decoded as
// unknown, while "2" as text is refused. The texts may be absent or null, but a number in
// "version" or "downloadUrl" refuses the whole event.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostEvents,
    ::testing::Values(
        EventRow{"hasUpdate", ChannelMap{{"code", 2}, {"version", "0.2.0"}, {"buildNumber", "7"}},
                 AppUpdateEvent{AppUpdateEventCode::hasUpdate, "0.2.0", "7", std::nullopt}},
        EventRow{
            "hasUpdateWithItsPage",
            ChannelMap{{"code", 2},
                       {"version", "0.2.0"},
                       {"buildNumber", "7"},
                       {"downloadUrl", "https://d.example.cn/"}},
            AppUpdateEvent{AppUpdateEventCode::hasUpdate, "0.2.0", "7", "https://d.example.cn/"}},
        EventRow{
            "nullTexts", ChannelMap{{"code", 1}, {"version", nullptr}},
            AppUpdateEvent{AppUpdateEventCode::noUpdate, std::nullopt, std::nullopt, std::nullopt}},
        EventRow{
            "unmatchedCode", ChannelMap{{"code", 42}},
            AppUpdateEvent{AppUpdateEventCode::unknown, std::nullopt, std::nullopt, std::nullopt}},
        EventRow{"numberPage", ChannelMap{{"code", 2}, {"downloadUrl", 1}}, std::nullopt},
        EventRow{"noCode", ChannelMap{{"version", "0.2.0"}}, std::nullopt},
        EventRow{"textCode", ChannelMap{{"code", "2"}}, std::nullopt},
        EventRow{"numberVersion", ChannelMap{{"code", 2}, {"version", 2}}, std::nullopt},
        EventRow{"notAMap", ChannelValue(2), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// The newer release a background check reports waits in the service until a screen takes it,
// and only the first of a run is handed out.
TEST_F(AppUpdateClientTest, AFindingIsHandedOutOncePerRun) {
  int pendingSignals = 0;
  QObject::connect(&service, &AppUpdateService::findingPending, [&] { ++pendingSignals; });
  const auto report = [&](ChannelMap event) {
    std::optional<MethodReply> answer;
    host.invokeMethod("onEvent", std::move(event),
                      [&](const MethodReply& reply) { answer = reply; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    drainEvents();
  };
  // Code 1 is noUpdate and leaves nothing to take. The empty take below does not use up the run's
  // one finding, since a later one still succeeds.
  report(ChannelMap{{"code", 1}});
  EXPECT_FALSE(service.hasPendingFinding());
  EXPECT_FALSE(service.takePendingFinding());

  report(ChannelMap{{"code", 2}, {"version", "0.2.0"}, {"buildNumber", "7"}});
  report(ChannelMap{{"code", 2}, {"version", "0.3.0"}, {"buildNumber", "8"}});
  // Each report made before a take sends the signal, but only one finding is kept: 0.3.0 has
  // replaced 0.2.0.
  EXPECT_EQ(pendingSignals, 2);
  ASSERT_TRUE(service.hasPendingFinding());
  const auto finding = service.takePendingFinding();
  ASSERT_TRUE(finding);
  EXPECT_EQ(finding->version, QStringLiteral("0.3.0"));  // the latest one not shown yet
  EXPECT_FALSE(service.takePendingFinding());

  // Once a finding has been taken, a still newer release is dropped without a signal, so the count
  // stays at 2.
  report(ChannelMap{{"code", 2}, {"version", "0.4.0"}, {"buildNumber", "9"}});
  EXPECT_EQ(pendingSignals, 2);
  EXPECT_FALSE(service.hasPendingFinding());
}

// The host must get a definite answer to a method name the client does not know; without one it
// would wait on.
TEST_F(AppUpdateClientTest, AnyOtherHostCallIsNotImplemented) {
  std::optional<MethodReply> answer;
  host.invokeMethod("foo", {}, [&](const MethodReply& reply) { answer = reply; });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(answer->isNotImplemented());
}

// Codes are matched by exact case, so "Plugin_Error" gives unknown. The text "UNKNOWN" gives the
// same value, so a caller cannot tell a reported unknown error from an unmatched code.
TEST(AppUpdateErrorCode, CodeTextsMapExactly) {
  EXPECT_EQ(appUpdateErrorCodeFrom("PLUGIN_ERROR"), AppUpdateErrorCode::pluginError);
  EXPECT_EQ(appUpdateErrorCodeFrom("UNKNOWN"), AppUpdateErrorCode::unknown);
  EXPECT_EQ(appUpdateErrorCodeFrom("Plugin_Error"), AppUpdateErrorCode::unknown);
  EXPECT_EQ(appUpdateErrorCodeFrom(""), AppUpdateErrorCode::unknown);
  EXPECT_STREQ(codeText(AppUpdateErrorCode::serviceError), "SERVICE_ERROR");
  EXPECT_EQ(toString(AppUpdateEventCode::downloaded), "AppUpdateEventCode.downloaded");
}

}  // namespace
}  // namespace solvane::app_update::client
