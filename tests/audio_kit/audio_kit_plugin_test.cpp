/*
 * Drives the audio plug-in from the app's side of its method channels, with a fake backend in
 * place of the sound server. Each test sets the backend's flags, sends calls, then plays the
 * device's part by hand: opening it, finishing chunks, delivering samples or failing. Replies and
 * events arrive through the event loop, so tests wait for them instead of reading them straight
 * after a call. Player data also passes through a queue of its own, which has to be idle before
 * the scheduled chunks are inspected.
 */
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "tests/audio_kit/fake_audio_backend.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace solvane::audio_kit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::solvane::testing::drainEvents;
using ::solvane::testing::waitUntil;
using testing::FakeAudioBackend;

// The default arguments describe 16 kHz mono with 2 bytes per frame. bufferSize is the chunk size
// in bytes here, so 4096 bytes make 2048 frames.
ChannelMap playerStart(const std::string& id, std::int64_t bufferSize = 4096) {
  return ChannelMap{{"id", id},
                    {"sampleFormat", 1},
                    {"sampleRate", 16000},
                    {"channelCount", 1},
                    {"channelLayout", 1},
                    {"bufferSize", bufferSize},
                    {"androidAudioAttributes", ChannelMap{{"usage", 1}}},
                    {"ohosAudioStreamUsage", 1},
                    {"ohosAudioVolumeMode", 0},
                    {"ohosAudioPrivacyType", 0}};
}

// Unlike the player's, this bufferSize reaches the backend as a number of frames. With no gain
// given, darwinGain is still present but holds null.
ChannelMap recorderStart(ChannelValue gain = {}) {
  return ChannelMap{{"sampleFormat", 1},       {"sampleRate", 16000},
                    {"channelCount", 1},       {"channelLayout", 1},
                    {"bufferSize", 2048},      {"darwinGain", gain},
                    {"androidAudioSource", 0}, {"androidIsPrivacySensitive", false},
                    {"ohosCapturerSource", 0}, {"ohosMuteWhenInterrupted", true}};
}

ChannelValue bytes(std::size_t n, std::uint8_t fill = 0) {
  return ChannelValue(ChannelValue::Bytes(n, fill));
}

// Takes the map by value, so the caller's map stays as it was and calls can be nested to change
// several keys.
ChannelMap with(ChannelMap map, const std::string& key, ChannelValue value) {
  map.set(key, std::move(value));
  return map;
}

// The App end of the four audio channels against the plug-in over a fake backend.
class AudioKitPluginTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before the backend is moved into the plug-in, which owns it from then
  // on. The handlers check that events arrive on the application's thread, since they fill the
  // event lists without a lock.
  AudioKitPluginTest() {
    auto fake = std::make_unique<FakeAudioBackend>();
    backend = fake.get();
    plugin = std::make_unique<AudioKitPlugin>(messenger, std::move(fake));
    player.setMethodCallHandler([this](const MethodCall& call, MethodResult) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      playerEvents.push_back(call);
    });
    recorder.setMethodCallHandler([this](const MethodCall& call, MethodResult) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      recorderEvents.push_back(call);
    });
  }

  // Turns an asynchronous call into a blocking one by waiting for the reply. If the wait runs out,
  // the test is marked failed and noHandler is returned, so callers get a reply to compare instead
  // of an empty optional.
  MethodReply call(channels::MethodChannel& channel, const std::string& method,
                   ChannelValue args = {}) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, std::move(args), [&reply](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); })) << method;
    return reply.value_or(MethodReply::noHandler());
  }

  // Waits until the player's queue has handled everything sent so far.
  void settle(const std::string& id) {
    // The event loop goes first so that calls still pending on this thread can reach the player's
    // queue before it is waited for. A player that is already gone needs no wait.
    drainEvents();
    if (auto p = plugin->players().player(id)) p->queue().waitIdle();
  }

  // Declared first so that it is built before, and destroyed after, the plug-in and channels that
  // are constructed with it.
  channels::ChannelMessenger messenger;
  // Not owned: it points into the plug-in and is valid only as long as the plug-in lives.
  FakeAudioBackend* backend = nullptr;
  std::unique_ptr<AudioKitPlugin> plugin;
  channels::MethodChannel root{messenger, kRootChannel, channels::ChannelSide::app};
  channels::MethodChannel session{messenger, kSessionChannel, channels::ChannelSide::app};
  channels::MethodChannel player{messenger, kPlayerChannel, channels::ChannelSide::app};
  channels::MethodChannel recorder{messenger, kRecorderChannel, channels::ChannelSide::app};
  // Calls the plug-in made towards the app, in order of arrival. Tests wait for the size to reach
  // a number before they index into it.
  std::vector<MethodCall> playerEvents;
  std::vector<MethodCall> recorderEvents;
};

