/*
 * Drives the permission plugin through its method channel with a fake authorization and a fake
 * settings opener, and tests the number mapping, the request collector and the settings launcher
 * on their own. The fixture sends a call from the app side and waits until the reply is stored. A
 * microphone that is already decided is answered from its status; an undecided one keeps a request
 * open until the test runs the stored callback. Replies carry statuses as integers: 0 denied, 1
 * granted, 2 restricted, 4 permanently denied.
 */
#include "packages/permission_manager/linux/permission_manager_plugin.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace solvane::permission_manager {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using testing::waitUntil;
using AuthStatus = CaptureAuthorization::Status;

// The capture authorisation as a test wants it; a request is answered by the test.
class FakeAuthorization final : public CaptureAuthorization {
 public:
  Status status() override { return current; }
  // Keeps only the latest callback: a second request overwrites the first, while the counter still
  // shows both.
  void requestAccess(std::function<void(bool)> granted) override {
    ++requests;
    pending = std::move(granted);
  }

  // Starts undecided, the state in which a request for the microphone prompts.
  Status current = Status::notDetermined;
  int requests = 0;
  std::function<void(bool)> pending;
};

class FakeOpener final : public SettingsOpener {
 public:
  // The pane is recorded whatever the answer, so a test can also see attempts that were answered
  // with false.
  bool open(SettingsPane pane) override {
    panes.push_back(pane);
    return answer;
  }
  std::vector<SettingsPane> panes;
  bool answer = true;
};

class PermissionPluginTest : public ::testing::Test {
 protected:
  PermissionPluginTest() {
    auto auth = std::make_unique<FakeAuthorization>();
    auto opener = std::make_unique<FakeOpener>();
    // The raw pointers are taken before ownership moves to the plugin. They let a test steer the
    // fakes and are valid only as long as the plugin keeps them.
    authorization = auth.get();
    settings = opener.get();
    plugin =
        std::make_unique<PermissionManagerPlugin>(messenger, std::move(auth), std::move(opener));
  }

  // Clears the previous reply first, so that a wait cannot take an old answer for the new one. It
  // returns without waiting, for tests that must act while the call is still open.
  void send(const std::string& method, ChannelValue args) {
    reply.reset();
    app.invokeMethod(method, std::move(args), [this](const MethodReply& r) { reply = r; });
  }
  // A reply that does not come fails the expectation, and noHandler is returned in place of
  // reading an empty optional.
  MethodReply call(const std::string& method, ChannelValue args = {}) {
    send(method, std::move(args));
    EXPECT_TRUE(waitUntil([this] { return reply.has_value(); }));
    return reply.value_or(MethodReply::noHandler());
  }

  channels::ChannelMessenger messenger;
  channels::MethodChannel app{messenger, PermissionManagerPlugin::kChannelName,
                              channels::ChannelSide::app};
  FakeAuthorization* authorization = nullptr;
  FakeOpener* settings = nullptr;
  std::unique_ptr<PermissionManagerPlugin> plugin;
  std::optional<MethodReply> reply;
};

// The one error expected for malformed arguments, in checks and requests alike; its text speaks of
// a permission type even where a list was wrong.
const MethodReply kInvalid =
    MethodReply::error("INVALID_ARGUMENTS", "Expected integer argument for permission type");

// The known numbers have gaps: 38 and 998 are taken, 39, 500 and 997 are not. 4294967303 is 2^32 +
// 7, which would pass for the microphone if it were cut to 32 bits.
TEST(PermissionTest, NumbersNameExactlyTheKnownKinds) {
  EXPECT_EQ(permissionFromInt(1), Permission::camera);
  EXPECT_EQ(permissionFromInt(7), Permission::microphone);
  EXPECT_EQ(permissionFromInt(33), Permission::scheduleExactAlarms);
  EXPECT_EQ(permissionFromInt(38), Permission::backgroundRefresh);
  EXPECT_EQ(permissionFromInt(998), Permission::readPasteboard);
  EXPECT_EQ(permissionFromInt(999), Permission::unknown);
  for (std::int64_t n : {0LL, -1LL, 39LL, 500LL, 997LL, 1000LL, 4294967303LL}) {
    EXPECT_FALSE(permissionFromInt(n)) << n;
  }
  // Numbers that name nothing are dropped, while order and duplicates are kept: of {7, 0, 1, 7,
  // 39} there remain microphone, camera, microphone.
  EXPECT_EQ(permissionsFromIntArray({7, 0, 1, 7, 39}),
            (std::vector<Permission>{Permission::microphone, Permission::camera,
                                     Permission::microphone}));
}

