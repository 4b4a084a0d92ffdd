/*
 * Drives AudioKitPlugin the way the app would: the fixture holds the app ends of the player and
 * recorder channels, sends method calls over a ChannelMessenger, and the plugin's Pulse backend
 * turns them into streams on the fixture's own pulseaudio process. Answers, progress reports and
 * captured blocks come back through the same messenger and are gathered in the fixture, so the
 * tests wait by polling with waitUntil until the gathered state fits. Devices are changed from
 * outside with pactl, between those waits. Two tests also open a PulseAudioBackend directly, one
 * for a sound source and one to count underruns.
 */
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"
#include "packages/audio_kit/linux/pulse_pcm_output.h"
#include "tests/audio_kit/sound_server.h"
#include "tests/support/wait.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>

// The audio engine against a sound server of each test's own, whose devices the test changes,
// removes, or takes away altogether.
namespace solvane::audio_kit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::solvane::testing::drainEvents;
using ::solvane::testing::waitUntil;
using testing::PrivateSoundServer;
using namespace std::chrono_literals;

// Frames per second in all these streams. With mono 16-bit samples one second is 16000 frames or
// 32000 bytes, and the positions the tests compare are counted in frames.
constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

// Makes a 440 Hz sine as signed 16-bit mono. The default amplitude gives a peak of about 16384,
// well clear of the 1000 and 8000 limits the capture test uses for silence and sound.
QByteArray tone(int frames, double amplitude = 0.5) {
  QByteArray out(frames * 2, Qt::Uninitialized);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(
        std::lround(amplitude * 32767 * std::sin(2 * kPi * 440 * i / kRate)));
    // Low byte first, whatever the host's byte order: a sample of -2 is 0xfffe and is stored as fe
    // ff.
    out[2 * i] = static_cast<char>(s & 0xff);
    out[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
  }
  return out;
}

// Returns the largest absolute sample of little-endian 16-bit PCM. Empty input gives 0, and an odd
// byte at the end is ignored because the loop needs a full pair.
int loudestSample(const QByteArray& pcm) {
  int loudest = 0;
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
    // The bytes go through uint8_t first, since a negative char would sign-extend and overwrite
    // the other half. The pair 00 80 becomes 0x8000, which the outer cast reads as -32768;
    // widening that to int lets abs return 32768.
    const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) |
                                             (static_cast<std::uint8_t>(pcm[i + 1]) << 8));
    loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  }
  return loudest;
}

// Start arguments for a player named by `id`. The id must be repeated in the later writeData,
// writeDone and stop calls, as several players can be told apart only by it.
ChannelMap playerStart(const std::string& id) {
  return ChannelMap{{"id", id},
                    {"sampleFormat", 1},
                    {"sampleRate", kRate},
                    {"channelCount", 1},
                    {"bufferSize", 4096}};
}

// The recorder takes no id. Its bufferSize counts frames: 1024 of them at two bytes make the
// 2048-byte blocks that the capture test checks.
ChannelMap recorderStart() {
  return ChannelMap{
      {"sampleFormat", 1}, {"sampleRate", kRate}, {"channelCount", 1}, {"bufferSize", 1024}};
}

