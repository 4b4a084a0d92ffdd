/*
 * Drives the audio plug-in through its method channels, as the app would, against a real
 * PulseAudio server. The fixture plays tones into one device and records from its loopback;
 * handlers set in SetUp() collect the plug-in's own calls, and the tests wait on those lists for
 * playback to finish before judging them. The remaining tests cover failures: device names the
 * server does not know, and no server at all, which runs in a child process so that its
 * environment can differ.
 */
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"
#include "tests/audio_kit/sound_server.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace solvane::audio_kit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::solvane::testing::waitUntil;
using namespace std::chrono_literals;

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;

// The arguments of a player's "start" at the test rate.
ChannelMap playerStart(const std::string& id) {
  return ChannelMap{{"id", id},
                    {"sampleFormat", 1},
                    {"sampleRate", kRate},
                    {"channelCount", 1},
                    {"bufferSize", 4096}};
}

// The arguments of the recorder's "start" at the test rate, as the app sends them.
ChannelMap recorderStart() {
  // The size counts frames, not bytes: the loopback test expects each captured event to hold 2048
  // * 2 = 4096 bytes.
  return ChannelMap{{"sampleFormat", 1},
                    {"sampleRate", kRate},
                    {"channelCount", 1},
                    {"bufferSize", 2048},
                    {"darwinGain", nullptr}};
}

// Here the amplitude is a fraction of full scale, so 0.5 peaks at about 16384; above 1 the samples
// would no longer fit 16 bits.
QByteArray tone(double hz, int frames, double amplitude = 0.5) {
  QByteArray out(frames * 2, Qt::Uninitialized);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(
        std::lround(amplitude * 32767 * std::sin(2 * kPi * hz * i / kRate)));
    out[2 * i] = static_cast<char>(s & 0xff);
    out[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
  }
  return out;
}

// Undoes the packing of tone(), low byte first. Each byte goes through uint8_t because a plain
// char may be signed: the bytes 0x80 0x00 must give 128, not -128. An odd last byte is dropped.
std::vector<std::int16_t> samplesOf(const QByteArray& pcm) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(pcm.size() / 2));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(
        static_cast<std::uint8_t>(pcm[static_cast<qsizetype>(2 * i)]) |
        (static_cast<std::uint8_t>(pcm[static_cast<qsizetype>(2 * i + 1)]) << 8));
  }
  return out;
}

// The plug-in over the real backend, on the private PulseAudio daemon whose default input
// hears the default output.
class PulseLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SOLVANE_REQUIRE_SOUND();
    // The devices of scripts/pulse-test-env, by id: the loopback does not depend on which
    // device the sound server calls its default.
    plugin = std::make_unique<AudioKitPlugin>(
        messenger, std::make_unique<PulseAudioBackend>(PulseAudioBackend::Options{
                       .server = {}, .sinkName = "testsink", .sourceName = "loopmic"}));
    // Keeps every call in order of arrival, whatever its method, and answers none. lastPosition()
    // dereferences "framePosition" unchecked, so it relies on each player call carrying one.
    player.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult) { progress.push_back(call); });
    recorder.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult) { captured.push_back(call); });
  }

  // Makes the asynchronous channel call look synchronous. With no reply in 10 s the test is marked
  // as failed and the caller gets noHandler(), so its own check for success fails as well.
  MethodReply call(channels::MethodChannel& channel, const std::string& method,
                   ChannelValue args = {}) {
    std::optional<MethodReply> reply;
    channel.invokeMethod(method, std::move(args), [&reply](const MethodReply& r) { reply = r; });
    EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 10s)) << method;
    return reply.value_or(MethodReply::noHandler());
  }

  // The ASSERT macros need a void function and return only from it: a failure here is recorded,
  // but the calling test goes on.
  void startPlayer(const std::string& id) {
    ASSERT_EQ(call(player, "start", playerStart(id)), MethodReply::success());
  }

  // Sends pieces of 4096 bytes, or 2048 frames, and waits for each reply before the next, which
  // keeps the audio in order. Three seconds are 96000 bytes: 23 full pieces and a last one of 1792
  // bytes.
  void write(const std::string& id, const QByteArray& pcm) {
    for (qsizetype at = 0; at < pcm.size(); at += 4096) {
      ASSERT_TRUE(call(player, "writeData",
                       ChannelMap{{"id", id}, {"data", ChannelValue::fromBytes(pcm.mid(at, 4096))}})
                      .isSuccess());
    }
  }

  std::int64_t lastPosition() const {
    if (progress.empty()) return 0;
    return *progress.back().arguments.map()->find("framePosition")->toInt();
  }

  // Declared first so that it is built before the plug-in and the two channels, which are
  // constructed with it, and destroyed after them.
  channels::ChannelMessenger messenger;
  std::unique_ptr<AudioKitPlugin> plugin;
  channels::MethodChannel player{messenger, kPlayerChannel, channels::ChannelSide::app};
  channels::MethodChannel recorder{messenger, kRecorderChannel, channels::ChannelSide::app};
  std::vector<MethodCall> progress;
  std::vector<MethodCall> captured;
};