// Two messages under one error code: the first is for missing or mistyped keys and unusable buffer
// sizes, the second for a rate or channel count of the right type but with an unusable value.
const MethodReply kInvalidStartReply = MethodReply::error("INVALID_PARAMETER", kInvalidStart);
const MethodReply kBadFormat = MethodReply::error("INVALID_PARAMETER", kFailedAudioFormat);

TEST_F(AudioKitPluginTest, PlatformVersionIgnoresArgumentsAndNamesLinux) {
  const MethodReply plain = call(root, "getPlatformVersion");
  ASSERT_TRUE(plain.isSuccess());
  ASSERT_NE(plain.value().string(), nullptr);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(plain.value().string()->rfind("Linux ", 0), 0u) << *plain.value().string();
  EXPECT_EQ(call(root, "getPlatformVersion", ChannelMap{}), plain);
  EXPECT_EQ(call(root, "getPlatformVersion", bytes(3)), plain);
  EXPECT_EQ(call(root, "GetPlatformVersion"), MethodReply::notImplemented());
  EXPECT_EQ(call(root, "other"), MethodReply::notImplemented());
}

// The session channel has a handler that declines the methods sent here, which is a different
// reply from a channel on which nobody listens.
TEST_F(AudioKitPluginTest, AudioSessionAnswersEverythingNotImplemented) {
  EXPECT_EQ(call(session, "setCategory", ChannelMap{{"x", 1}}), MethodReply::notImplemented());
  EXPECT_EQ(call(session, "setActive", true), MethodReply::notImplemented());
  // The plug-in registers nothing under this name, so the reply is noHandler and not
  // notImplemented.
  channels::MethodChannel ohos(messenger, "com.Vondri.audio_kit/ohos_audio_manager",
                               channels::ChannelSide::app);
  EXPECT_TRUE(call(ohos, "activateAudioSession").isNoHandler());
}

// One start call and its expected reply, used for both the player and the recorder; name becomes
// the test's suffix.
struct StartRow {
  const char* name;
  ChannelValue args;
  MethodReply expected;
};

class PlayerStart : public AudioKitPluginTest, public ::testing::WithParamInterface<StartRow> {};

TEST_P(PlayerStart, ChecksItsArguments) {
  EXPECT_EQ(call(player, "start", GetParam().args), GetParam().expected);
  // The count shows that a refused start leaves no half-made player behind.
  EXPECT_EQ(plugin->players().playerCount(), GetParam().expected.isSuccess() ? 1u : 0u);
}

// The huge values guard against narrowing: 4294967297 is 2^32 + 1 and would turn into 1 channel if
// cut to 32 bits, and 4294967296 would turn into 0. Numbers are not converted between types, so
// 16000.0 is refused as a rate. A bufferSize of 3 is accepted although it is no multiple of the
// 2-byte frame.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerStart,
    ::testing::Values(
        StartRow{"appDefaults", playerStart("p"), MethodReply::success()},
        StartRow{"stereo48k", with(with(playerStart("p"), "sampleRate", 48000), "channelCount", 2),
                 MethodReply::success()},
        StartRow{"notAMap", ChannelValue::List{}, kInvalidStartReply},
        StartRow{"noArguments", ChannelValue(), kInvalidStartReply},
        StartRow{"idAsInt", with(playerStart("p"), "id", 5), kInvalidStartReply},
        StartRow{"rateAsText", with(playerStart("p"), "sampleRate", "16000"), kInvalidStartReply},
        StartRow{"rateAsDouble", with(playerStart("p"), "sampleRate", 16000.0), kInvalidStartReply},
        StartRow{"missingBufferSize",
                 ChannelMap{
                     {"id", "p"}, {"sampleFormat", 1}, {"sampleRate", 16000}, {"channelCount", 1}},
                 kInvalidStartReply},
        StartRow{"sampleFormat2", with(playerStart("p"), "sampleFormat", 2),
                 MethodReply::error("INVALID_PARAMETER", "Unsupported sample format: 2")},
        StartRow{"channelCount0", with(playerStart("p"), "channelCount", 0), kBadFormat},
        StartRow{"channelCountNegative", with(playerStart("p"), "channelCount", -1), kBadFormat},
        StartRow{"channelCountHuge", with(playerStart("p"), "channelCount", 4294967297LL),
                 kBadFormat},
        StartRow{"sampleRate0", with(playerStart("p"), "sampleRate", 0), kBadFormat},
        StartRow{"bufferSize0", playerStart("p", 0), kInvalidStartReply},
        StartRow{"bufferSizeNegative", playerStart("p", -1), kInvalidStartReply},
        StartRow{"bufferSizeNotWholeFrames", playerStart("p", 3), MethodReply::success()},
        StartRow{"bufferSizeHuge", playerStart("p", 4294967296LL), kInvalidStartReply},
        StartRow{"sampleRateBeyondTheServer", with(playerStart("p"), "sampleRate", 384001),
                 kBadFormat}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AudioKitPluginTest, PlayerStartWithoutASoundServerIsNativeErrorAndLeavesNoPlayer) {
  // With the server disconnected and a failure text set, opening the output fails, and that text
  // must come back unchanged in the start's reply.
  backend->connected = false;
  backend->outputFailure = "Could not connect to the sound server: Connection refused";
  EXPECT_EQ(call(player, "start", playerStart("p")),
            MethodReply::error("NATIVE_ERROR",
                               "Could not connect to the sound server: Connection refused"));
  EXPECT_EQ(plugin->players().playerCount(), 0u);
  // The failed start must not leave its id registered, so a write gets the same answer as for an
  // id never used.
  EXPECT_EQ(call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(2)}}),
            MethodReply::error("NATIVE_ERROR", "No player found for id: p"));
}

