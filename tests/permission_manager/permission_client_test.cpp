/*
 * Checks the client end of the permission channel by answering its calls from a host-side handler
 * in the same process. A test sets the reply, runs the client's coroutine to its end, then looks
 * at the Result and at the recorded calls. The parameterized suites feed failed or malformed
 * replies and compare the resulting error text exactly. The last test uses no canned replies: it
 * joins the client to the plugin over one messenger, so both must agree on method names, argument
 * shapes and numbers.
 */
#include "packages/permission_manager/client/permission_manager_client.h"
#include "packages/permission_manager/linux/permission_manager_plugin.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <optional>

namespace solvane::permission_manager::client {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::solvane::testing::waitUntil;

// Carries the result out through a pointer, so code that is not a coroutine can poll for it. The
// task is taken by value, which keeps it in the coroutine frame while it is suspended; `out` has
// to stay valid until the task completes.
template <class T>
QCoro::Task<> keep(QCoro::Task<Result<T>> task, std::optional<Result<T>>* out) {
  *out = co_await std::move(task);
}

template <class T>
Result<T> runToEnd(QCoro::Task<Result<T>> task) {
  std::optional<Result<T>> out;
  // The outer task is dropped at once. A QCoro task starts when it is called and runs on without
  // its Task object, so the wait below is what sees it finish.
  keep(std::move(task), &out);
  EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
  // A wait that gave up has already been recorded as a failure; the error lets the caller go on
  // without reading an empty optional.
  return out ? *out : Result<T>::error(makeError("Test", "no answer"));
}

// A native end that answers every call with `reply` and records what it was sent.
class PermissionClientTest : public ::testing::Test {
 protected:
  PermissionClientTest() {
    // The handler reads `reply` when a call arrives, not when it is installed, so a test can
    // change the answer between two calls.
    native.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      calls.push_back(call);
      result.reply(reply);
    });
  }

  // Declared first because the channel and the client are built on it; it is also destroyed after
  // them.
  channels::ChannelMessenger messenger;
  channels::MethodChannel native{messenger, "permission_manager", channels::ChannelSide::host};
  PermissionManagerClient client{messenger};
  std::vector<MethodCall> calls;
  MethodReply reply;
};

// The microphone goes out as 7 in a one-entry map, and the 1 that comes back reads as granted.
TEST_F(PermissionClientTest, CheckSendsTheNumberAndReadsTheStatus) {
  reply = MethodReply::success(1);
  const auto status = runToEnd(client.checkPermissionStatus(Permission::microphone));
  ASSERT_TRUE(status.isOk()) << status.toString();
  EXPECT_EQ(status.toString(), "Result<PermissionStatus>.ok(PermissionStatus.granted)");
  EXPECT_EQ(status.value(), PermissionStatus::granted);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (MethodCall{"checkPermissionStatus", ChannelMap{{"permission", 7}}}));
}

// A reply that must become an error, and the exact text that error prints.
struct BadReplyRow {
  const char* name;
  MethodReply reply;
  const char* errorText;
};

class CheckFailures : public PermissionClientTest,
                      public ::testing::WithParamInterface<BadReplyRow> {};

TEST_P(CheckFailures, BecomeErrors) {
  reply = GetParam().reply;
  const auto status = runToEnd(client.checkPermissionStatus(Permission::microphone));
  ASSERT_TRUE(status.isError());
  EXPECT_EQ(status.error()->toString(), GetParam().errorText);
}

// PermissionError prints code, message and details, with null for a part that is absent: no
// details ends the first row in null, and no message with details 5 gives "X, null, 5". A success
// reply fails too if its value is not an integer or names no status: 5 is still provisional, 6 is
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckFailures,
    ::testing::Values(
        BadReplyRow{"errorReply",
                    MethodReply::error("INVALID_ARGUMENTS",
                                       "Expected integer argument for permission type"),
                    "PermissionError: INVALID_ARGUMENTS, Expected integer argument for permission "
                    "type, null"},
        BadReplyRow{"errorWithoutMessage", MethodReply::error("X", std::nullopt, 5),
                    "PermissionError: X, null, 5"},
        BadReplyRow{"statusAsText", MethodReply::success("1"),
                    "FormatException: the status is not an integer"},
        BadReplyRow{"statusOutOfRange", MethodReply::success(6),
                    "FormatException: no permission status has the number 6"},
        BadReplyRow{"notImplemented", MethodReply::notImplemented(),
                    "MissingPluginException: No implementation found for method "
                    "checkPermissionStatus on channel permission_manager"}),
    [](const auto& row) { return std::string(row.param.name); });

// The answer maps permission numbers to status numbers, so {7: 4} reads as microphone,
// permanentlyDenied.
TEST_F(PermissionClientTest, RequestSendsTheListAndReadsTheMap) {
  reply = MethodReply::success(ChannelMap{{7, 4}});
  const auto statuses = runToEnd(client.requestPermissions({Permission::microphone}));
  ASSERT_TRUE(statuses.isOk());
  EXPECT_EQ(statuses.value(), (PermissionManagerClient::Statuses{
                                  {Permission::microphone, PermissionStatus::permanentlyDenied}}));
  EXPECT_EQ(calls[0],
            (MethodCall{"requestPermissions", ChannelMap{{"permissions", ChannelValue::List{7}}}}));
  // An empty map is a valid answer, even when a permission was asked for.
  reply = MethodReply::success(ChannelMap{});
  EXPECT_TRUE(runToEnd(client.requestPermissions({Permission::microphone})).value().empty());
}