// Fixture with a fresh server, messenger and plugin for each test. The app-side handlers append to
// `progress` and `captured` while events are being processed, so a test sees new entries only
// after it has waited.
class PrivateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro skips or fails by returning from SetUp, and gtest then leaves out the test body,
    // so no test runs with `plugin` still null.
    SOLVANE_REQUIRE_PRIVATE_SOUND(server);
    makePlugin({});
    player.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult) { progress.push_back(call); });
    recorder.setMethodCallHandler([this](const MethodCall& call, MethodResult) {
      // The block is copied out as a QByteArray, so it stays valid after the call that carried it
      // is gone.
      captured.push_back(call.arguments.map()->find("data")->toQByteArray());
    });
  }

  // Puts a new plugin on the same messenger. An empty sinkName leaves the choice of device to the
  // server; a name ties playback to that sink.
  void makePlugin(const std::string& sinkName) {
    // The old plugin must go first: assigning directly would build the new one while the old one
    // still existed on the same messenger.
    plugin.reset();
    plugin = std::make_unique<AudioKitPlugin>(
        messenger, std::make_unique<PulseAudioBackend>(PulseAudioBackend::Options{
                       .server = server.address(), .sinkName = sinkName, .sourceName = {}}));
  }

  // Turns an asynchronous call into a blocking one by waiting up to 10 s for the reply. On a
  // timeout it records a failure and returns noHandler, which differs from the success and error
  // replies the tests compare with.
  MethodReply call(channels::MethodChannel& channel, const std::string& method,
                   ChannelValue args = {}) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, std::move(args), [&reply](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 10s)) << method;
    return reply.value_or(MethodReply::noHandler());
  }

  // Sends the audio in pieces of at most 4096 bytes without waiting for replies. One second, 32000
  // bytes, goes out as seven full pieces and a last one of 3328. The pieces keep their order
  // because the messenger delivers calls first in, first out.
  void write(const std::string& id, const QByteArray& pcm) {
    for (qsizetype at = 0; at < pcm.size(); at += 4096) {
      player.invokeMethod(
          "writeData",
          ChannelMap{{"id", id}, {"data", ChannelValue::fromBytes(pcm.mid(at, 4096))}});
    }
  }

  // The frame position of the newest report, whichever player sent it, or 0 before the first
  // report.
  std::int64_t lastPosition() const {
    if (progress.empty()) return 0;
    return *progress.back().arguments.map()->find("framePosition")->toInt();
  }

  // Writes to `id` until the answer is an error, which it returns.
  std::optional<MethodReply> writeUntilRefused(const std::string& id) {
    std::optional<MethodReply> refused;
    waitUntil(
        [&] {
          // Each try is a full round trip carrying 160 frames, 10 ms of tone, so a player that
          // still works just queues a little more. When 10 s pass without an error the result
          // stays empty, and the callers assert on that.
          const MethodReply r =
              call(player, "writeData",
                   ChannelMap{{"id", id}, {"data", ChannelValue::fromBytes(tone(160))}});
          if (r.isError()) refused = r;
          return refused.has_value();
        },
        10s);
    return refused;
  }

  // Loads a module and returns its index.
  std::optional<QString> load(const QStringList& args) {
    QString out;
    if (!server.pactl(QStringList{"load-module"} + args, &out)) return std::nullopt;
    // pactl prints the new module's index with a line break, which has to go before the index can
    // be passed to unload-module.
    return out.trimmed();
  }

  // Members are destroyed in reverse order, so the channels and the plugin go before the messenger
  // they are attached to, and the server stops last.
  PrivateSoundServer server;
  channels::ChannelMessenger messenger;
  std::unique_ptr<AudioKitPlugin> plugin;
  channels::MethodChannel player{messenger, kPlayerChannel, channels::ChannelSide::app};
  channels::MethodChannel recorder{messenger, kRecorderChannel, channels::ChannelSide::app};
  std::vector<MethodCall> progress;
  std::vector<QByteArray> captured;
};

TEST_F(PrivateServerTest, StartAndWritesBackToBackPlayEverythingInOrderUnderTheAppsName) {
  // Neither start nor the writes wait for an answer, so audio is handed over while the device may
  // still be opening. It must be held and played, not lost.
  player.invokeMethod("start", playerStart("p"));
  const QByteArray audio = tone(kRate);
  write("p", audio);
  QString inputs;
  // The stream shows up on the server some time after the call, so the listing is asked for again
  // until it has an entry; the same text is then searched for the properties.
  ASSERT_TRUE(waitUntil(
      [&] {
        return server.pactl({"list", "sink-inputs"}, &inputs) && !inputs.trimmed().isEmpty();
      },
      10s));
  EXPECT_TRUE(inputs.contains("application.name = \"Solvane\"")) << inputs.toStdString();
  EXPECT_TRUE(inputs.contains("application.icon_name = \"solvane\"")) << inputs.toStdString();
  EXPECT_TRUE(inputs.contains("media.role = \"phone\"")) << inputs.toStdString();
  player.invokeMethod("writeDone", ChannelMap{{"id", "p"}});
  // The last position equals the 16000 frames written, so nothing was dropped or counted twice.
  ASSERT_TRUE(waitUntil([&] { return lastPosition() == kRate; }, 20s)) << lastPosition();
  std::int64_t previous = 0;
  for (const auto& report : progress) {
    const std::int64_t position = *report.arguments.map()->find("framePosition")->toInt();
    // Starting from 0 and strictly rising: a repeated position or a report of 0 fails too.
    EXPECT_GT(position, previous);
    previous = position;
  }
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}), MethodReply::success());
}