TEST_F(AudioKitPluginTest, PlayerStartIsAnsweredAtOnceAndWritesWaitForTheDevice) {
  // The server stays connected here and only the device is slow. In that case the start is
  // answered without waiting for the opening.
  backend->openAtOnce = false;
  std::vector<MethodReply> replies;
  const auto keep = [&](const MethodReply& r) { replies.push_back(r); };
  // Back to back, as the channel delivers them: nothing waits for the device to open.
  player.invokeMethod("start", playerStart("p"), keep);
  // Each write is exactly one chunk of 4096 bytes, and the fill values 1 and 2 show which write a
  // scheduled chunk came from.
  player.invokeMethod("writeData", ChannelMap{{"id", "p"}, {"data", bytes(4096, 1)}}, keep);
  player.invokeMethod("writeData", ChannelMap{{"id", "p"}, {"data", bytes(4096, 2)}}, keep);
  ASSERT_TRUE(waitUntil([&] { return replies.size() == 3; }));
  EXPECT_EQ(replies, std::vector<MethodReply>(3, MethodReply::success()));
  settle("p");
  ASSERT_EQ(backend->outputs.size(), 1u);
  const auto scheduled = backend->outputs[0]->scheduled();
  ASSERT_EQ(scheduled.size(), 2u) << "taken in order while the device opens";
  EXPECT_EQ(scheduled[0], QByteArray(4096, 1));
  EXPECT_EQ(scheduled[1], QByteArray(4096, 2));
}

TEST_F(AudioKitPluginTest, StartWaitingForTheServerIsAnsweredWhenTheDeviceOpens) {
  // Without a server connection the start's reply is held back until the device reports that it
  // has opened, in contrast to the connected case above.
  backend->connected = false;
  backend->openAtOnce = false;
  std::optional<MethodReply> started;
  // Sent without the blocking helper, because the reply cannot come until the test itself opens
  // the device further down.
  player.invokeMethod("start", playerStart("p"), [&](const MethodReply& r) { started = r; });
  ASSERT_TRUE(waitUntil([&] { return backend->outputs.size() == 1; }));
  EXPECT_TRUE(call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(4)}}).isSuccess())
      << "the player exists while its start waits";
  EXPECT_FALSE(started);
  testing::tellOpened(backend->outputs[0]->events);
  ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
  EXPECT_EQ(*started, MethodReply::success());
}

// After the loss the player stays registered and answers writes with the device's error, so the
// app learns the reason. Stop still succeeds and removes it, and a new player can then be started.
TEST_F(AudioKitPluginTest, DeviceLostWhilePlayingEndsThePlayerWithItsError) {
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  backend->outputs[0]->fail("The audio device went away");
  drainEvents();
  const MethodReply lost = MethodReply::error("NATIVE_ERROR", "The audio device went away");
  EXPECT_EQ(call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(4)}}), lost);
  EXPECT_EQ(call(player, "writeDone", ChannelMap{{"id", "p"}}), lost);
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}), MethodReply::success());
  EXPECT_EQ(plugin->players().playerCount(), 0u);
  ASSERT_TRUE(call(player, "start", playerStart("q")).isSuccess()) << "the next start plays";
  EXPECT_TRUE(call(player, "writeData", ChannelMap{{"id", "q"}, {"data", bytes(4)}}).isSuccess());
}

// A player call made while no player exists, with the reply it must get.
struct CallRow {
  const char* name;
  const char* method;
  ChannelValue args;
  MethodReply expected;
};

class PlayerCallsWithoutPlayer : public AudioKitPluginTest,
                                 public ::testing::WithParamInterface<CallRow> {};

// The order of the checks shows in the reply: text as data for the unknown id x gives
// INVALID_PARAMETER, while well-formed arguments for the same id get as far as the lookup and give
// NATIVE_ERROR.
TEST_P(PlayerCallsWithoutPlayer, CheckArgumentsBeforeTheLookup) {
  EXPECT_EQ(call(player, GetParam().method, GetParam().args), GetParam().expected);
}