struct CheckRow {
  const char* name;
  AuthStatus authorization;
  ChannelValue args;
  MethodReply expected;
};

class CheckPermissionStatus : public PermissionPluginTest,
                              public ::testing::WithParamInterface<CheckRow> {};

TEST_P(CheckPermissionStatus, AnswersByTheTable) {
  authorization->current = GetParam().authorization;
  EXPECT_EQ(call("checkPermissionStatus", GetParam().args), GetParam().expected);
  EXPECT_EQ(authorization->requests, 0) << "a check never prompts";
}

// Only the microphone follows the authorization; camera and kind 999 answer 0 even when it is
// authorized. Values are not converted, so 7.0 and true are refused although 7 is valid. A key
// that is not a string spoils the whole map, even beside a correct "permission" entry.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckPermissionStatus,
    ::testing::Values(
        CheckRow{"micNotDetermined", AuthStatus::notDetermined, ChannelMap{{"permission", 7}},
                 MethodReply::success(0)},
        CheckRow{"micDenied", AuthStatus::denied, ChannelMap{{"permission", 7}},
                 MethodReply::success(4)},
        CheckRow{"micAuthorized", AuthStatus::authorized, ChannelMap{{"permission", 7}},
                 MethodReply::success(1)},
        CheckRow{"micRestricted", AuthStatus::restricted, ChannelMap{{"permission", 7}},
                 MethodReply::success(2)},
        CheckRow{"camera", AuthStatus::authorized, ChannelMap{{"permission", 1}},
                 MethodReply::success(0)},
        CheckRow{"unknownKind", AuthStatus::authorized, ChannelMap{{"permission", 999}},
                 MethodReply::success(0)},
        CheckRow{"numberNamingNone", AuthStatus::authorized, ChannelMap{{"permission", 39}},
                 kInvalid},
        CheckRow{"text", AuthStatus::authorized, ChannelMap{{"permission", "7"}}, kInvalid},
        CheckRow{"double", AuthStatus::authorized, ChannelMap{{"permission", 7.0}}, kInvalid},
        CheckRow{"bool", AuthStatus::authorized, ChannelMap{{"permission", true}}, kInvalid},
        CheckRow{"wrapsToSevenIn32Bits", AuthStatus::authorized,
                 ChannelMap{{"permission", 4294967303LL}}, kInvalid},
        CheckRow{"emptyMap", AuthStatus::authorized, ChannelMap{}, kInvalid},
        CheckRow{"noArguments", AuthStatus::authorized, ChannelValue(), kInvalid},
        CheckRow{"nonStringKey", AuthStatus::authorized, ChannelMap{{"permission", 7}, {1, 1}},
                 kInvalid}),
    [](const auto& row) { return std::string(row.param.name); });

struct RequestRow {
  const char* name;
  AuthStatus authorization;
  ChannelValue args;
  MethodReply expected;
};

class RequestAnsweredAtOnce : public PermissionPluginTest,
                              public ::testing::WithParamInterface<RequestRow> {};

TEST_P(RequestAnsweredAtOnce, WithoutPrompt) {
  authorization->current = GetParam().authorization;
  EXPECT_EQ(call("requestPermissions", GetParam().args), GetParam().expected);
  EXPECT_EQ(authorization->requests, 0);
}

