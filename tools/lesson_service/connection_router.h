#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTcpServer>

class QSslSocket;

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace solvane::lesson {

// The listening socket of the service. It waits for each connection's request head without
// consuming it, then hands a WebSocket upgrade request to the upgrade handler (which takes over
// a socket descriptor with the request unread) and every other connection to the HTTP server
// bound to it.
//
// With TLS the router ends the TLS session itself: the HTTP server reads the decrypted socket,
// and an upgrade handler gets the plain end of a loopback TCP link whose bytes the router
// carries to and from the TLS session.
class ConnectionRouter final : public QTcpServer {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ConnectionRouter)

 public:
  using UpgradeHandler = std::function<void(qintptr descriptor)>;

  // A request head larger than this is passed to the HTTP server, which refuses it.
  static constexpr int kMaxHeadSize = 16 * 1024;
  // A connection whose head is still incomplete after this long is passed to the HTTP server
  // as it is. Until then its bytes are only peeked at, which cannot see the client hang up.
  static constexpr std::chrono::milliseconds kHeadTimeout{10'000};

  explicit ConnectionRouter(QObject* parent = nullptr);
  ~ConnectionRouter() override;

  void setUpgradeHandler(UpgradeHandler handler) { upgradeHandler_ = std::move(handler); }
  // Serve TLS with this configuration (certificate chain and private key set).
  void setTls(QSslConfiguration configuration) { tls_ = std::move(configuration); }
  // How long a plain connection may take to send its whole request head (kHeadTimeout).
  void setHeadTimeout(std::chrono::milliseconds timeout) { headTimeout_ = timeout; }

  // Whether a request head asks for a WebSocket upgrade.
  static bool isWebSocketUpgrade(QByteArrayView head);

  // A test control: the next `count` requests other than upgrades are read up to this point
  // and their connection is closed without an answer.
  enum class RequestDrop { afterHead, afterBody };
  void dropNextRequests(RequestDrop point, int count) {
    dropPoint_ = point;
    dropsLeft_ = count;
  }
  int droppedRequests() const { return dropped_; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void inspect(qintptr descriptor);
  void toHttpServer(qintptr descriptor);
  void forget(qintptr descriptor);
  void startTls(qintptr descriptor);
  void inspectTls(QSslSocket* socket);
  void bridge(QSslSocket* socket);
  // Whether a request with this much of it received is to be dropped now; false while more of
  // it is needed to tell.
  std::optional<bool> shouldDrop(QByteArrayView received) const;

  // A plain connection whose request head has not fully arrived yet.
  struct Waiting {
    std::unique_ptr<QSocketNotifier> notifier;
    QDeadlineTimer headDeadline;
  };

  class BridgeListener;
  UpgradeHandler upgradeHandler_;
  std::optional<QSslConfiguration> tls_;
  std::chrono::milliseconds headTimeout_ = kHeadTimeout;
  BridgeListener* bridgeListener_ = nullptr;
  std::map<qintptr, Waiting> waiting_;
  RequestDrop dropPoint_ = RequestDrop::afterHead;
  int dropsLeft_ = 0;
  int dropped_ = 0;
};

}  // namespace solvane::lesson