class RequestFailures : public PermissionClientTest,
                        public ::testing::WithParamInterface<BadReplyRow> {};

TEST_P(RequestFailures, BecomeErrors) {
  reply = GetParam().reply;
  const auto statuses = runToEnd(client.requestPermissions({Permission::microphone}));
  ASSERT_TRUE(statuses.isError());
  EXPECT_EQ(statuses.error()->toString(), GetParam().errorText);
}

// Keys and values are both checked: 9 names no status and 39 no permission, and either gives the
// same error. A channel without a handler reads like a method that is not implemented.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestFailures,
    ::testing::Values(BadReplyRow{"errorReply", MethodReply::error("DENIED", "no"),
                                  "PermissionError: DENIED, no, null"},
                      BadReplyRow{"notAMap", MethodReply::success(ChannelValue::List{7}),
                                  "FormatException: the answer is not a map"},
                      BadReplyRow{"textValues", MethodReply::success(ChannelMap{{7, "1"}}),
                                  "FormatException: the answer is not a map of integers"},
                      BadReplyRow{"unknownStatus", MethodReply::success(ChannelMap{{7, 9}}),
                                  "FormatException: the answer names an unknown value"},
                      BadReplyRow{"unknownPermission", MethodReply::success(ChannelMap{{39, 1}}),
                                  "FormatException: the answer names an unknown value"},
                      BadReplyRow{"noHandler", MethodReply::noHandler(),
                                  "MissingPluginException: No implementation found for method "
                                  "requestPermissions on channel permission_manager"}),
    [](const auto& row) { return std::string(row.param.name); });

// The key is sent with an explicit null. An error reply still fails the call, but unlike in the
// other two methods it does not become a PermissionError, so errorAs finds nothing.
TEST_F(PermissionClientTest, OpenAppSettingsSendsNullAndConvertsNothing) {
  reply = MethodReply::success(true);
  const auto opened = runToEnd(client.openAppSettings());
  ASSERT_TRUE(opened.isOk());
  EXPECT_TRUE(opened.value());
  EXPECT_EQ(calls[0], (MethodCall{"openAppSettings", ChannelMap{{"permission", nullptr}}}));
  reply = MethodReply::error("E", "m");
  const auto failed = runToEnd(client.openAppSettings());
  ASSERT_TRUE(failed.isError());
  EXPECT_EQ(failed.errorAs<PermissionError>(), nullptr);
}

TEST(PermissionTypesTest, NamesAndNumbers) {
  EXPECT_EQ(toString(Permission::microphone), "Permission.microphone");
  EXPECT_EQ(toString(*permissionFromInt(33)), "Permission.scheduleExactAlarms");
  EXPECT_EQ(toString(*permissionFromInt(34)), "Permission.sensorAlways");
  EXPECT_EQ(toString(*permissionFromInt(998)), "Permission.readPasteboard");
  EXPECT_FALSE(permissionFromInt(39));
  EXPECT_FALSE(permissionFromInt(0));
  EXPECT_EQ(toString(PermissionStatus::permanentlyDenied), "PermissionStatus.permanentlyDenied");
  EXPECT_FALSE(permissionStatusFromInt(-1));
  EXPECT_EQ(permissionStatusFromInt(5), PermissionStatus::provisional);
}

// The two ends together, with the microphone offered by the sound server.
TEST(PermissionEndToEndTest, ClientAndPluginAgreeOnTheNumbers) {
  // Supplies the authorized state directly, so the result does not depend on the audio setup of
  // the machine.
  class Authorized final : public CaptureAuthorization {
   public:
    Status status() override { return Status::authorized; }
    void requestAccess(std::function<void(bool)> granted) override { granted(true); }
  };
  class NoSettings final : public SettingsOpener {
   public:
    bool open(SettingsPane) override { return false; }
  };
  channels::ChannelMessenger messenger;
  PermissionManagerPlugin plugin(messenger, std::make_unique<Authorized>(),
                                 std::make_unique<NoSettings>());
  PermissionManagerClient client(messenger);
  EXPECT_EQ(runToEnd(client.checkPermissionStatus(Permission::microphone)).value(),
            PermissionStatus::granted);
  // The camera tells the two calls apart: a check answers denied, a request answers
  // permanentlyDenied.
  EXPECT_EQ(runToEnd(client.checkPermissionStatus(Permission::camera)).value(),
            PermissionStatus::denied);
  EXPECT_EQ(
      runToEnd(client.requestPermissions({Permission::microphone, Permission::camera})).value(),
      (PermissionManagerClient::Statuses{
          {Permission::microphone, PermissionStatus::granted},
          {Permission::camera, PermissionStatus::permanentlyDenied}}));
  EXPECT_FALSE(runToEnd(client.openAppSettings()).value());
}

}  // namespace
}  // namespace solvane::permission_manager::client
