#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

// Measured over the private PulseAudio daemon of scripts/pulse-test-env:
//  - playback latency: from "writeData" of one 4096-byte chunk (128 ms of 16 kHz mono) to the
//    "onFrameProgress" that reports it (the played clock passed its end), minus the chunk's
//    own 128 ms; each chunk starts on an empty stream, as the first chunk of a reply does;
//  - capture latency: from the last sample of a 2048-frame block entering the pipe source to
//    the "onDataCaptured" that carries the block (for the block's first sample this is its time
//    to the block minus the block's duration); the block is the one holding a loud marker;
//  - audio-thread CPU: CPU time of the thread named "audio" per second of 16 kHz mono
//    playback, of capture, and of both at once.
namespace solvane::audio_kit::bench {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 16000;
constexpr int kChunkBytes = 4096;
constexpr int kBlockFrames = 2048;

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

MethodReply call(channels::MethodChannel& channel, const std::string& method, ChannelValue args) {
  std::optional<MethodReply> reply;
  channel.invokeMethod(method, std::move(args), [&reply](const MethodReply& r) { reply = r; });
  spinUntil([&] { return reply.has_value(); });
  return reply.value_or(MethodReply::noHandler());
}

// The median of what the iterations measured, as a counter beside the mean.
void reportMedian(benchmark::State& state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
}

bool haveServer() { return !qEnvironmentVariable("PULSE_SERVER").isEmpty(); }

// CPU time the audio thread has used so far (from the scheduler's account), or -1.
std::int64_t audioThreadCpuNs() {
  const QDir tasks("/proc/self/task");
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(tid + "/comm"));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "audio") continue;
    QFile stat(tasks.filePath(tid + "/schedstat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    return stat.readAll().split(' ').value(0).toLongLong();
  }
  return -1;
}

struct Rig {
  explicit Rig(std::string sourceName = {})
      : plugin(messenger, std::make_unique<PulseAudioBackend>(PulseAudioBackend::Options{
                              .server = {}, .sinkName = {}, .sourceName = std::move(sourceName)})) {
  }

  bool startPlayer(const std::string& id) {
    return call(player, "start",
                ChannelMap{{"id", id},
                           {"sampleFormat", 1},
                           {"sampleRate", kRate},
                           {"channelCount", 1},
                           {"bufferSize", kChunkBytes}})
        .isSuccess();
  }
  bool startRecorder() {
    return call(recorder, "start",
                ChannelMap{{"sampleFormat", 1},
                           {"sampleRate", kRate},
                           {"channelCount", 1},
                           {"bufferSize", kBlockFrames}})
        .isSuccess();
  }

  channels::ChannelMessenger messenger;
  AudioKitPlugin plugin;
  channels::MethodChannel player{messenger, kPlayerChannel, channels::ChannelSide::app};
  channels::MethodChannel recorder{messenger, kRecorderChannel, channels::ChannelSide::app};
};