const MethodReply kNoPlayerX = MethodReply::error("NATIVE_ERROR", "No player found for id: x");

INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerCallsWithoutPlayer,
    ::testing::Values(
        CallRow{"writeDataUnknownId", "writeData", ChannelMap{{"id", "x"}, {"data", bytes(4)}},
                kNoPlayerX},
        CallRow{"writeDataAsText", "writeData", ChannelMap{{"id", "x"}, {"data", "abc"}},
                MethodReply::error("INVALID_PARAMETER", "Invalid parameters for writeData method")},
        CallRow{"writeDataNoId", "writeData", ChannelMap{{"data", bytes(4)}},
                MethodReply::error("INVALID_PARAMETER", "Invalid parameters for writeData method")},
        CallRow{"writeDoneUnknownId", "writeDone", ChannelMap{{"id", "x"}}, kNoPlayerX},
        CallRow{"writeDoneIdAsInt", "writeDone", ChannelMap{{"id", 1}},
                MethodReply::error("INVALID_PARAMETER", "Invalid parameters for writeDone method")},
        CallRow{"stopUnknownId", "stop", ChannelMap{{"id", "x"}}, kNoPlayerX},
        CallRow{"stopNoArguments", "stop", ChannelValue(),
                MethodReply::error("INVALID_PARAMETER", "Invalid parameters for stop method")},
        CallRow{"otherMethod", "pause", ChannelMap{{"id", "x"}}, MethodReply::notImplemented()}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AudioKitPluginTest, PlayerCutsExactChunksAndReportsPlayedFrames) {
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  ASSERT_EQ(backend->outputs.size(), 1u);
  auto& output = *backend->outputs[0];
  // 10000 bytes hold two chunks of 4096; the remaining 1808 bytes are kept back until writeDone
  // flushes them.
  EXPECT_EQ(call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(10000, 7)}}),
            MethodReply::success());
  settle("p");
  ASSERT_EQ(output.scheduled().size(), 2u);
  EXPECT_EQ(output.scheduled()[0].size(), 4096);
  EXPECT_EQ(output.scheduled()[1].size(), 4096);
  EXPECT_TRUE(call(player, "writeDone", ChannelMap{{"id", "p"}}).isSuccess());
  settle("p");
  ASSERT_EQ(output.scheduled().size(), 3u);
  EXPECT_EQ(output.scheduled()[2].size(), 1808);
  EXPECT_TRUE(playerEvents.empty()) << "nothing is reported before it has played";
  // Each playNext completes one scheduled chunk, and it returns false when none is left.
  while (output.playNext()) {
  }
  ASSERT_TRUE(waitUntil([&] { return playerEvents.size() == 3; }));
  std::vector<ChannelValue> positions;
  for (const auto& e : playerEvents) {
    EXPECT_EQ(e.method, "onFrameProgress");
    EXPECT_EQ(*e.arguments.map()->find("id"), ChannelValue("p"));
    positions.push_back(*e.arguments.map()->find("framePosition"));
  }
  // Positions are running totals in frames at 2 bytes each: 2048, then 4096, then 4096 + 1808 / 2
  // = 5000.
  EXPECT_EQ(positions, (std::vector<ChannelValue>{2048, 4096, 5000}));
}

TEST_F(AudioKitPluginTest, PlayerSkipsNothingAndPartialFrames) {
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  auto& output = *backend->outputs[0];
  EXPECT_TRUE(call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(0)}}).isSuccess());
  EXPECT_TRUE(call(player, "writeDone", ChannelMap{{"id", "p"}}).isSuccess());
  settle("p");
  EXPECT_TRUE(output.scheduled().empty()) << "empty write and empty remainder";
  // One byte is half a frame, so writeDone has nothing it can play. The byte is discarded too, or
  // the next write would start out of step.
  EXPECT_TRUE(call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(1)}}).isSuccess());
  EXPECT_TRUE(call(player, "writeDone", ChannelMap{{"id", "p"}}).isSuccess());
  settle("p");
  EXPECT_TRUE(output.scheduled().empty()) << "a remainder shorter than one frame";
  // A write after "writeDone" is handled as before.
  EXPECT_TRUE(
      call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(4099)}}).isSuccess());
  EXPECT_TRUE(call(player, "writeDone", ChannelMap{{"id", "p"}}).isSuccess());
  settle("p");
  // 4099 bytes give one chunk of 4096 and a remainder of 3, of which 2 bytes form a whole frame.
  // Had the earlier single byte been kept, the remainder would have been 4 bytes.
  ASSERT_EQ(output.scheduled().size(), 2u);
  EXPECT_EQ(output.scheduled()[1].size(), 2) << "the odd byte of the last frame is dropped";
  while (output.playNext()) {
  }
  ASSERT_TRUE(waitUntil([&] { return playerEvents.size() == 2; }));
  // 2048 frames from the full chunk plus the one frame of the remainder.
  EXPECT_EQ(*playerEvents[1].arguments.map()->find("framePosition"), ChannelValue(2049));
}

