// One spoken turn through the classroom session: the view model, the voice interactor, the real
// board and the socket client on one side, the local lesson service (REST and "/ws/chat/",
// answering at once) on the other, on loopback. The microphone and the speaker are fake native
// ends on the audio channels, so the figures are the app's own work plus the loopback hop.
//
// - BM_ReleaseToAudioEnd: the pupil lets go of the talk key → the service has the turn's
//   AUDIO_END; with an unchanged board (no picture) and after a stroke on a board holding one
//   screen of handwriting (its PNG painted, encoded and sent with the end).
// - BM_BoundKeyReleaseToAudioEnd: the same with an unchanged board, from the push-to-talk
//   button's own input: the bound key's release (a key event delivered to the real VoiceButton)
//   → the service has the turn's AUDIO_END. What the button does to tell a held key's repeats
//   from its release counts here.
// - BM_ReplyFrameToPlayer: the service sends the teacher's first audio frame → its first sample
//   is handed to the native player. The span starts when the bench asks the service to send, so
//   it bounds the app's part from above.

#include "app/classroom/class_session_view_model.h"
#include "app/classroom/lesson_messages.h"
#include "app/classroom/screen/voice_button.h"
#include "app/ui/logical_keys.h"
#include "app/whiteboard/board_controller.h"
#include "bench/support/lesson_rig.h"
#include "bench/whiteboard/board_fixture.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/permission_manager/client/permission_manager_client.h"
#include "tests/support/fake_audio_native.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace solvane;
using namespace solvane::app;
using channels::MethodCall;
using solvane::app::bench::PermissionGranted;
using solvane::app::bench::spinUntil;
using namespace std::chrono_literals;

