#pragma once

#include "toolkit/core/lifetime.h"
#include "toolkit/core/result.h"
#include "toolkit/core/thread_poster.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
}

namespace solvane::app {

class SocketIoThread;
class ClientSession;

// How long the socket waits for each stage of its life.
struct SocketTiming {
  // The whole opening: name lookup, TCP connect, TLS and the WebSocket handshake.
  std::chrono::milliseconds openTimeout{std::chrono::seconds(10)};
  // A ping goes out at this interval; a pong still missing at the next tick means the link is
  // lost.
  std::chrono::milliseconds pingInterval{std::chrono::seconds(30)};
  // How long the closing handshake may take before the link is dropped.
  std::chrono::milliseconds closeTimeout{std::chrono::seconds(10)};
  // Once the program is quitting (QCoreApplication::aboutToQuit), a closing handshake under way
  // or begun later may take this long at most: well within quitting's wait for work in flight,
  // so a service that stopped reading cannot hold the program's end.
  std::chrono::milliseconds closeTimeoutAtQuit{std::chrono::seconds(1)};
};

// What to open: a ws:// or wss:// address and the extra headers of the opening handshake.
struct SocketOpenRequest {
  QUrl url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Bytes of received frames that wait for the GUI thread. The socket thread stops reading while
// they reach kPauseAt, and the GUI thread has it resume once they fall below kResumeBelow, so a
// service that sends faster than the GUI handles fills the network's buffers, not our memory.
// The GUI thread may also hold reading whatever the backlog (what it was handed waits
// elsewhere, such as answer audio waiting to be played).
class IncomingBacklog final {
 public:
  static constexpr std::int64_t kPauseAt = 4 * 1024 * 1024;
  static constexpr std::int64_t kResumeBelow = 1024 * 1024;

  // Socket thread: a frame was handed over.
  void add(std::int64_t bytes) { bytes_.fetch_add(bytes); }
  // GUI thread: a frame was handled; answers whether the backlog just fell below kResumeBelow.
  bool release(std::int64_t bytes) {
    const std::int64_t before = bytes_.fetch_sub(bytes);
    return before >= kResumeBelow && before - bytes < kResumeBelow;
  }
  bool isFull() const { return held_.load() || bytes_.load() >= kPauseAt; }
  std::int64_t bytes() const { return bytes_.load(); }
  // GUI thread.
  void setHeld(bool held) { held_.store(held); }

 private:
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<bool> held_{false};
};

// An open WebSocket. Lives on the GUI thread; its I/O runs on the socket thread and every
// signal arrives on the GUI thread. Exactly one of `ended` and `failed` is emitted, once; a
// closing handshake cut short by quitting ends with `failed`.
//
// Received frames and the end are kept until the owner has connected to the signals and calls
// startDelivery(): an end that comes right after the opening is never lost, whenever the owner
// gets round to listening.
class WebSocketChannel final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(WebSocketChannel)

 public:
  ~WebSocketChannel() override;

  // Sends one binary frame. Frames sent after the socket ended or began closing are dropped.
  void send(const QByteArray& frame);
  // Starts the closing handshake with this code and reason.
  void close(int code, const QString& reason);
  // Drops the link at once, without a closing handshake; no signal follows.
  void abort();

  // Emits what was kept, then everything that follows as it comes; each emission is posted to
  // the event loop, never made inside this call.
  void startDelivery();

  // While held, the socket reads nothing more (after the read under way); releasing the hold
  // resumes reading unless the backlog still waits for the GUI thread. A close under way
  // still completes: it does its own reading.
  void holdReading(bool held);
  // The socket has ended: its end was delivered, or it was closed or aborted here. An end that
  // is still kept for delivery does not count yet.
  bool hasEnded() const { return ended_; }

 signals:
  void binaryReceived(const QByteArray& frame);
  // The closing handshake finished; the code and reason are the peer's (none when its close
  // frame had no code).
  void ended(std::optional<int> closeCode, std::optional<QString> closeReason);
  // The link broke: an I/O error, or a pong that did not come.
  void failed(const QString& error);
  // The opening finished: an empty error means open.
  void openFinished(const QString& error);

 private:
  friend class WebSocketConnector;
  friend class ClientSession;
  explicit WebSocketChannel(std::shared_ptr<SocketIoThread> io);

  // What the socket thread reports, in the order it happened.
  struct Incoming {
    enum class Kind { frame, ended, failed } kind;
    QByteArray frame;
    std::optional<int> closeCode;
    std::optional<QString> closeReason;
    QString error;
  };
  void receive(Incoming item);
  void quitting();
  void deliverKept();
  void resumeReading();

  std::shared_ptr<SocketIoThread> io_;
  std::shared_ptr<ClientSession> session_;
  ThreadPoster poster_{this, "socket"};
  std::shared_ptr<IncomingBacklog> backlog_ = std::make_shared<IncomingBacklog>();
  std::deque<Incoming> kept_;
  bool delivering_ = false;
  bool ended_ = false;
};

// Opens lesson sockets on one shared I/O thread. TLS peers are checked against exactly the
// certificate authorities given here (PEM), and by host name.
class WebSocketConnector final {
 public:
  // Starts reading the authorities (PEM) without waiting for them: called on the UI thread at
  // the first wss open, whose TLS settings are then made from them on a worker.
  using TrustedRootsRead = std::function<QFuture<QList<QByteArray>>()>;

  explicit WebSocketConnector(SocketTiming timing = {}, TrustedRootsRead trustedRootsPem = {});
  // Stops the I/O thread and waits for it: no socket's I/O runs after this, whoever still holds
  // a channel (its handlers are dropped unrun).
  ~WebSocketConnector();
  WebSocketConnector(const WebSocketConnector&) = delete;
  WebSocketConnector& operator=(const WebSocketConnector&) = delete;

  const SocketTiming& timing() const { return timing_; }

  // Opens a socket; fails on a refused connection, a failed handshake (also an HTTP answer
  // other than the upgrade) or the open timeout.
  QCoro::Task<Result<std::shared_ptr<WebSocketChannel>>> open(SocketOpenRequest request);

 private:
  // The TLS settings of every wss socket, made once, off the UI thread (a null one when they
  // could not be made).
  QFuture<std::shared_ptr<boost::asio::ssl::context>> tlsContext();

  SocketTiming timing_;
  std::shared_ptr<SocketIoThread> io_;
  TrustedRootsRead readTrustedRoots_;
  std::optional<QFuture<std::shared_ptr<boost::asio::ssl::context>>> tls_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