// The undecided rows do not prompt because the microphone is not in their lists. Unknown numbers
// are dropped, so {0, 100} answers an empty map, but one element of the wrong type rejects the
// whole call. The camera answers 4 here, where a check answers 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestAnsweredAtOnce,
    ::testing::Values(RequestRow{"emptyList", AuthStatus::notDetermined,
                                 ChannelMap{{"permissions", ChannelValue::List{}}},
                                 MethodReply::success(ChannelMap{})},
                      RequestRow{"onlyUnknownNumbers", AuthStatus::notDetermined,
                                 ChannelMap{{"permissions", ChannelValue::List{0, 100}}},
                                 MethodReply::success(ChannelMap{})},
                      RequestRow{"camera", AuthStatus::notDetermined,
                                 ChannelMap{{"permissions", ChannelValue::List{1}}},
                                 MethodReply::success(ChannelMap{{1, 4}})},
                      RequestRow{"micRefusedEarlier", AuthStatus::denied,
                                 ChannelMap{{"permissions", ChannelValue::List{7}}},
                                 MethodReply::success(ChannelMap{{7, 4}})},
                      RequestRow{"micAuthorized", AuthStatus::authorized,
                                 ChannelMap{{"permissions", ChannelValue::List{7, 1}}},
                                 MethodReply::success(ChannelMap{{7, 1}, {1, 4}})},
                      RequestRow{"micRestricted", AuthStatus::restricted,
                                 ChannelMap{{"permissions", ChannelValue::List{7}}},
                                 MethodReply::success(ChannelMap{{7, 2}})},
                      RequestRow{"listAsText", AuthStatus::authorized,
                                 ChannelMap{{"permissions", "7"}}, kInvalid},
                      RequestRow{"listWithText", AuthStatus::authorized,
                                 ChannelMap{{"permissions", ChannelValue::List{7, "7"}}}, kInvalid},
                      RequestRow{"listWithBool", AuthStatus::authorized,
                                 ChannelMap{{"permissions", ChannelValue::List{7, true}}},
                                 kInvalid},
                      RequestRow{"noArguments", AuthStatus::authorized, ChannelValue(), kInvalid}),
    [](const auto& row) { return std::string(row.param.name); });

// The camera settles to 4 without a prompt, but the single reply is held back until the microphone
// is decided as well. The callbacks run on other threads, so the plugin has to accept an answer
// from outside the thread that made the call.
TEST_F(PermissionPluginTest, UndecidedMicrophoneWaitsForTheAnswerFromAnotherThread) {
  send("requestPermissions", ChannelMap{{"permissions", ChannelValue::List{1, 7, 7}}});
  ASSERT_TRUE(waitUntil([this] { return authorization->requests > 0; }));
  // Handling queued events gives a premature reply its chance to arrive; without this the check
  // below could pass merely because it looked too early.
  testing::drainEvents();
  EXPECT_FALSE(reply) << "not answered before the microphone is decided";
  // [1, 7, 7] asks the microphone twice: both prompts are answered, the call once.
  ASSERT_EQ(authorization->requests, 2);
  // The fake holds the second callback, and it is used for both prompts. Each join ends one thread
  // before the next step, so true surely comes before false. The first answer counts: the reply
  // has {7: 1} although a refusal follows.
  auto answer = authorization->pending;
  std::thread([answer] { answer(true); }).join();
  std::thread([answer] { answer(false); }).join();
  ASSERT_TRUE(waitUntil([this] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodReply::success(ChannelMap{{1, 4}, {7, 1}}));
}

// The fake's status stays notDetermined, which a check would report as 0. The 4 therefore comes
// from the answer to the prompt and not from reading the status again.
TEST_F(PermissionPluginTest, RefusedPromptAnswersPermanentlyDenied) {
  send("requestPermissions", ChannelMap{{"permissions", ChannelValue::List{7}}});
  ASSERT_TRUE(waitUntil([this] { return authorization->pending != nullptr; }));
  std::thread([answer = authorization->pending] { answer(false); }).join();
  ASSERT_TRUE(waitUntil([this] { return reply.has_value(); }));
  EXPECT_EQ(*reply, MethodReply::success(ChannelMap{{7, 4}}));
}

// The microphone's error ends the request while the camera is still open. The camera's later
// status neither runs the callback a second time nor replaces the error.
TEST(PermissionRequestTest, ErrorAnswersAtOnceAndLaterCompletionsChangeNothing) {
  int finished = 0;
  PermissionManager::RequestOutcome last;
  PermissionRequest request({Permission::microphone, Permission::camera},
                            [&](PermissionManager::RequestOutcome o) {
                              ++finished;
                              last = o;
                            });
  request.complete(Permission::microphone, PermissionError{"E", "failed"});
  request.complete(Permission::camera, PermissionStatus::denied);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(std::get<PermissionError>(last), (PermissionError{"E", "failed"}));
}

struct SettingsRow {
  const char* name;
  ChannelValue args;
  SettingsPane pane;
};

class OpenAppSettings : public PermissionPluginTest,
                        public ::testing::WithParamInterface<SettingsRow> {};

// Each row makes the call twice, so the pane is expected twice. The opener is asked again after a
// false answer, and its earlier result is not remembered.
TEST_P(OpenAppSettings, OpensTheMatchingPaneAndAnswersTheOpenersResult) {
  settings->answer = false;
  EXPECT_EQ(call("openAppSettings", GetParam().args), MethodReply::success(false));
  settings->answer = true;
  EXPECT_EQ(call("openAppSettings", GetParam().args), MethodReply::success(true));
  EXPECT_EQ(settings->panes, (std::vector<SettingsPane>{GetParam().pane, GetParam().pane}));
}

// A bad argument is no error here, unlike in the other two methods: missing arguments, null, text
// and an unknown number fall back to the general pane. So does contacts, while microphone and
// camera have panes of their own.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpenAppSettings,
    ::testing::Values(
        SettingsRow{"noArguments", ChannelValue(), SettingsPane::general},
        SettingsRow{"nullPermission", ChannelMap{{"permission", nullptr}}, SettingsPane::general},
        SettingsRow{"contacts", ChannelMap{{"permission", 2}}, SettingsPane::general},
        SettingsRow{"unknownNumber", ChannelMap{{"permission", 39}}, SettingsPane::general},
        SettingsRow{"text", ChannelMap{{"permission", "7"}}, SettingsPane::general},
        SettingsRow{"microphone", ChannelMap{{"permission", 7}}, SettingsPane::microphone},
        SettingsRow{"camera", ChannelMap{{"permission", 1}}, SettingsPane::camera}),
    [](const auto& row) { return std::string(row.param.name); });