TEST_F(AudioKitPluginTest, StopDropsTheUnplayedAndRefusesLaterChunks) {
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  auto output = backend->outputs[0];
  EXPECT_TRUE(
      call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(4096)}}).isSuccess());
  // Held across the stop so that the test can go on writing to the player directly after its id
  // has been removed.
  auto played = plugin->players().player("p");
  played->queue().waitIdle();
  // Writes still queued on the player when "stop" lands are never scheduled.
  played->writeData(QByteArray(8192, 0), [](std::int64_t) {});
  EXPECT_TRUE(call(player, "stop", ChannelMap{{"id", "p"}}).isSuccess());
  played->queue().waitIdle();
  EXPECT_TRUE(output->isStopped());
  // The first write gave one chunk and the 8192 bytes could add two more. How many of those were
  // scheduled depends on how far the queue got before the stop, so only the upper limit is
  // checked.
  EXPECT_LE(output->scheduled().size(), 3u);
  const auto before = output->scheduled().size();
  // This write comes after the stop for certain, so here the count must not change at all.
  played->writeData(QByteArray(8192, 0), [](std::int64_t) {});
  played->queue().waitIdle();
  EXPECT_EQ(output->scheduled().size(), before);
  EXPECT_FALSE(output->playNext()) << "completions of unplayed chunks are dropped";
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}),
            MethodReply::error("NATIVE_ERROR", "No player found for id: p"));
  EXPECT_EQ(plugin->players().playerCount(), 0u);
  EXPECT_TRUE(call(player, "start", playerStart("q")).isSuccess())
      << "plays again after the last stop";
}

// The second start replaces the first instead of failing: the old output is stopped and one player
// remains under the id.
TEST_F(AudioKitPluginTest, StartWithAnIdInUseStopsTheOldPlayer) {
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  ASSERT_EQ(backend->outputs.size(), 2u);
  EXPECT_TRUE(backend->outputs[0]->isStopped());
  EXPECT_FALSE(backend->outputs[1]->isStopped());
  EXPECT_EQ(plugin->players().playerCount(), 1u);
}

TEST_F(AudioKitPluginTest, PlayerStopWhileOpeningAnswersTheStartThenStopsTheDevice) {
  // These flags keep the start waiting, so the stop arrives while the device is still opening.
  backend->connected = false;
  backend->openAtOnce = false;
  std::vector<std::string> answered;
  // Both calls are sent without waiting in between, and the shared list records the order of their
  // replies. A start cut short by a stop is answered with success, and before the stop.
  player.invokeMethod("start", playerStart("p"), [&](const MethodReply& r) {
    EXPECT_TRUE(r.isSuccess());
    answered.push_back("start");
  });
  player.invokeMethod("stop", ChannelMap{{"id", "p"}}, [&](const MethodReply& r) {
    EXPECT_TRUE(r.isSuccess());
    answered.push_back("stop");
  });
  ASSERT_TRUE(waitUntil([&] { return answered.size() == 2; }));
  EXPECT_EQ(answered, (std::vector<std::string>{"start", "stop"}));
  ASSERT_EQ(backend->outputs.size(), 1u);
  EXPECT_TRUE(backend->outputs[0]->isStopped()) << "the device is not left playing";
  // An opening reported after the stop must neither bring the player back nor answer the start a
  // second time, which would add to the list of replies.
  testing::tellOpened(backend->outputs[0]->events);
  drainEvents();
  EXPECT_EQ(plugin->players().playerCount(), 0u);
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}),
            MethodReply::error("NATIVE_ERROR", "No player found for id: p"))
      << "the player is stopped once";
}

TEST_F(AudioKitPluginTest, PlayerCutsChunksThatAreNotWholeFrames) {
  // A chunk size of 3 bytes is cut as asked and then trimmed to whole frames, so each chunk loses
  // its third byte.
  ASSERT_TRUE(call(player, "start", playerStart("p", 3)).isSuccess());
  auto& output = *backend->outputs[0];
  EXPECT_TRUE(
      call(player, "writeData", ChannelMap{{"id", "p"}, {"data", bytes(10, 5)}}).isSuccess());
  EXPECT_TRUE(call(player, "writeDone", ChannelMap{{"id", "p"}}).isSuccess());
  settle("p");
  // Chunks of 3 bytes keep one frame each; the last byte is shorter than a frame.
  EXPECT_EQ(output.scheduled(), std::vector<QByteArray>(3, QByteArray(2, 5)));
  while (output.playNext()) {
  }
  ASSERT_TRUE(waitUntil([&] { return playerEvents.size() == 3; }));
  // The position counts the frames that were scheduled, one per chunk, and not the 10 bytes
  // written.
  EXPECT_EQ(*playerEvents[2].arguments.map()->find("framePosition"), ChannelValue(3));
}

