#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/channel_conventions.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

// Measured over the private PulseAudio daemon of scripts/pulse-test-env:
//  - playback: from "writeData" of one 4096-byte chunk (128 ms of 16 kHz mono) to the
//    "onFrameProgress" that reports it, i.e. until the sink's played clock passed its end;
//  - capture: from a loud sample written into the pipe source to the "onDataCaptured" that
//    carries it (includes the wait for a whole 2048-frame block).
namespace solvane::audio_kit::bench {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;

constexpr int kRate = 16000;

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

struct Rig {
  explicit Rig(std::string sourceName = {})
      : plugin(messenger,
               std::make_unique<PulseAudioBackend>(PulseAudioBackend::Options{
                   .server = {}, .sinkName = {}, .sourceName = std::move(sourceName)})) {}

  channels::ChannelMessenger messenger;
  AudioKitPlugin plugin;
  channels::MethodChannel player{messenger, kPlayerChannel, channels::ChannelSide::app};
  channels::MethodChannel recorder{messenger, kRecorderChannel, channels::ChannelSide::app};
};

void BM_WriteDataToPlayedClock(benchmark::State& state) {
  if (qEnvironmentVariable("PULSE_SERVER").isEmpty()) {
    state.SkipWithError("no sound server: source scripts/pulse-test-env");
    return;
  }
  Rig rig;
  std::int64_t reported = 0;
  rig.player.setMethodCallHandler([&](const MethodCall& c, MethodResult) {
    reported = *c.arguments.map()->find("framePosition")->toInt();
  });
  if (!call(rig.player, "start",
            ChannelMap{{"id", "bench"},
                       {"sampleFormat", 1},
                       {"sampleRate", kRate},
                       {"channelCount", 1},
                       {"bufferSize", 4096}})
           .isSuccess()) {
    state.SkipWithError("the player did not start");
    return;
  }
  const ChannelValue chunk(ChannelValue::Bytes(4096, 0x10));
  std::int64_t expected = 0;
  for (auto _ : state) {
    expected += 2048;
    const auto start = std::chrono::steady_clock::now();
    rig.player.invokeMethod("writeData", ChannelMap{{"id", "bench"}, {"data", chunk}});
    if (!spinUntil([&] { return reported >= expected; })) {
      state.SkipWithError("no progress report");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  call(rig.player, "stop", ChannelMap{{"id", "bench"}});
}
BENCHMARK(BM_WriteDataToPlayedClock)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_SourceToDataCaptured(benchmark::State& state) {
  const QString fifo = qEnvironmentVariable("SOLVANE_PULSE_FIFO");
  if (fifo.isEmpty()) {
    state.SkipWithError("no pipe source: source scripts/pulse-test-env");
    return;
  }
  QFile pipe(fifo);
  if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    state.SkipWithError("cannot open the pipe source");
    return;
  }
  Rig rig("pipemic");  // the pipe source, fed below
  std::atomic<bool> sawMarker{false};
  rig.recorder.setMethodCallHandler([&](const MethodCall& c, MethodResult) {
    const auto* data = c.arguments.map()->find("data")->bytes();
    for (std::size_t i = 0; i + 1 < data->size(); i += 2) {
      const auto s = static_cast<std::int16_t>((*data)[i] | ((*data)[i + 1] << 8));
      if (s > 16000) sawMarker = true;
    }
  });
  // Feeds silence in real time, with one loud 10 ms burst whenever the bench asks.
  std::atomic<bool> running{true};
  std::atomic<bool> burst{false};
  std::atomic<std::int64_t> burstWrittenNs{0};
  std::thread feeder([&] {
    const QByteArray silence(320, 0);  // 10 ms
    QByteArray loud(320, 0);
    for (int i = 0; i < 160; ++i) {
      loud[2 * i] = static_cast<char>(0xff);
      loud[2 * i + 1] = static_cast<char>(0x6f);
    }
    auto next = std::chrono::steady_clock::now();
    while (running) {
      const bool isBurst = burst.exchange(false);
      if (isBurst) {
        burstWrittenNs = std::chrono::steady_clock::now().time_since_epoch().count();
      }
      pipe.write(isBurst ? loud : silence);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  });
  const bool started = call(rig.recorder, "start",
                            ChannelMap{{"sampleFormat", 1},
                                       {"sampleRate", kRate},
                                       {"channelCount", 1},
                                       {"bufferSize", 2048}})
                           .isSuccess();
  if (!started) state.SkipWithError("the recorder did not start");
  for (auto _ : state) {
    if (!started) break;
    spinUntil([] { return false; }, 300);  // let earlier blocks drain
    sawMarker = false;
    burstWrittenNs = 0;
    burst = true;
    if (!spinUntil([&] { return sawMarker.load(); })) {
      state.SkipWithError("the burst never arrived");
      break;
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    state.SetIterationTime(static_cast<double>(now - burstWrittenNs.load()) / 1e9);
  }
  running = false;
  feeder.join();
  call(rig.recorder, "stop", {});
}
BENCHMARK(BM_SourceToDataCaptured)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane::audio_kit::bench

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
