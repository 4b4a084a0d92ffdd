/*
 * Checks the contract of MethodChannel and its messenger: a call from one side is queued, handled
 * on the other side, and answered through a MethodResult whose reply is queued back to the caller.
 * Calls, events and replies share one first-in, first-out order, and a call gets exactly one reply
 * however its handler behaves. Further tests cover answers from other threads, and what happens
 * when a channel or the messenger is destroyed while something is still attached or open. The last
 * one covers the registry that keeps plugins alive.
 */
#include "toolkit/channels/method_channel.h"
#include "tests/support/wait.h"
#include "toolkit/channels/plugin_registry.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace solvane::channels {
namespace {

using testing::drainEvents;
using testing::waitUntil;

// Shared by both ends, since the two sides meet by channel name. A test may also create a further
// end under it.
constexpr const char* kChannel = "test/channel";

// One messenger with an App-side and a host-side end of the same channel.
class MethodChannelTest : public ::testing::Test {
 protected:
  // Sends a call from the app side and waits for its reply. A timeout gives nullopt, so "no reply
  // came" stays distinct from every reply kind, including noHandler.
  std::optional<MethodReply> callAndWait(const std::string& method, ChannelValue args = {}) {
    std::optional<MethodReply> reply;
    app.invokeMethod(method, std::move(args), [&reply](const MethodReply& r) { reply = r; });
    if (!waitUntil([&] { return reply.has_value(); })) return std::nullopt;
    return reply;
  }

  // Declared first so that it is destroyed last, after the two channels attached to it.
  ChannelMessenger messenger;
  MethodChannel app{messenger, kChannel, ChannelSide::app};
  MethodChannel host{messenger, kChannel, ChannelSide::host};
};

// One way to answer a call, with the reply the caller must then see.
struct ReplyRow {
  const char* name;
  std::function<void(const MethodResult&)> answer;
  MethodReply expected;
};

// Joins the channel fixture with the row parameter, so the replies are tested over a real round
// trip.
class MethodChannelReplies : public MethodChannelTest,
                             public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(MethodChannelReplies, ReachTheCallerAsGiven) {
  // The answer is copied into the handler, which therefore doesn't depend on the parameter object
  // when it runs later.
  host.setMethodCallHandler(
      [answer = GetParam().answer](const MethodCall&, MethodResult result) { answer(result); });
  const auto reply = callAndWait("m", ChannelMap{{"a", 1}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, GetParam().expected);
}

// Covers each of the three answers a handler can give, with and without their optional parts: a
// success without a value must equal a null success, and an error without a message must arrive
// without one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MethodChannelReplies,
    ::testing::Values(ReplyRow{"successWithValue",
                               [](const MethodResult& r) {
                                 r.success(ChannelMap{{7, 1}});
                               },
                               MethodReply::success(ChannelMap{{7, 1}})},
                      ReplyRow{"successWithNull", [](const MethodResult& r) { r.success(); },
                               MethodReply::success()},
                      ReplyRow{"errorWithMessage",
                               [](const MethodResult& r) {
                                 r.error("NATIVE_ERROR", "No player found for id: x");
                               },
                               MethodReply::error("NATIVE_ERROR", "No player found for id: x")},
                      ReplyRow{"errorWithoutMessage",
                               [](const MethodResult& r) { r.error("DENIED"); },
                               MethodReply::error("DENIED")},
                      ReplyRow{"notImplemented", [](const MethodResult& r) { r.notImplemented(); },
                               MethodReply::notImplemented()}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MethodChannelTest, ReplyKindsAreDistinct) {
  // "The handler doesn't know this method" and "nobody is listening" must not look the same to a
  // caller.
  EXPECT_NE(MethodReply::notImplemented(), MethodReply::noHandler());
  // A missing message is not an empty one.
  EXPECT_NE(MethodReply::error("X"), MethodReply::error("X", ""));
  EXPECT_NE(MethodReply::success(), MethodReply::error(""));
}

TEST_F(MethodChannelTest, CallWithoutHandlerIsAnsweredNoHandler) {
  // The reply comes even though no handler exists, so a caller is never left waiting for a channel
  // that nobody serves.
  const auto reply = callAndWait("anything");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->isNoHandler());
}

TEST_F(MethodChannelTest, HandlerSeesTheCallAsSent) {
  std::optional<MethodCall> seen;
  host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    // The call is copied, because the reference is only good for the duration of the handler.
    seen = call;
    result.success();
  });
  ASSERT_TRUE(callAndWait("writeData", ChannelMap{{"id", "p"}, {"data", ChannelValue::Bytes{1}}}));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen,
            (MethodCall{"writeData", ChannelMap{{"id", "p"}, {"data", ChannelValue::Bytes{1}}}}));
}