TEST_F(AudioKitPluginTest, TwoPlayersReportTheirOwnPositions) {
  ASSERT_TRUE(call(player, "start", playerStart("a")).isSuccess());
  // Half of a's chunk size, so the same 4096 bytes become two chunks of 1024 frames here and a
  // single chunk of 2048 frames for a.
  ASSERT_TRUE(call(player, "start", playerStart("b", 2048)).isSuccess());
  call(player, "writeData", ChannelMap{{"id", "a"}, {"data", bytes(4096)}});
  call(player, "writeData", ChannelMap{{"id", "b"}, {"data", bytes(4096)}});
  settle("a");
  settle("b");
  // Outputs are listed in the order of the starts, so index 1 is b. Playing b first shows that
  // events follow playback and not the order of the writes, and that each player counts from zero.
  while (backend->outputs[1]->playNext()) {
  }
  backend->outputs[0]->playNext();
  ASSERT_TRUE(waitUntil([&] { return playerEvents.size() == 3; }));
  EXPECT_EQ(playerEvents[0].arguments,
            ChannelValue(ChannelMap{{"id", "b"}, {"framePosition", 1024}}));
  EXPECT_EQ(playerEvents[1].arguments,
            ChannelValue(ChannelMap{{"id", "b"}, {"framePosition", 2048}}));
  EXPECT_EQ(playerEvents[2].arguments,
            ChannelValue(ChannelMap{{"id", "a"}, {"framePosition", 2048}}));
}

class RecorderStart : public AudioKitPluginTest, public ::testing::WithParamInterface<StartRow> {};

// A refused start must leave the recorder idle, so capturing has to match the success of the
// reply.
TEST_P(RecorderStart, ChecksItsArguments) {
  EXPECT_EQ(call(recorder, "start", GetParam().args), GetParam().expected);
  EXPECT_EQ(plugin->recorder().isCapturing(), GetParam().expected.isSuccess());
}

// The same checks as for the player, without an id. A bufferSize of 2^32 is refused and not cut
// down to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecorderStart,
    ::testing::Values(
        StartRow{"appDefaults", recorderStart(), MethodReply::success()},
        StartRow{"noArguments", ChannelValue(), kInvalidStartReply},
        StartRow{"missingBufferSize",
                 ChannelMap{{"sampleFormat", 1}, {"sampleRate", 16000}, {"channelCount", 1}},
                 kInvalidStartReply},
        StartRow{"rateAsText", with(recorderStart(), "sampleRate", "16000"), kInvalidStartReply},
        StartRow{"sampleFormat3", with(recorderStart(), "sampleFormat", 3),
                 MethodReply::error("INVALID_PARAMETER", "Unsupported sample format: 3")},
        StartRow{"channelCount0", with(recorderStart(), "channelCount", 0), kBadFormat},
        StartRow{"sampleRateNegative", with(recorderStart(), "sampleRate", -16000), kBadFormat},
        StartRow{"bufferSize0", with(recorderStart(), "bufferSize", 0), kInvalidStartReply},
        StartRow{"bufferSizeHuge", with(recorderStart(), "bufferSize", 4294967296LL),
                 kInvalidStartReply}),
    [](const auto& row) { return std::string(row.param.name); });

// The gain belongs to the recorder and outlasts a single capture. It is read after the check for
// required keys but before the format check, so a start refused for its format still changes the
// gain, while one with missing keys does not.
TEST_F(AudioKitPluginTest, RecorderGainIsKeptAcrossStartsAndSurvivesAFailedStart) {
  EXPECT_FALSE(plugin->recorder().gain());
  ASSERT_TRUE(call(recorder, "start", recorderStart(2.0)).isSuccess());
  EXPECT_EQ(plugin->recorder().gain(), 2.0f);
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  EXPECT_EQ(plugin->recorder().gain(), 2.0f) << "null keeps the gain";
  EXPECT_EQ(call(recorder, "start", with(recorderStart(0.5), "sampleFormat", 3)),
            MethodReply::error("INVALID_PARAMETER", "Unsupported sample format: 3"));
  EXPECT_EQ(plugin->recorder().gain(), 0.5f) << "the gain is taken before the format check";
  // Rate, channel count and buffer size are missing, so the start is refused before the 3.0 is
  // looked at.
  EXPECT_EQ(call(recorder, "start", ChannelMap{{"sampleFormat", 1}, {"darwinGain", 3.0}}),
            kInvalidStartReply);
  EXPECT_EQ(plugin->recorder().gain(), 0.5f) << "not read when a required key is missing";
  EXPECT_TRUE(call(recorder, "start", recorderStart("loud")).isSuccess());
  // 1e300 is a valid double but far beyond the range of a float. It is ignored without failing the
  // start.
  EXPECT_TRUE(call(recorder, "start", recorderStart(1e300)).isSuccess());
  EXPECT_EQ(plugin->recorder().gain(), 0.5f) << "text and out-of-range numbers are ignored";
  EXPECT_TRUE(call(recorder, "start", recorderStart(3)).isSuccess());
  EXPECT_EQ(plugin->recorder().gain(), 3.0f) << "an integer gain counts";
}