void BM_PlaybackLatency(benchmark::State& state) {
  if (!haveServer()) {
    state.SkipWithError("no sound server: source scripts/pulse-test-env");
    return;
  }
  Rig rig;
  std::int64_t reported = 0;
  rig.player.setMethodCallHandler([&](const MethodCall& c, MethodResult) {
    reported = *c.arguments.map()->find("framePosition")->toInt();
  });
  if (!rig.startPlayer("bench")) {
    state.SkipWithError("the player did not start");
    return;
  }
  const ChannelValue chunk(ChannelValue::Bytes(kChunkBytes, 0x10));
  const auto chunkDuration = std::chrono::milliseconds(kChunkBytes / 2 * 1000 / kRate);
  std::int64_t expected = 0;
  std::vector<double> measured;
  for (auto _ : state) {
    expected += kChunkBytes / 2;
    const auto start = Clock::now();
    rig.player.invokeMethod("writeData", ChannelMap{{"id", "bench"}, {"data", chunk}});
    if (!spinUntil([&] { return reported >= expected; })) {
      state.SkipWithError("no progress report");
      break;
    }
    measured.push_back(std::chrono::duration<double>(Clock::now() - start - chunkDuration).count());
    state.SetIterationTime(measured.back());
  }
  reportMedian(state, measured);
  call(rig.player, "stop", ChannelMap{{"id", "bench"}});
}
BENCHMARK(BM_PlaybackLatency)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_CaptureLatency(benchmark::State& state) {
  const QString fifo = qEnvironmentVariable("SOLVANE_PULSE_FIFO");
  if (!haveServer() || fifo.isEmpty()) {
    state.SkipWithError("no pipe source: source scripts/pulse-test-env");
    return;
  }
  QFile pipe(fifo);
  if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    state.SkipWithError("cannot open the pipe source");
    return;
  }
  Rig rig("pipemic");  // the pipe source, fed below
  // Where the first loud sample sat in its block, and when the block arrived.
  std::optional<int> markerFrame;
  Clock::time_point arrived;
  rig.recorder.setMethodCallHandler([&](const MethodCall& c, MethodResult) {
    if (markerFrame) return;
    const auto* data = c.arguments.map()->find("data")->bytes();
    for (std::size_t i = 0; i + 1 < data->size(); i += 2) {
      const auto s = static_cast<std::int16_t>((*data)[i] | ((*data)[i + 1] << 8));
      if (s > 16000) {
        markerFrame = static_cast<int>(i / 2);
        arrived = Clock::now();
        return;
      }
    }
  });
  // Feeds silence in real time, with one loud 10 ms burst whenever the bench asks, and notes
  // when each 10 ms packet went into the source.
  constexpr int kPacketFrames = 160;
  static std::array<std::atomic<Clock::rep>, 100000> packetWritten{};
  std::atomic<std::int64_t> packets{0};
  std::atomic<std::int64_t> burstPacket{-1};
  std::atomic<bool> running{true};
  std::atomic<bool> burst{false};
  std::thread feeder([&] {
    const QByteArray silence(320, 0);  // 10 ms
    QByteArray loud(320, 0);
    for (int i = 0; i < 160; ++i) {
      loud[2 * i] = static_cast<char>(0xff);
      loud[2 * i + 1] = static_cast<char>(0x6f);
    }
    auto next = Clock::now();
    while (running) {
      const bool isBurst = burst.exchange(false);
      const std::int64_t packet = packets.load();
      if (isBurst) burstPacket = packet;
      pipe.write(isBurst ? loud : silence);
      packetWritten[static_cast<std::size_t>(packet) % packetWritten.size()] =
          Clock::now().time_since_epoch().count();
      packets = packet + 1;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  const bool started = rig.startRecorder();
  if (!started) state.SkipWithError("the recorder did not start");
  std::vector<double> measured;
  for (auto _ : state) {
    if (!started) break;
    spinUntil([] { return false; }, 300);  // let earlier blocks drain
    markerFrame.reset();
    burstPacket = -1;
    burst = true;
    if (!spinUntil([&] { return markerFrame.has_value(); })) {
      state.SkipWithError("the burst never arrived");
      break;
    }
    // The block's last sample: as many frames after the burst as the block held after it.
    const std::int64_t lastFrame =
        burstPacket.load() * kPacketFrames + (kBlockFrames - *markerFrame) - 1;
    const std::int64_t lastPacket = lastFrame / kPacketFrames;
    if (lastPacket >= packets.load()) {
      state.SkipWithError("a block arrived before its samples were written");
      break;
    }
    const Clock::time_point written{Clock::duration(
        packetWritten[static_cast<std::size_t>(lastPacket) % packetWritten.size()].load())};
    measured.push_back(std::chrono::duration<double>(arrived - written).count());
    state.SetIterationTime(measured.back());
  }
  reportMedian(state, measured);
  running = false;
  feeder.join();
  call(rig.recorder, "stop", {});
}
BENCHMARK(BM_CaptureLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Runs the plug-in for `seconds` of 16 kHz mono playback and/or capture and reports the audio
// thread's CPU time per second as the iteration time.
void measureAudioThreadCpu(benchmark::State& state, bool play, bool capture) {
  if (!haveServer()) {
    state.SkipWithError("no sound server: source scripts/pulse-test-env");
    return;
  }
  constexpr int kSeconds = 5;
  for (auto _ : state) {
    Rig rig;
    std::int64_t reported = 0;
    rig.player.setMethodCallHandler([&](const MethodCall& c, MethodResult) {
      reported = *c.arguments.map()->find("framePosition")->toInt();
    });
    rig.recorder.setMethodCallHandler([](const MethodCall&, MethodResult) {});
    if ((play && !rig.startPlayer("cpu")) || (capture && !rig.startRecorder())) {
      state.SkipWithError("the plug-in did not start");
      break;
    }
    spinUntil([] { return false; }, 300);  // past the devices' opening
    const std::int64_t before = audioThreadCpuNs();
    const auto start = Clock::now();
    if (play) {
      // Written as a reply arrives: one chunk every 128 ms, a little ahead of the clock.
      for (int i = 0; i < kSeconds * kRate * 2 / kChunkBytes; ++i) {
        rig.player.invokeMethod(
            "writeData", ChannelMap{{"id", "cpu"}, {"data", ChannelValue::Bytes(kChunkBytes, 1)}});
        spinUntil([] { return false; }, kChunkBytes / 2 * 1000 / kRate);
      }
    } else {
      spinUntil([] { return false; }, kSeconds * 1000);
    }
    const std::int64_t after = audioThreadCpuNs();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (before < 0 || after < 0) {
      state.SkipWithError("the audio thread was not found");
      break;
    }
    state.SetIterationTime(static_cast<double>(after - before) / 1e9 / seconds);
    if (play) call(rig.player, "stop", ChannelMap{{"id", "cpu"}});
    if (capture) call(rig.recorder, "stop", {});
  }
}

void BM_AudioThreadCpuPerSecond_Playback(benchmark::State& state) {
  measureAudioThreadCpu(state, true, false);
}
void BM_AudioThreadCpuPerSecond_Capture(benchmark::State& state) {
  measureAudioThreadCpu(state, false, true);
}
void BM_AudioThreadCpuPerSecond_Both(benchmark::State& state) {
  measureAudioThreadCpu(state, true, true);
}
BENCHMARK(BM_AudioThreadCpuPerSecond_Playback)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioThreadCpuPerSecond_Capture)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioThreadCpuPerSecond_Both)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane::audio_kit::bench

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
