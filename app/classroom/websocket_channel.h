#pragma once

#include "toolkit/core/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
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
};

// What to open: a ws:// or wss:// address and the extra headers of the opening handshake.
struct SocketOpenRequest {
  QUrl url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// An open WebSocket. Lives on the GUI thread; its I/O runs on the socket thread and every
// signal arrives on the GUI thread. Exactly one of `ended` and `failed` is emitted, once.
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

  void markEnded() { ended_ = true; }

  std::shared_ptr<SocketIoThread> io_;
  std::shared_ptr<ClientSession> session_;
  bool ended_ = false;
};

// Opens lesson sockets on one shared I/O thread. TLS peers are checked against the system's
// trust store plus any extra certificate authorities given here, and by host name.
class WebSocketConnector final {
 public:
  explicit WebSocketConnector(SocketTiming timing = {}, QList<QByteArray> extraCaPem = {});
  ~WebSocketConnector();
  WebSocketConnector(const WebSocketConnector&) = delete;
  WebSocketConnector& operator=(const WebSocketConnector&) = delete;

  const SocketTiming& timing() const { return timing_; }

  // Opens a socket; fails on a refused connection, a failed handshake (also an HTTP answer
  // other than the upgrade) or the open timeout.
  QCoro::Task<Result<std::shared_ptr<WebSocketChannel>>> open(SocketOpenRequest request);

 private:
  SocketTiming timing_;
  std::shared_ptr<SocketIoThread> io_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace solvane::app
