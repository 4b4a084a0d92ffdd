// Resident memory of the app while the lesson service sends the teacher's answer far faster than
// it plays. The classroom session (view model, voice, socket client, board) runs against the
// local lesson service on loopback; the audio plug-in is the real one, over the private
// PulseAudio daemon of scripts/pulse-test-env, so the answer really plays (at 1×) on its null
// sink. After one spoken turn the service sends answer audio in 4096-byte frames (128 ms each)
// for 20 s, paced at state.range(0) times real time (50), or as fast as the link takes them (0);
// the service's own thread makes each frame only when the link has taken the one before, so
// nothing piles up at the service.
//
// Counters (MB are 2^20 bytes; resident memory from /proc/self/statm, the whole process, the
// service included):
// - rss_start_mb: when the first answer frame reached the app;
// - rss_max_mb, rss_growth_mb: the most during the 20 s, and that less the start;
// - rss_after_stop_mb: 1 s after the pupil left (the answer stopped);
// - offered_mb, sent_mb: the answer the pacing offered in 20 s (unpaced: every frame made), and
//   what the network took.

#include "app/classroom/class_session_view_model.h"
#include "app/classroom/lesson_messages.h"
#include "app/whiteboard/board_controller.h"
#include "bench/support/lesson_rig.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"
#include "packages/permission_manager/client/permission_manager_client.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace solvane;
using namespace solvane::app;
using namespace std::chrono_literals;
using solvane::app::bench::PermissionGranted;
using solvane::app::bench::spinUntil;

constexpr qsizetype kFrameBytes = 4096;
constexpr auto kFrameDuration = 128ms;
constexpr auto kFloodFor = 20s;
constexpr double kMiB = 1024.0 * 1024.0;

double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const qint64 pages = statm.readAll().split(' ').value(1).toLongLong();
  return static_cast<double>(pages * sysconf(_SC_PAGESIZE)) / kMiB;
}

bool haveSoundServer() { return !qEnvironmentVariableIsEmpty("PULSE_SERVER"); }

// The classroom, signed in and connected, with the real audio plug-in.
class Classroom {
 public:
  Classroom() {
    if (!lesson_.ready()) return;
    auto board = std::make_unique<whiteboard::BoardController>(lesson_.boardStore());
    board->setCanvasSize(QSizeF(1200, 800));
    viewModel_ = std::make_unique<ClassSessionViewModel>(lesson_.services(audio_, permissions_),
                                                         std::move(board));
    viewModel_->initialize();
    ready_ = spinUntil([&] { return viewModel_->connected() && viewModel_->board().isEnabled(); });
  }

  ~Classroom() { leave(); }

  bool ready() const { return ready_; }
  VoiceInteractor& voice() { return viewModel_->voice(); }
  lesson::ChatSocketEndpoint& chat() { return lesson_.chat(); }

  // One spoken turn of 1.5 s from the sound server's source, whose end the service leaves
  // unanswered: the voice waits for the answer with its player started.
  // Answers what went wrong, or nothing.
  const char* turnAwaitingItsAnswer() {
    chat().setAnswerTurns(false);
    voice().startTalk();
    if (!spinUntil([&] { return voice().state() == VoiceInteractorState::talking; })) {
      return "the turn did not start";
    }
    if (!spinUntil([&] { return voice().elapsed() >= 1500ms; })) {
      return "the microphone captured nothing";
    }
    voice().endTalk();
    if (!spinUntil([&] { return voice().state() == VoiceInteractorState::responding; })) {
      return "the answer's player did not start";
    }
    return nullptr;
  }

  void leave() {
    if (viewModel_) viewModel_->dispose();
    viewModel_.reset();
  }

 private:
  app::bench::SignedInLesson lesson_;
  channels::ChannelMessenger messenger_;
  audio_kit::AudioKitPlugin plugin_{messenger_, std::make_unique<audio_kit::PulseAudioBackend>(
                                                    audio_kit::PulseAudioBackend::Options{})};
  PermissionGranted permission_{messenger_};
  audio_kit::client::AudioKitClient audio_{messenger_};
  permission_manager::client::PermissionManagerClient permissions_{messenger_};
  std::unique_ptr<ClassSessionViewModel> viewModel_;
  bool ready_ = false;
};

void BM_AnswerFloodResidentMemory(benchmark::State& state) {
  if (!haveSoundServer()) {
    return state.SkipWithError("no sound server: source scripts/pulse-test-env");
  }
  for (auto _ : state) {
    Classroom classroom;
    if (!classroom.ready()) return state.SkipWithError("no lesson connection");
    if (const char* failure = classroom.turnAwaitingItsAnswer()) {
      return state.SkipWithError(failure);
    }

    // Frame i is due kFrameDuration / speedUp after frame i - 1, from the first one on.
    const auto speedUp = static_cast<int>(state.range(0));
    const int frames =
        speedUp > 0 ? static_cast<int>(kFloodFor * speedUp / kFrameDuration) : 1'000'000;
    auto start = std::make_shared<std::atomic<std::int64_t>>(0);
    const QByteArray pcm(kFrameBytes, '\x10');
    const int sentBefore = classroom.chat().sentFrameCount();
    classroom.chat().floodAll(
        [start, pcm, speedUp](int index) {
          using Clock = std::chrono::steady_clock;
          if (speedUp == 0) return encodeMessage(audioMessage(pcm));
          if (index == 0) start->store(Clock::now().time_since_epoch().count());
          const Clock::time_point due =
              Clock::time_point(Clock::duration(start->load())) + index * kFrameDuration / speedUp;
          std::this_thread::sleep_until(due);
          return encodeMessage(audioMessage(pcm));
        },
        frames);
    if (!spinUntil([&] { return classroom.chat().sentFrameCount() > sentBefore; })) {
      return state.SkipWithError("the service sent nothing");
    }
    const double rssStart = residentMiB();
    double rssMax = rssStart;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < std::chrono::milliseconds(kFloodFor).count()) {
      spinUntil([] { return false; }, 250ms);
      rssMax = std::max(rssMax, residentMiB());
      if (classroom.voice().state() != VoiceInteractorState::responding) {
        return state.SkipWithError("the answer stopped playing");
      }
    }
    const int sent = classroom.chat().sentFrameCount() - sentBefore;
    classroom.leave();
    spinUntil([] { return false; }, 1s);
    state.counters["rss_start_mb"] = rssStart;
    state.counters["rss_max_mb"] = rssMax;
    state.counters["rss_growth_mb"] = rssMax - rssStart;
    state.counters["rss_after_stop_mb"] = residentMiB();
    if (speedUp > 0)
      state.counters["offered_mb"] = static_cast<double>(frames) * kFrameBytes / kMiB;
    state.counters["sent_mb"] = static_cast<double>(sent) * kFrameBytes / kMiB;
  }
}
BENCHMARK(BM_AnswerFloodResidentMemory)
    ->ArgName("speedUp")
    ->Arg(50)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
