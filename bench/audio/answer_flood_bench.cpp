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

#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/local_store.h"
#include "app/account/preferences_repository.h"
#include "app/account/secret_store.h"
#include "app/classroom/auth_user_check.h"
#include "app/classroom/class_session_view_model.h"
#include "app/classroom/lesson_messages.h"
#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/whiteboard_store.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"
#include "packages/permission_manager/client/permission_manager_client.h"
#include "toolkit/channels/method_channel.h"
#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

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

constexpr qsizetype kFrameBytes = 4096;
constexpr auto kFrameDuration = 128ms;
constexpr auto kFloodFor = 20s;
constexpr double kMiB = 1024.0 * 1024.0;

template <class Done>
bool spinUntil(Done done, std::chrono::milliseconds bound = 10s) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > bound.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const qint64 pages = statm.readAll().split(' ').value(1).toLongLong();
  return static_cast<double>(pages * sysconf(_SC_PAGESIZE)) / kMiB;
}

bool haveSoundServer() { return !qEnvironmentVariableIsEmpty("PULSE_SERVER"); }

// Every permission question is answered "granted".
class PermissionGranted {
 public:
  explicit PermissionGranted(channels::ChannelMessenger& messenger)
      : channel_(messenger, "permission_manager", channels::ChannelSide::host) {
    channel_.setMethodCallHandler(
        [](const channels::MethodCall&, channels::MethodResult result) { result.success(1); });
  }

 private:
  channels::MethodChannel channel_;
};

// The classroom, signed in and connected, with the real audio plug-in.
class Classroom {
 public:
  Classroom() {
    service_.setConsole([](const QString&) {});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    service_.state().lessonStartAt = now.addSecs(-60);
    service_.state().lessonEndAt = now.addSecs(3600);
    lesson::ListenOptions listen;
    listen.port = 0;
    if (!service_.listen(listen)) return;
    api_ = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix),
                                       QUrl(service_.baseAddress()));
    endpoint_.socketBase = QUrl(QString(service_.baseAddress()).replace("http://", "ws://"));
    endpoint_.origin = service_.baseAddress();
    store_ = std::make_unique<LocalStore>(std::make_unique<InMemorySecretStore>(),
                                          dir_.filePath(QStringLiteral("preferences.json")));
    auth_ = std::make_unique<AuthRepository>(*api_, endpoint_, *store_);
    preferences_ = std::make_unique<PreferencesRepository>(*store_);
    whiteboard::WhiteboardStore::Options boardOptions;
    boardOptions.baseDirectory = dir_.filePath(QStringLiteral("board"));
    boardStore_ = std::make_unique<whiteboard::WhiteboardStore>(boardOptions);
    ChatEndpoint socketEndpoint{endpoint_.socketBase, endpoint_.origin,
                                [this] { return endpoint_.currentAuthorization(); }};
    socket_ = createChatSocketService(*api_, socketEndpoint);

    std::optional<VoidResult> signedIn;
    [](AuthRepository& auth, std::optional<VoidResult>* outcome) -> QCoro::Task<void> {
      *outcome = co_await auth.login(LoginCredentials::password(
          QString::fromLatin1(lesson::AccountDirectory::kSeededPhone),
          QString::fromLatin1(lesson::AccountDirectory::kSeededPassword)));
    }(*auth_, &signedIn);
    if (!spinUntil([&] { return signedIn.has_value(); }) || signedIn->isError()) return;

    auto board = std::make_unique<whiteboard::BoardController>(*boardStore_);
    board->setCanvasSize(QSizeF(1200, 800));
    ClassSessionServices services{*auth_,       *api_,  *socket_,    *preferences_,
                                  *boardStore_, audio_, permissions_};
    viewModel_ = std::make_unique<ClassSessionViewModel>(services, std::move(board));
    viewModel_->initialize();
    ready_ = spinUntil([&] { return viewModel_->connected() && viewModel_->board().isEnabled(); });
  }

  ~Classroom() { leave(); }

  bool ready() const { return ready_; }
  VoiceInteractor& voice() { return viewModel_->voice(); }
  lesson::ChatSocketEndpoint& chat() { return chatSocket_.endpoint(); }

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
  QTemporaryDir dir_;
  lesson::LessonService service_;
  lesson::LessonChatSocket chatSocket_{service_};
  std::unique_ptr<ApiClient> api_;
  ChatEndpoint endpoint_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<AuthRepository> auth_;
  std::unique_ptr<PreferencesRepository> preferences_;
  std::unique_ptr<whiteboard::WhiteboardStore> boardStore_;
  std::unique_ptr<ChatSocketService> socket_;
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
