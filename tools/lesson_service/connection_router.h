#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QTcpServer>

#include <functional>
#include <map>
#include <memory>

namespace solvane::lesson {

// The listening socket of the plain-http service. It waits for each connection's request head
// without consuming it, then hands a WebSocket upgrade request to the upgrade handler (which
// takes over the descriptor, request unread) and every other connection to the HTTP server
// bound to it. A TLS stream cannot be looked into before its handshake, so this router serves
// plain http only.
class ConnectionRouter final : public QTcpServer {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ConnectionRouter)

 public:
  using UpgradeHandler = std::function<void(qintptr descriptor)>;

  // A request head larger than this is passed to the HTTP server, which refuses it.
  static constexpr int kMaxHeadSize = 16 * 1024;

  explicit ConnectionRouter(QObject* parent = nullptr);
  ~ConnectionRouter() override;

  void setUpgradeHandler(UpgradeHandler handler) { upgradeHandler_ = std::move(handler); }

  // Whether a request head asks for a WebSocket upgrade.
  static bool isWebSocketUpgrade(QByteArrayView head);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void inspect(qintptr descriptor);
  void toHttpServer(qintptr descriptor);
  void forget(qintptr descriptor);

  UpgradeHandler upgradeHandler_;
  std::map<qintptr, std::unique_ptr<QSocketNotifier>> waiting_;
};

}  // namespace solvane::lesson