TEST_F(PrivateServerTest, StopsWhileTheDevicesOpenLeaveNoStreamOnTheServer) {
  // The three player calls are queued together, so stop arrives right behind start and the write.
  // The recorder is treated the same way, except that its stop is waited for.
  player.invokeMethod("start", playerStart("p"));
  player.invokeMethod("writeData",
                      ChannelMap{{"id", "p"}, {"data", ChannelValue::fromBytes(tone(4000))}});
  player.invokeMethod("stop", ChannelMap{{"id", "p"}});
  recorder.invokeMethod("start", recorderStart());
  EXPECT_TRUE(call(recorder, "stop").isSuccess());
  ASSERT_TRUE(waitUntil([&] { return plugin->players().playerCount() == 0; }, 10s));
  // The server lets go of a stream once its closing reaches it: asked until it has, bounded.
  QString inputs;
  QString outputs;
  const QDeadlineTimer bound(10s);
  // Leaves the loop when both lists are empty or the time is up. In the second case the checks
  // below fail and print the streams that remain.
  for (;;) {
    ASSERT_TRUE(server.pactl({"list", "short", "sink-inputs"}, &inputs));
    ASSERT_TRUE(server.pactl({"list", "short", "source-outputs"}, &outputs));
    if ((inputs.trimmed().isEmpty() && outputs.trimmed().isEmpty()) || bound.hasExpired()) break;
    // A condition that is never true makes this a 20 ms pause between two queries.
    waitUntil([] { return false; }, 20ms);
  }
  EXPECT_TRUE(inputs.trimmed().isEmpty()) << inputs.toStdString();
  EXPECT_TRUE(outputs.trimmed().isEmpty()) << outputs.toStdString();
  EXPECT_EQ(plugin->players().playerCount(), 0u);
}

TEST_F(PrivateServerTest, CaptureFollowsTheDefaultSourceWhenTheUserChangesIt) {
  // A null sink discards what it plays but offers it again on a source named after it with
  // ".monitor", so these two sinks give one silent source and one with a tone.
  ASSERT_TRUE(load({"module-null-sink", "sink_name=quiet"}));
  ASSERT_TRUE(load({"module-null-sink", "sink_name=loud"}));
  ASSERT_TRUE(server.pactl({"set-default-source", "quiet.monitor"}));
  // A tone plays into the other device all along.
  PulseAudioBackend toneBackend(
      PulseAudioBackend::Options{.server = server.address(), .sinkName = "loud", .sourceName = {}});
  auto toneOutput = toneBackend.openOutput(StreamFormat{kRate, 1}, {});
  // Twenty seconds of tone, so that the loud device keeps sounding while the capture starts and is
  // moved.
  toneOutput->schedule(tone(20 * kRate), {});

  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return captured.size() >= 4; }, 10s));
  // Quiet blocks first prove that the capture began on the quiet source; otherwise the loud block
  // awaited below would show nothing about a move.
  for (const QByteArray& block : captured) EXPECT_LT(loudestSample(block), 1000);
  ASSERT_TRUE(server.pactl({"set-default-source", "loud.monitor"}));
  // 8000 is about half the tone's peak. Only the newest block is looked at, so a block that
  // straddles the move merely delays the result.
  ASSERT_TRUE(waitUntil([&] { return loudestSample(captured.back()) > 8000; }, 10s))
      << "the running capture moved to the new default";
  // 1024 frames of two bytes each. Blocks from before, during and after the move are all included,
  // so the switch may not produce a short one.
  for (const QByteArray& block : captured) EXPECT_EQ(block.size(), 2048) << "exact blocks";
  EXPECT_TRUE(plugin->recorder().isCapturing());
  toneOutput->stop();
}

TEST_F(PrivateServerTest, PlaybackMovesOnWhenTheDefaultSinkIsUnplugged) {
  const auto headset = load({"module-null-sink", "sink_name=headset"});
  ASSERT_TRUE(headset);
  ASSERT_TRUE(server.pactl({"set-default-sink", "headset"}));
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  write("p", tone(2 * kRate));
  player.invokeMethod("writeDone", ChannelMap{{"id", "p"}});
  // Waits until sound is really being played, so the sink disappears in the middle of the two
  // seconds.
  ASSERT_TRUE(waitUntil([&] { return lastPosition() > 0; }, 10s));
  // Unloading the module removes its sink. The plugin named no sink, so the stream may go on at
  // another one, and "mainsink" is still there.
  ASSERT_TRUE(server.pactl({"unload-module", *headset}));
  ASSERT_TRUE(waitUntil([&] { return lastPosition() == 2 * kRate; }, 20s))
      << "played to the end on the remaining device: " << lastPosition();
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}), MethodReply::success());
}