// Method names are case-sensitive: the capital C alone makes the first call unknown, although its
// argument is valid.
TEST_F(PermissionPluginTest, OtherMethodsAreNotImplemented) {
  EXPECT_EQ(call("CheckPermissionStatus", ChannelMap{{"permission", 7}}),
            MethodReply::notImplemented());
  EXPECT_EQ(call("shouldShowRequestRationale"), MethodReply::notImplemented());
}

// Starts a real shell script that writes its arguments to a file, which shows both that it ran and
// what it was given. The missing program stands first in the list, so it has to be passed over.
TEST(DesktopSettingsOpenerTest, StartsTheFirstInstalledProgramWithFixedArguments) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString record = dir.filePath("args.txt");
  const QString script = dir.filePath("sound-settings");
  {
    // The inner scope closes the file before the script is started; Linux refuses to execute a
    // file that is still open for writing.
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\necho \"$@\" > '" + record + "'\n").toUtf8());
  }
  // A newly written file has no execute permission, and without it the script could not be
  // started.
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  DesktopSettingsOpener opener({{dir.filePath("missing-program"), {"x"}}, {script, {"--tab=4"}}});
  EXPECT_TRUE(opener.open(SettingsPane::microphone));
  // The script may still be running when open returns, and the shell creates the file before echo
  // fills it. Existence alone is therefore not enough, and the size is checked too.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(record) && QFile(record).size() > 0; }));
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Trimming removes the newline that echo adds. What remains is the configured argument alone, so
  // the pane is not passed on to the program.
  EXPECT_EQ(file.readAll().trimmed(), "--tab=4");
}

TEST(DesktopSettingsOpenerTest, AnswersFalseWhenNoProgramIsInstalled) {
  QTemporaryDir dir;
  EXPECT_FALSE(
      DesktopSettingsOpener({{dir.filePath("nothing-here"), {}}}).open(SettingsPane::general));
  // With no programs to try the answer is false as well.
  EXPECT_FALSE(DesktopSettingsOpener(std::vector<DesktopSettingsOpener::Program>{})
                   .open(SettingsPane::general));
}

}  // namespace
}  // namespace solvane::permission_manager