TEST_F(PulseLoopbackTest, PlayerReportsEveryFrameInOrderAcrossGaps) {
  startPlayer("tone");
  const QByteArray audio = tone(440, kRate);  // one second
  // 8192 frames of 2 bytes each, which leaves 7808 of the 16000 for the second write.
  write("tone", audio.left(8192 * 2));
  // A gap lets the sink run dry; the rest must still be played and reported.
  QTest::qWait(300);
  write("tone", audio.mid(8192 * 2));
  ASSERT_TRUE(call(player, "writeDone", ChannelMap{{"id", "tone"}}).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return lastPosition() >= kRate; }, 30s))
      << "last position " << lastPosition();
  std::int64_t previous = 0;
  for (const auto& report : progress) {
    EXPECT_EQ(*report.arguments.map()->find("id"), ChannelValue("tone"));
    const std::int64_t position = *report.arguments.map()->find("framePosition")->toInt();
    // Strictly greater, starting from 0: a repeated, backward or zero position fails.
    EXPECT_GT(position, previous);
    previous = position;
  }
  // The wait above also ends when the position overshoots, so this exact check is what catches
  // reports of more frames than were written.
  EXPECT_EQ(lastPosition(), kRate);
  EXPECT_EQ(call(player, "stop", ChannelMap{{"id", "tone"}}), MethodReply::success());
}

TEST_F(PulseLoopbackTest, RecorderHearsWhatThePlayerPlays) {
  // Recording starts before the player so that the beginning of the tone is not missed.
  ASSERT_EQ(call(recorder, "start", recorderStart()), MethodReply::success());
  startPlayer("loop");
  // The peak is about 0.6 * 32767 = 19660, well above the threshold of 3000 that later separates
  // the tone from silence.
  write("loop", tone(440, 3 * kRate, 0.6));
  ASSERT_TRUE(call(player, "writeDone", ChannelMap{{"id", "loop"}}).isSuccess());
  ASSERT_TRUE(waitUntil([&] { return lastPosition() >= 3 * kRate; }, 60s));
  // Give the last blocks time to come through the monitor.
  QTest::qWait(500);
  EXPECT_TRUE(call(recorder, "stop").isSuccess());
  EXPECT_TRUE(call(player, "stop", ChannelMap{{"id", "loop"}}).isSuccess());

  ASSERT_FALSE(captured.empty());
  std::vector<std::int16_t> samples;
  for (const auto& event : captured) {
    EXPECT_EQ(event.method, "onDataCaptured");
    const ChannelValue* data = event.arguments.map()->find("data");
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->isBytes());
    EXPECT_EQ(data->bytes()->size(), 4096u) << "exact blocks of 2048 frames";
    const auto block = samplesOf(data->toQByteArray());
    samples.insert(samples.end(), block.begin(), block.end());
  }
  // Count zero crossings over the loud part: 440 Hz crosses zero 880 times a second.
  std::vector<std::int16_t> loud;
  // Only the quiet ends are trimmed. Quiet samples inside the tone must stay, since a sine passes
  // near zero twice a cycle; dropping them would shorten the measured time and raise the computed
  // frequency.
  for (const auto s : samples) {
    if (!loud.empty() || std::abs(s) > 3000) loud.push_back(s);
  }
  while (!loud.empty() && std::abs(loud.back()) < 3000) loud.pop_back();
  ASSERT_GT(loud.size(), static_cast<std::size_t>(kRate)) << "at least a second of the tone";
  int crossings = 0;
  for (std::size_t i = 1; i < loud.size(); ++i) {
    // Zero counts as positive, so -5, 0, 5 is one crossing and not two.
    if ((loud[i - 1] < 0) != (loud[i] < 0)) ++crossings;
  }
  // Two crossings make one cycle: 2640 crossings in 48000 samples give 1320 cycles in 3 s, or 440
  // Hz. Silence inserted within the tone would lengthen the time and pull the result down.
  const double hz = crossings / 2.0 / (static_cast<double>(loud.size()) / kRate);
  EXPECT_NEAR(hz, 440.0, 15.0);
}