TEST_F(AudioKitPluginTest, RecorderScalesClipsAndPostsWholeBlocks) {
  ASSERT_TRUE(call(recorder, "start", recorderStart(2.0)).isSuccess());
  // The bufferSize of 2048 is handed to the backend as the block length in frames.
  ASSERT_EQ(backend->captureBlockFrames, (std::vector<std::int64_t>{2048}));
  EXPECT_EQ(backend->captureFormats[0], (StreamFormat{16000, 1}));
  // Gain 2 takes 0.9 to 1.8 and -0.9 to -1.8, which both clip, and 0.25 to 0.5, which is 16384.
  // NaN has to come out as silence.
  backend->captures[0]->deliver({0.9f, -0.9f, 0.25f, std::nanf(""), -0.25f});
  ASSERT_TRUE(waitUntil([&] { return recorderEvents.size() == 1; }));
  EXPECT_EQ(recorderEvents[0].method, "onDataCaptured");
  // The block arrives as a single event carrying 2 bytes for each of the five samples.
  const ChannelValue* data = recorderEvents[0].arguments.map()->find("data");
  ASSERT_NE(data, nullptr);
  // 32767, -32768, 16384, 0, -16384 little-endian.
  EXPECT_EQ(*data, ChannelValue(ChannelValue::Bytes{0xff, 0x7f, 0x00, 0x80, 0x00, 0x40, 0x00, 0x00,
                                                    0x00, 0xc0}));
}

TEST_F(AudioKitPluginTest, RecorderRestartReplacesTheCaptureAndStopNeverFails) {
  // Stopping with no capture running counts as success, and the arguments of stop are not checked.
  EXPECT_TRUE(call(recorder, "stop").isSuccess());
  EXPECT_TRUE(call(recorder, "stop", "garbage").isSuccess());
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  ASSERT_TRUE(call(recorder, "start", with(recorderStart(), "bufferSize", 1024)).isSuccess());
  ASSERT_EQ(backend->captures.size(), 2u);
  // The old capture is closed when a new start takes over, so two never run together.
  EXPECT_TRUE(backend->captures[0]->isStopped());
  EXPECT_FALSE(backend->captures[1]->isStopped());
  EXPECT_EQ(backend->captureBlockFrames.back(), 1024);
  EXPECT_TRUE(call(recorder, "stop").isSuccess());
  EXPECT_TRUE(backend->captures[1]->isStopped());
  EXPECT_FALSE(plugin->recorder().isCapturing());
  EXPECT_EQ(call(recorder, "record"), MethodReply::notImplemented());
}

// A microphone that cannot open fails its start, whether or not the sound server was connected
// when it was asked for: a server may go away unnoticed, or have no input device to give.
class RecorderOpenFailure : public AudioKitPluginTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(RecorderOpenFailure, IsTheStartsNativeErrorAndLeavesItIdle) {
  // A working capture comes first, to show that the failing start ends it and does not fall back
  // to it afterwards.
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  // The parameter decides whether the server counts as connected. The reply and the final state
  // must be the same in both cases.
  backend->connected = GetParam();
  backend->captureFailure = "Could not connect to the sound server: Connection refused";
  EXPECT_EQ(call(recorder, "start", recorderStart()),
            MethodReply::error("NATIVE_ERROR",
                               "Could not connect to the sound server: Connection refused"));
  EXPECT_TRUE(backend->captures[0]->isStopped()) << "the microphone is not left open";
  // The capture that failed to open was still created, so it has to be stopped as well as the one
  // it replaced.
  EXPECT_TRUE(backend->captures[1]->isStopped());
  EXPECT_FALSE(plugin->recorder().isCapturing());
}

INSTANTIATE_TEST_SUITE_P(ServerConnected, RecorderOpenFailure, ::testing::Bool());