TEST_F(MethodChannelTest, DeliveryIsQueuedNeverInsideInvokeMethod) {
  bool handled = false;
  bool replied = false;
  host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    handled = true;
    result.success();
  });
  app.invokeMethod("m", {}, [&](const MethodReply&) { replied = true; });
  // No events have been processed since the call was sent, so a handler that had already run must
  // have been run from inside invokeMethod.
  EXPECT_FALSE(handled);
  ASSERT_TRUE(waitUntil([&] { return handled; }));
  // The call and its reply are two separate entries in the queue. The wait above ends as soon as
  // the handler has run, before the reply's own turn comes.
  EXPECT_FALSE(replied) << "the reply is queued too, even when the handler answers at once";
  EXPECT_TRUE(waitUntil([&] { return replied; }));
}

// All three calls are queued before anything runs, so the host handles 0, 1 and 2 first. While
// handling each one it adds an event and then a reply behind the calls still waiting, which gives
// the pairs event0, reply:0, event1, reply:1 and so on after the three host entries.
TEST_F(MethodChannelTest, CallsEventsAndRepliesKeepFifoOrder) {
  std::vector<std::string> log;
  host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    log.push_back("host:" + call.method);
    // An event posted before the reply reaches App before the reply.
    host.invokeMethod("event" + call.method);
    result.success(call.method);
  });
  app.setMethodCallHandler(
      [&](const MethodCall& call, MethodResult) { log.push_back("app:" + call.method); });
  for (int i = 0; i < 3; ++i) {
    app.invokeMethod(std::to_string(i), {},
                     [&](const MethodReply& r) { log.push_back("reply:" + *r.value().string()); });
  }
  // Three calls, each leaving one host, one event and one reply entry, make nine.
  ASSERT_TRUE(waitUntil([&] { return log.size() == 9; }));
  EXPECT_EQ(log, (std::vector<std::string>{"host:0", "host:1", "host:2", "app:event0", "reply:0",
                                           "app:event1", "reply:1", "app:event2", "reply:2"}));
}

TEST_F(MethodChannelTest, ManyCallsArriveInTheOrderSent) {
  std::vector<std::int64_t> seen;
  host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    seen.push_back(*call.arguments.toInt());
    result.success();
  });
  // The integer itself is the argument and serves as a sequence number. No reply callback is
  // given, yet the handler may still answer.
  for (int i = 0; i < 500; ++i) app.invokeMethod("writeData", i);
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 500; }));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST_F(MethodChannelTest, EventWithoutHandlerIsDropped) {
  host.invokeMethod("onFrameProgress", ChannelMap{{"id", "p"}});
  // Lets the first event be delivered while no handler is set. Without this it would still be in
  // the queue when the handler is attached and could be counted.
  drainEvents();
  int events = 0;
  app.setMethodCallHandler([&](const MethodCall&, MethodResult) { ++events; });
  host.invokeMethod("onFrameProgress", ChannelMap{{"id", "p"}});
  ASSERT_TRUE(waitUntil([&] { return events == 1; }));
  // The wait ends at the first event; draining gives a second one the chance to show up.
  drainEvents();
  EXPECT_EQ(events, 1) << "the earlier event was not kept for a later handler";
}