TEST_F(PrivateServerTest, RemovingAChosenSinkEndsItsPlayerWithAChannelError) {
  const auto headset = load({"module-null-sink", "sink_name=headset"});
  ASSERT_TRUE(headset);
  // The sink has to exist by the time the player starts. Naming it is what sets this test apart
  // from the one above: the stream must end rather than move.
  makePlugin("headset");
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  // Three seconds of audio, so plenty is still waiting when the sink is removed after the first
  // report.
  write("p", tone(3 * kRate));
  ASSERT_TRUE(waitUntil([&] { return lastPosition() > 0; }, 10s));
  ASSERT_TRUE(server.pactl({"unload-module", *headset}));
  const auto refused = writeUntilRefused("p");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, MethodReply::error("NATIVE_ERROR", "The audio device went away"));
  // The failure sticks to the player: a later call of another kind gets the same error, until stop
  // removes the player.
  EXPECT_EQ(call(player, "writeDone", ChannelMap{{"id", "p"}}), *refused);
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}), MethodReply::success());
  EXPECT_EQ(plugin->players().playerCount(), 0u);
}

TEST_F(PrivateServerTest, LosingTheServerEndsStreamsAndTheNextStartWorksOnceItIsBack) {
  ASSERT_TRUE(call(player, "start", playerStart("p")).isSuccess());
  write("p", tone(5 * kRate));
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return lastPosition() > 0 && !captured.empty(); }, 10s));

  server.stop();
  const auto refused = writeUntilRefused("p");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused,
            MethodReply::error("NATIVE_ERROR", "The connection to the sound server was lost"));
  // The capture ends by itself; no stop was sent to the recorder.
  ASSERT_TRUE(waitUntil([&] { return !plugin->recorder().isCapturing(); }, 10s));
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "p"}}), MethodReply::success());

  // No server: the start fails at once.
  const auto asked = std::chrono::steady_clock::now();
  const MethodReply noServer = call(player, "start", playerStart("q"));
  // Well below the 10 s that `call` would wait, so a start that hangs until some long timeout
  // fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_EQ(noServer.errorCode(), "NATIVE_ERROR");
  // rfind with position 0 can match only at the very start, so this tests for a prefix and leaves
  // the rest of the message open. A missing message becomes "" and yields npos.
  EXPECT_EQ(noServer.errorMessage().value_or("").rfind("Could not connect to the sound server", 0),
            0u);
  // "p" was stopped and "q" never started, so a failed start must not leave an entry behind.
  EXPECT_EQ(plugin->players().playerCount(), 0u);

  // The server comes back on the same socket path, so the existing plugin can reach it at the
  // address it was given.
  ASSERT_TRUE(server.start());
  // Reports from "p" would otherwise still be the newest and could satisfy or confuse the wait on
  // "r".
  progress.clear();
  ASSERT_TRUE(call(player, "start", playerStart("r")).isSuccess());
  write("r", tone(kRate / 2));
  player.invokeMethod("writeDone", ChannelMap{{"id", "r"}});
  ASSERT_TRUE(waitUntil([&] { return lastPosition() == kRate / 2; }, 20s)) << lastPosition();
  // Blocks from before the loss are still in the list, so new capture shows as growth beyond this
  // count.
  const std::size_t before = captured.size();
  ASSERT_TRUE(call(recorder, "start", recorderStart()).isSuccess());
  EXPECT_TRUE(waitUntil([&] { return captured.size() > before; }, 10s));
  EXPECT_TRUE(call(recorder, "stop").isSuccess());
}

TEST_F(PrivateServerTest, UnderrunsAreCountedAndPlaybackGoesOn) {
  PulseAudioBackend backend(
      PulseAudioBackend::Options{.server = server.address(), .sinkName = {}, .sourceName = {}});
  auto output = backend.openOutput(StreamFormat{kRate, 1}, {});
  // Atomic because the finished callback may run on another thread than the one polling here.
  std::atomic<int> played{0};
  output->schedule(tone(kRate / 10), [&] { ++played; });
  ASSERT_TRUE(waitUntil([&] { return played == 1; }, 10s));
  // The underrun count belongs to the Pulse class, not to the interface that openOutput returns.
  const auto* pulse = dynamic_cast<const PulsePcmOutput*>(output.get());
  ASSERT_NE(pulse, nullptr);
  // Nothing follows the first 100 ms, so the stream must run dry. Waiting for the count makes sure
  // that the second block arrives after the underrun and not before it.
  ASSERT_TRUE(waitUntil([&] { return pulse->underruns() >= 1; }, 10s)) << "the stream ran dry";
  output->schedule(tone(kRate / 10), [&] { ++played; });
  ASSERT_TRUE(waitUntil([&] { return played == 2; }, 10s)) << "plays again after running dry";
  EXPECT_GE(pulse->underruns(), 1);
  output->stop();
}

}  // namespace
}  // namespace solvane::audio_kit