TEST_F(AudioKitPluginTest, RecorderStartIsAnsweredOnlyOnceTheMicrophoneHasOpened) {
  // The server is connected, yet the recorder's start waits for the device, whereas a player's
  // start in the same situation is answered at once.
  backend->openAtOnce = false;
  std::optional<MethodReply> startReply;
  recorder.invokeMethod("start", recorderStart(), [&](const MethodReply& r) { startReply = r; });
  ASSERT_TRUE(waitUntil([&] { return backend->captures.size() == 1; }));
  // Gives an early reply the chance to arrive, so that its absence in the next check means
  // something.
  drainEvents();
  EXPECT_FALSE(startReply.has_value()) << "answered before the device opened";
  testing::tellOpened(backend->captures[0]->events);
  ASSERT_TRUE(waitUntil([&] { return startReply.has_value(); }));
  EXPECT_TRUE(startReply->isSuccess());
  EXPECT_TRUE(plugin->recorder().isCapturing());
}

// A sound server that stopped answering neither opens the microphone nor refuses it.
TEST(AudioRecorderManager, AMicrophoneThatNeverOpensFailsItsStartAtTheDeadlineAndCloses) {
  // Builds the manager directly, without the fixture, to pass it a short deadline. The messenger
  // and the backend are declared before the manager because it is constructed with them and they
  // must outlive it.
  channels::ChannelMessenger messenger;
  FakeAudioBackend backend;
  backend.openAtOnce = false;
  AudioRecorderManager manager(messenger, backend, std::chrono::milliseconds(200));
  channels::MethodChannel recorder{messenger, kRecorderChannel, channels::ChannelSide::app};
  std::optional<MethodReply> startReply;
  recorder.invokeMethod("start", recorderStart(), [&](const MethodReply& r) { startReply = r; });
  ASSERT_TRUE(waitUntil([&] { return startReply.has_value(); }));
  // The deadline of 200 ms appears in the message in seconds, as 0.2 s.
  EXPECT_EQ(*startReply,
            MethodReply::error("NATIVE_ERROR", "The microphone did not open within 0.2 s"));
  ASSERT_EQ(backend.captures.size(), 1u);
  // Missing the deadline also closes the capture, so a device that opens late is not left
  // recording.
  EXPECT_TRUE(backend.captures[0]->isStopped());
  EXPECT_FALSE(manager.isCapturing());
  // Its late opening changes nothing.
  testing::tellOpened(backend.captures[0]->events);
  drainEvents();
  EXPECT_FALSE(manager.isCapturing());
}

TEST_F(AudioKitPluginTest, RecorderStopWhileOpeningAnswersTheStartAndClosesTheDevice) {
  // Keeps the start pending so that the stop reaches a capture that has not opened yet.
  backend->connected = false;
  backend->openAtOnce = false;
  std::optional<MethodReply> startReply;
  recorder.invokeMethod("start", recorderStart(), [&](const MethodReply& r) { startReply = r; });
  ASSERT_TRUE(waitUntil([&] { return backend->captures.size() == 1; }));
  EXPECT_TRUE(call(recorder, "stop").isSuccess());
  // There is no wait here on purpose: the stop's reply has just arrived, and the start's must have
  // come before it.
  ASSERT_TRUE(startReply.has_value()) << "answered before the stop";
  EXPECT_TRUE(startReply->isSuccess());
  EXPECT_TRUE(backend->captures[0]->isStopped());
  // The late opening belongs to a capture that is already closed and must not set the recorder
  // capturing again.
  testing::tellOpened(backend->captures[0]->events);
  drainEvents();
  EXPECT_FALSE(plugin->recorder().isCapturing());
}

TEST_F(AudioKitPluginTest, MicrophoneLostWhileCapturingEndsTheCaptureAndTheNextStartWorks) {
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  // The loss ends the capture without any call from the app, so the test watches the recorder's
  // state and not a reply.
  backend->captures[0]->fail("The audio device went away");
  ASSERT_TRUE(waitUntil([&] { return !plugin->recorder().isCapturing(); }));
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  // Index 1 is the capture made by the second start. Its block reaching the app proves that
  // nothing of the lost one stands in the way.
  backend->captures[1]->deliver(std::vector<float>(4, 0.f));
  EXPECT_TRUE(waitUntil([&] { return recorderEvents.size() == 1; }));
}

TEST_F(AudioKitPluginTest, PlayerFailureLeavesTheRecorderCapturing) {
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  // Changed only after the recorder has started, so the failure hits the player's output while the
  // open capture keeps running.
  backend->connected = false;
  backend->outputFailure = "The audio device could not be opened";
  EXPECT_TRUE(call(player, "start", playerStart("p")).isError());
  EXPECT_TRUE(plugin->recorder().isCapturing());
  // A live capturing flag alone would not show that data still flows, so a block is sent through
  // to the app as well.
  backend->captures[0]->deliver(std::vector<float>(4, 0.f));
  EXPECT_TRUE(waitUntil([&] { return recorderEvents.size() == 1; }));
}

}  // namespace
}  // namespace solvane::audio_kit