TEST(PulseDeviceSelectionTest, UnknownDevicesEndTheirStreamsWithNativeErrors) {
  SOLVANE_REQUIRE_SOUND();
  channels::ChannelMessenger messenger;
  AudioKitPlugin plugin(
      messenger, std::make_unique<PulseAudioBackend>(PulseAudioBackend::Options{
                     .server = {}, .sinkName = "no-such-sink", .sourceName = "no-such-source"}));
  channels::MethodChannel player(messenger, kPlayerChannel, channels::ChannelSide::app);
  // The start is expected to succeed even though the sink does not exist; the failure to open it
  // shows up in the answers to later writes.
  ASSERT_TRUE(waitUntil(
      [&] {
        std::optional<MethodReply> reply;
        player.invokeMethod("start", playerStart("p"), [&](const MethodReply& r) { reply = r; });
        waitUntil([&] { return reply.has_value(); });
        return reply && reply->isSuccess();
      },
      10s));
  // Lives outside the polling lambda so that the reply which ended the wait can be checked
  // afterwards.
  std::optional<MethodReply> written;
  ASSERT_TRUE(waitUntil(
      [&] {
        // Clears the previous attempt's answer, which would otherwise end the inner wait before
        // the new reply came.
        written.reset();
        player.invokeMethod(
            "writeData", ChannelMap{{"id", "p"}, {"data", ChannelValue::fromBytes(tone(440, 100))}},
            [&](const MethodReply& r) { written = r; });
        waitUntil([&] { return written.has_value(); });
        return written && written->isError();
      },
      10s));
  EXPECT_EQ(written->errorCode(), "NATIVE_ERROR");
  // The part after the colon is PulseAudio's own text for an entity it cannot find.
  EXPECT_EQ(written->errorMessage(), "The audio device could not be opened: No such entity");
}

// Runs in a child process without a sound server (see the next test).
TEST(NoSoundServerChild, StartsAnswerNativeErrorsWithoutHanging) {
  if (qEnvironmentVariable("SOLVANE_NO_SOUND_SERVER_CHILD") != QLatin1String("1")) {
    GTEST_SKIP() << "runs only as the child of NoSoundServer";
  }
  channels::ChannelMessenger messenger;
  AudioKitPlugin plugin(messenger, std::make_unique<PulseAudioBackend>());
  channels::MethodChannel player(messenger, kPlayerChannel, channels::ChannelSide::app);
  channels::MethodChannel recorder(messenger, kRecorderChannel, channels::ChannelSide::app);
  std::optional<MethodReply> played;
  std::optional<MethodReply> recorded;
  // Both starts are sent before any waiting, so the 2 s limit covers the two together.
  player.invokeMethod("start", playerStart("p"), [&](const MethodReply& r) { played = r; });
  recorder.invokeMethod("start", recorderStart(), [&](const MethodReply& r) { recorded = r; });
  // Answered at once, not after some time-out.
  ASSERT_TRUE(waitUntil([&] { return played && recorded; }, 2s));
  for (const MethodReply& reply : {*played, *recorded}) {
    EXPECT_EQ(reply.errorCode(), "NATIVE_ERROR");
    const std::string message = reply.errorMessage().value_or("");
    // rfind() with position 0 tests for a prefix; the reason that follows it is left open.
    EXPECT_EQ(message.rfind("Could not connect to the sound server: ", 0), 0u) << message;
  }
  // A failed start must leave nothing behind: no registered player and no running capture.
  EXPECT_EQ(plugin.players().playerCount(), 0u);
  EXPECT_FALSE(plugin.recorder().isCapturing());
}

TEST(NoSoundServer, AnswersTheDocumentedErrorsAndDoesNotCrash) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The PulseAudio client library reads its server address from this variable; a socket path that
  // does not exist makes the connection fail.
  env.insert("PULSE_SERVER", "unix:/nonexistent/solvane-no-server");
  env.insert("SOLVANE_NO_SOUND_SERVER_CHILD", "1");
  env.remove("REQUIRE_PULSE");
  child.setProcessEnvironment(env);
  // Runs this same test program again. The dot in the filter keeps this test, whose suite name is
  // a prefix of the child's, from matching and starting further children.
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NoSoundServerChild.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  // Checked apart from the exit code, which means nothing after a crash.
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A skipped test also exits with 0, but is not counted as passed, so this line proves that the
  // child's checks really ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace solvane::audio_kit