TEST_F(MethodChannelTest, IsAnsweredExactlyOnce) {
  host.setMethodCallHandler([](const MethodCall&, MethodResult result) {
    // The first answer wins, and the two after it must have no effect, neither as further replies
    // nor by changing the first.
    result.success(1);
    result.error("LATE");
    result.notImplemented();
  });
  int replies = 0;
  std::optional<MethodReply> first;
  app.invokeMethod("m", {}, [&](const MethodReply& r) {
    ++replies;
    first = r;
  });
  ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
  // A surplus reply would come after the first, so the queue is emptied before the final count.
  drainEvents();
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(*first, MethodReply::success(1));
}

TEST_F(MethodChannelTest, ResultReleasedUnansweredAnswersAnError) {
  // The handler drops its MethodResult on returning. Releasing the last copy without an answer
  // produces the error, so a forgotten answer can't leave the caller waiting.
  host.setMethodCallHandler([](const MethodCall&, MethodResult) {});
  const auto reply = callAndWait("forgotten");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->isError());
  EXPECT_EQ(reply->errorCode(), MethodResult::kUnansweredCode);
}

TEST_F(MethodChannelTest, HandlerThatThrowsDoesNotTakeDownTheLoop) {
  host.setMethodCallHandler(
      [](const MethodCall&, MethodResult) { throw std::runtime_error("boom"); });
  const auto reply = callAndWait("m");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->errorCode(), MethodResult::kUnansweredCode);
}

TEST_F(MethodChannelTest, ReplyFromAnotherThreadArrivesOnTheGuiThread) {
  std::vector<std::thread> workers;
  host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    // The worker takes its own copy of the result, which keeps the call open after the handler has
    // returned.
    workers.emplace_back([result] { result.success("from worker"); });
  });
  QThread* replyThread = nullptr;
  std::optional<MethodReply> reply;
  app.invokeMethod("m", {}, [&](const MethodReply& r) {
    // Recorded inside the callback, since the thread it runs on is what is being tested.
    replyThread = QThread::currentThread();
    reply = r;
  });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  // A std::thread that is destroyed while still joinable ends the program, so the workers are
  // joined before the vector goes.
  for (auto& w : workers) w.join();
  EXPECT_EQ(replyThread, qApp->thread());
  EXPECT_EQ(*reply, MethodReply::success("from worker"));
}

TEST_F(MethodChannelTest, RacingAnswersFromManyThreadsGiveOneReply) {
  std::vector<std::thread> workers;
  host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    // Eight copies of one result answer the same call at the same time. Which value wins is left
    // open; the test counts replies and doesn't look at the content.
    for (int i = 0; i < 8; ++i) workers.emplace_back([result, i] { result.success(i); });
  });
  std::atomic<int> replies{0};
  app.invokeMethod("m", {}, [&](const MethodReply&) { ++replies; });
  ASSERT_TRUE(waitUntil([&] { return replies.load() >= 1; }));
  // Joining first guarantees that all eight answers have been given, so the drain that follows
  // would deliver any surplus reply.
  for (auto& w : workers) w.join();
  drainEvents();
  EXPECT_EQ(replies.load(), 1);
}

TEST_F(MethodChannelTest, AwaitableFormResumesWithTheReply) {
  host.setMethodCallHandler(
      [](const MethodCall& call, MethodResult result) { result.success(call.arguments); });
  // call() returns something to co_await; waitFor runs the event loop until it is done, which the
  // queued delivery needs. Echoing the arguments shows that they made the trip in both directions.
  const MethodReply reply = QCoro::waitFor(app.call("echo", "hello"));
  EXPECT_EQ(reply, MethodReply::success("hello"));
  // Left-out arguments arrive as null, so the echo equals a success without a value.
  const MethodReply none = QCoro::waitFor(app.call("echo"));
  EXPECT_EQ(none, MethodReply::success());
}

