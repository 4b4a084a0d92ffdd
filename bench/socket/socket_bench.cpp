// Lesson audio through the local lesson service: the app's socket client on one side, the
// service's "/ws/chat/" endpoint (which echoes a turn's audio back) on the other, on loopback.

#include "app/classroom/chat_socket_service.h"
#include "tools/lesson_service/chat_socket_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace solvane::app;

constexpr int kFrameBytes = 4096;  // 128 ms of 16 kHz mono 16-bit audio

QCoro::Task<UserCheckOutcome> validUser() { co_return UserCheckOutcome::valid; }

// One open lesson connection to a local endpoint, counting the messages that come back.
class Session {
 public:
  Session() {
    port_ = endpoint_.listen().value_or(0);
    ChatEndpoint chat;
    chat.socketBase = QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port_));
    chat.origin = QStringLiteral("http://127.0.0.1:%1").arg(port_);
    service_ = std::make_unique<ChatSocketService>(chat, [] { return validUser(); });
    connection_ = QCoro::waitFor(service_->connect(QStringLiteral("bench"), 1));
    connection_.events->listen([this](const ChatEvent& event) {
      if (event.isMessage()) ++messages_;
      if (event.isConnectionState() && event.stateValue().state == ChatConnectionState::connected) {
        connected_ = true;
      }
    });
    waitFor([this] { return connected_; });
  }

  ~Session() {
    connection_.sink->close();
    waitFor([this] { return connection_.events->isClosed(); });
  }

  bool ready() const { return connected_; }

  // One pupil turn of `frames` audio frames; waits for the echoed frames and the end event.
  bool turn(const QByteArray& frame, int frames) {
    const long long expected = messages_ + frames + 1;
    if (service_->sendAudioStart(&connection_).isError()) return false;
    for (int i = 0; i < frames; ++i) service_->sendAudioFrame(&connection_, frame);
    service_->sendAudioEndEvent(&connection_, std::nullopt);
    return waitFor([&] { return messages_ >= expected; });
  }

 private:
  template <class Done>
  static bool waitFor(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > 10000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
  }

  solvane::lesson::ChatSocketEndpoint endpoint_;
  quint16 port_ = 0;
  std::unique_ptr<ChatSocketService> service_;
  ChatConnection connection_;
  long long messages_ = 0;
  bool connected_ = false;
};

// Send one 4096-byte frame in a turn and get it back with the end event.
void BM_AudioFrameRoundTrip(benchmark::State& state) {
  Session session;
  if (!session.ready()) return state.SkipWithError("no connection");
  const QByteArray frame(kFrameBytes, '\x2a');
  for (auto _ : state) {
    if (!session.turn(frame, 1)) return state.SkipWithError("no answer");
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes * 2);
}
BENCHMARK(BM_AudioFrameRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Turns of many frames, both ways: frames per second the link sustains.
void BM_SustainedFrames(benchmark::State& state) {
  Session session;
  if (!session.ready()) return state.SkipWithError("no connection");
  const QByteArray frame(kFrameBytes, '\x2a');
  const int frames = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!session.turn(frame, frames)) return state.SkipWithError("no answer");
  }
  // Every frame travels up and comes back down.
  state.SetItemsProcessed(state.iterations() * frames * 2);
  state.SetBytesProcessed(state.iterations() * frames * kFrameBytes * 2);
}
BENCHMARK(BM_SustainedFrames)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