// Each turn's span, for the median and the tail over all turns of a run (the reported time is
// their mean).
class Spans {
 public:
  void add(qint64 nanos) { millis_.push_back(static_cast<double>(nanos) / 1e6); }
  void report(benchmark::State& state) {
    if (millis_.empty()) return;
    std::sort(millis_.begin(), millis_.end());
    const auto at = [&](double q) {
      return millis_[static_cast<std::size_t>(q * static_cast<double>(millis_.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p90_ms"] = at(0.9);
    state.counters["max_ms"] = millis_.back();
  }

 private:
  std::vector<double> millis_;
};

// The canvas of the whiteboard bench, and a board of one screen of handwriting on it.
constexpr QSizeF kCanvas(1200, 800);
constexpr int kOneScreenStrokes = 56;

// The native audio ends: a microphone the bench feeds, and a speaker that notes when the first
// sample of a reply reaches it and reports everything played when the stream is drained.
class NativeAudio {
 public:
  explicit NativeAudio(channels::ChannelMessenger& messenger)
      : recorder_(messenger), player_(messenger) {
    player_.seen = [this](const MethodCall& call) {
      if (call.method == "writeData" && !firstWrite) firstWrite = clock.nsecsElapsed();
    };
  }

  void capture(const QByteArray& pcm) { recorder_.capture(pcm); }
  int recorderStarts() const { return recorder_.count("start"); }

  // Starts the span to the first sample; what the speaker kept of earlier turns is let go.
  void startSpan() {
    player_.calls.clear();
    player_.written.clear();
    player_.started.clear();
    firstWrite.reset();
    clock.start();
  }

  QElapsedTimer clock;
  std::optional<qint64> firstWrite;

 private:
  solvane::testing::FakeRecorderNative recorder_;
  solvane::testing::FakePlayerNative player_;
};

// The whole classroom, signed in, connected to the local lesson service, its board holding one
// screen of handwriting.
class Classroom {
 public:
  Classroom() {
    if (!lesson_.ready()) return;
    auto board = std::make_unique<whiteboard::BoardController>(lesson_.boardStore());
    board_ = board.get();
    board_->setCanvasSize(kCanvas);
    viewModel_ = std::make_unique<ClassSessionViewModel>(lesson_.services(audio_, permissions_),
                                                         std::move(board));
    viewModel_->initialize();
    if (!spinUntil([&] { return viewModel_->connected() && board_->isEnabled(); })) return;

    whiteboard::bench::BoardShape oneScreen;
    oneScreen.strokes = kOneScreenStrokes;
    oneScreen.erasers = 0;
    oneScreen.grids = 0;
    oneScreen.pictures = 0;
    bool restored = false;
    [](whiteboard::BoardController& b, whiteboard::bench::BoardShape shape,
       bool* done) -> QCoro::Task<void> {
      co_await b.restore(whiteboard::bench::makeBoard(3, shape));
      *done = true;
    }(*board_, oneScreen, &restored);
    ready_ = spinUntil([&] { return restored && !board_->isRestoring(); });
  }

  ~Classroom() {
    if (viewModel_) viewModel_->dispose();
    viewModel_.reset();
    spinUntil([] { return false; }, 50ms);
  }

  bool ready() const { return ready_; }
  NativeAudio& native() { return native_; }
  VoiceInteractor& voice() { return viewModel_->voice(); }
  lesson::ChatSocketEndpoint& chat() { return lesson_.chat(); }

  // A short stroke across the middle of the canvas, as the pupil's pen makes it.
  void drawStroke() {
    whiteboard::BoardPointerEvent event;
    event.pointerId = 1;
    event.position = QPointF(300, 400);
    board_->onPointerDown(event);
    for (int i = 1; i <= 20; ++i) {
      event.delta = QPointF(10, 3);
      event.position += event.delta;
      board_->onPointerMove(event);
    }
    board_->onPointerUp(event);
  }

  // Presses the talk key (by default straight on the interactor) and captures 1.5 s of audio in
  // the recorder's chunks, until all of it is on the wire: AUDIO_START, the held first second as
  // one frame, then each later chunk.
  bool talk(const std::function<void()>& press = {}) {
    constexpr int kChunkBytes = 4096;
    constexpr int kChunks = 12;  // 24576 samples
    constexpr int kFramesOnTheWire = 1 + 1 + 4;
    const int starts = native_.recorderStarts();
    const auto before = chat().receivedFrames().size();
    if (press) {
      press();
    } else {
      voice().startTalk();
    }
    if (!spinUntil([&] { return native_.recorderStarts() > starts; })) return false;
    const QByteArray chunk(kChunkBytes, '\x11');
    for (int i = 0; i < kChunks; ++i) native_.capture(chunk);
    return spinUntil([&] { return chat().receivedFrames().size() >= before + kFramesOnTheWire; });
  }

  // Whether the service has received the end of a turn since it held `before` frames.
  bool endReceived(std::size_t before) {
    const auto frames = chat().receivedFrames();
    for (std::size_t i = before; i < frames.size(); ++i) {
      const auto message = decodeMessage(frames[i]);
      if (message && payloadOf(*message) == MessagePayload::event &&
          message->event().kind() == lessonwire::EVENT_KIND_AUDIO_END) {
        return true;
      }
    }
    return false;
  }

  bool backToIdle() {
    return spinUntil([&] { return voice().state() == VoiceInteractorState::idle; });
  }

 private:
  app::bench::SignedInLesson lesson_;
  channels::ChannelMessenger messenger_;
  NativeAudio native_{messenger_};
  PermissionGranted permission_{messenger_};
  audio_kit::client::AudioKitClient audio_{messenger_};
  permission_manager::client::PermissionManagerClient permissions_{messenger_};
  whiteboard::BoardController* board_ = nullptr;
  std::unique_ptr<ClassSessionViewModel> viewModel_;
  bool ready_ = false;
};

// state.range(0): whether a stroke was drawn before the turn, so that the board's picture goes
// with its end.
void BM_ReleaseToAudioEnd(benchmark::State& state) {
  Classroom classroom;
  if (!classroom.ready()) return state.SkipWithError("no lesson connection");
  const bool changed = state.range(0) != 0;
  std::size_t pictureBytes = 0;
  Spans spans;
  for (auto _ : state) {
    if (changed) classroom.drawStroke();
    if (!classroom.talk()) return state.SkipWithError("no audio on the wire");
    const std::size_t before = classroom.chat().receivedFrames().size();
    QElapsedTimer timer;
    timer.start();
    classroom.voice().endTalk();
    if (!spinUntil([&] { return classroom.endReceived(before); })) {
      return state.SkipWithError("no end of turn");
    }
    const qint64 span = timer.nsecsElapsed();
    state.SetIterationTime(static_cast<double>(span) / 1e9);
    spans.add(span);
    pictureBytes = static_cast<std::size_t>(classroom.chat().receivedFrames().back().size());
    if (!classroom.backToIdle()) return state.SkipWithError("the reply did not end");
  }
  state.counters["end_frame_bytes"] = static_cast<double>(pictureBytes);
  spans.report(state);
}
BENCHMARK(BM_ReleaseToAudioEnd)
    ->ArgName("boardChanged")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// The push-to-talk button in a window of its own, bound to the space bar and wired to the
// interactor as the classroom's voice bar wires it.
class TalkButton {
 public:
  explicit TalkButton(VoiceInteractor& voice) {
    window_.resize(200, 200);
    button_ = new VoiceButton(
        {.pressStart = [&voice] { voice.startTalk(); },
         .pressEnd = [&voice] { voice.endTalk(); },
         .droppedWhileHeld = [&voice] { voice.endTalk(); }},
        [](const QKeyEvent& event) { return logicalKeyIdOf(event); }, &window_);
    button_->setBoundKey(kSpaceKeyId);
    button_->setVoiceState(voice.state());
    QObject::connect(&voice, &VoiceInteractor::stateChanged, button_, &VoiceButton::setVoiceState);
    window_.show();
    window_.activateWindow();
    spinUntil([&] { return window_.isActiveWindow() && button_->hasFocus(); }, 2s);
  }

  // Delivers the space bar's press or release to the button, with a timestamp of its own (as
  // the window system gives every key event).
  void key(QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    event.setTimestamp(++timestamp_);
    QCoreApplication::sendEvent(button_, &event);
  }

  bool pressed() const { return button_->isPressed(); }

 private:
  QWidget window_;
  VoiceButton* button_ = nullptr;
  ulong timestamp_ = 1000;
};

void BM_BoundKeyReleaseToAudioEnd(benchmark::State& state) {
  Classroom classroom;
  if (!classroom.ready()) return state.SkipWithError("no lesson connection");
  TalkButton button(classroom.voice());
  Spans spans;
  for (auto _ : state) {
    if (!classroom.talk([&] { button.key(QEvent::KeyPress); })) {
      return state.SkipWithError("no audio on the wire");
    }
    if (!button.pressed()) return state.SkipWithError("the key did not hold the button");
    const std::size_t before = classroom.chat().receivedFrames().size();
    QElapsedTimer timer;
    timer.start();
    button.key(QEvent::KeyRelease);
    if (!spinUntil([&] { return classroom.endReceived(before); })) {
      return state.SkipWithError("no end of turn");
    }
    const qint64 span = timer.nsecsElapsed();
    state.SetIterationTime(static_cast<double>(span) / 1e9);
    spans.add(span);
    if (!classroom.backToIdle()) return state.SkipWithError("the reply did not end");
  }
  spans.report(state);
}
BENCHMARK(BM_BoundKeyReleaseToAudioEnd)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

void BM_ReplyFrameToPlayer(benchmark::State& state) {
  Classroom classroom;
  if (!classroom.ready()) return state.SkipWithError("no lesson connection");
  // The bench plays the teacher: the turn stays responding until it sends the reply's end.
  classroom.chat().setAnswerTurns(false);
  const QByteArray reply = encodeMessage(audioMessage(QByteArray(4096, '\x22')));
  const QByteArray replyEnd = encodeMessage(audioEndMessage());
  Spans spans;
  for (auto _ : state) {
    if (!classroom.talk()) return state.SkipWithError("no audio on the wire");
    const std::size_t before = classroom.chat().receivedFrames().size();
    classroom.voice().endTalk();
    // The end of the turn goes out once the reply's player has started.
    if (!spinUntil([&] { return classroom.endReceived(before); })) {
      return state.SkipWithError("no end of turn");
    }
    if (classroom.voice().state() != VoiceInteractorState::responding) {
      return state.SkipWithError("the turn is not responding");
    }
    classroom.native().startSpan();
    classroom.chat().sendToAll(reply);
    if (!spinUntil([&] { return classroom.native().firstWrite.has_value(); })) {
      return state.SkipWithError("the reply never reached the player");
    }
    state.SetIterationTime(static_cast<double>(*classroom.native().firstWrite) / 1e9);
    spans.add(*classroom.native().firstWrite);
    classroom.chat().sendToAll(replyEnd);
    if (!classroom.backToIdle()) return state.SkipWithError("the reply did not end");
  }
  spans.report(state);
}
BENCHMARK(BM_ReplyFrameToPlayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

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