TEST_F(MethodChannelTest, DestroyedChannelTakesItsHandlerAlong) {
  {
    // Uses the same name and side as the fixture's `host`, which has no handler in this test, so
    // whatever handler is found must belong to the short-lived channel.
    MethodChannel shortLived(messenger, kChannel, ChannelSide::host);
    shortLived.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
    EXPECT_TRUE(messenger.hasHandler(ChannelSide::host, kChannel));
  }
  EXPECT_FALSE(messenger.hasHandler(ChannelSide::host, kChannel));
  // With the handler gone the call is answered like one that never had a handler, instead of
  // reaching a destroyed one.
  const auto reply = callAndWait("m");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->isNoHandler());
}

TEST_F(MethodChannelTest, OldChannelDoesNotRemoveANewerHandler) {
  // Held by pointer so that it can be destroyed in the middle of the test, after `host` has
  // replaced its handler on the same name and side.
  auto old = std::make_unique<MethodChannel>(messenger, kChannel, ChannelSide::host);
  old->setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success("old"); });
  host.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success("new"); });
  // Destroying a channel may remove its own handler but not the one registered after it. If it
  // cleared whatever stands under the name, the call below would get noHandler.
  old.reset();
  const auto reply = callAndWait("m");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, MethodReply::success("new"));
}

TEST(ChannelMessengerLifetimeTest, LateReplyAfterMessengerIsGoneIsDropped) {
  std::optional<MethodResult> kept;
  bool replied = false;
  {
    ChannelMessenger messenger;
    MethodChannel app(messenger, kChannel, ChannelSide::app);
    MethodChannel host(messenger, kChannel, ChannelSide::host);
    // The copy outlives the handler, the channels and the messenger, so the call is still open
    // when all of them are gone.
    host.setMethodCallHandler([&](const MethodCall&, MethodResult r) { kept = r; });
    app.invokeMethod("m", {}, [&](const MethodReply&) { replied = true; });
    // The call must be delivered while the messenger still exists; without this wait `kept` would
    // be empty when it is dereferenced below.
    ASSERT_TRUE(waitUntil([&] { return kept.has_value(); }));
  }
  // Answers from another thread, after the messenger is gone. The join completes the attempt
  // before the test looks for a reply.
  std::thread([result = *kept] { result.success(); }).join();
  // Releases the last copy too, so that the release path is also run without a messenger.
  kept.reset();
  drainEvents();
  EXPECT_FALSE(replied);
}

TEST(PluginRegistryTest, RecordsKeysInOrderAndKeepsPluginsUntilDestroyed) {
  ChannelMessenger messenger;
  std::vector<std::string> released;
  // Writes its name to a shared list when destroyed, which makes the order of destruction visible
  // after the registry is gone.
  struct Plugin {
    std::string name;
    std::vector<std::string>* released;
    ~Plugin() { released->push_back(name); }
  };
  {
    PluginRegistry registry(messenger);
    for (const char* key : {"AppUpdatePlugin", "AudioKitPlugin", "PermissionManagerPlugin"}) {
      PluginRegistrar& registrar = registry.registrarForPlugin(key);
      EXPECT_EQ(&registrar.messenger(), &messenger);
      // The registrar shares ownership, and the pointer made here is dropped at once, so from now
      // on only the registrar keeps the plugin alive.
      registrar.keep(std::make_shared<Plugin>(Plugin{key, &released}));
    }
    // Asking again for a known key returns the same registrar and adds no second key, as the list
    // of three below confirms.
    EXPECT_EQ(&registry.registrarForPlugin("AudioKitPlugin"),
              &registry.registrarForPlugin("AudioKitPlugin"));
    EXPECT_EQ(registry.keys(), (std::vector<std::string>{"AppUpdatePlugin", "AudioKitPlugin",
                                                         "PermissionManagerPlugin"}));
    // Each temporary Plugin passed to make_shared also logged its name when it died. Clearing
    // those entries leaves room for just the kept plugins.
    released.clear();  // the temporaries above
    EXPECT_TRUE(released.empty());
  }
  // Plugins are released in the reverse of their registration order, so a later one may still rely
  // on an earlier one while it is being destroyed.
  EXPECT_EQ(released, (std::vector<std::string>{"PermissionManagerPlugin", "AudioKitPlugin",
                                                "AppUpdatePlugin"}));
}

}  // namespace
}  // namespace solvane::channels
