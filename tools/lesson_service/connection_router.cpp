/*
 * Sorts accepted connections between an upgrade handler and the HTTP server by looking at the
 * request head. A plain connection stays a bare descriptor in waiting_ while inspect() peeks at
 * it; it then leaves through forget() and is dropped, handed to the handler or wrapped by
 * toHttpServer(). A TLS connection becomes a QSslSocket at once, and inspectTls() makes the same
 * choice on decrypted bytes, with bridge() relaying upgrades over loopback. Both paths ask
 * shouldDrop() first and share its counters.
 */
#include "tools/lesson_service/connection_router.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace solvane::lesson {
namespace {

// While a head is incomplete the data already there keeps the (level-triggered) notifier
// firing; look again after this pause instead of spinning.
constexpr int kRetryMilliseconds = 5;

// A socket of `parent` over an accepted connection, or null (the connection closed) when it
// cannot take it.
template <typename Socket>
Socket* adopt(qintptr descriptor, QObject* parent) {
  auto* socket = new Socket(parent);
  // On success the socket owns the descriptor. On failure it does not, so the descriptor has to be
  // closed by hand.
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    ::close(static_cast<int>(descriptor));
    return nullptr;
  }
  return socket;
}

}  // namespace

// Accepts the loopback links of TLS upgrades and gives their server ends to the handler.
class ConnectionRouter::BridgeListener final : public QTcpServer {
 public:
  BridgeListener(UpgradeHandler& handler, QObject* parent)
      : QTcpServer(parent), handler_(handler) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    if (handler_) {
      handler_(descriptor);
    } else {
      ::close(static_cast<int>(descriptor));
    }
  }

 private:
  // A reference to the router's own member, so a handler set after the listener was created is the
  // one called.
  UpgradeHandler& handler_;
};

ConnectionRouter::ConnectionRouter(QObject* parent) : QTcpServer(parent) {}

ConnectionRouter::~ConnectionRouter() {
  // These descriptors have no other owner yet. Each notifier is switched off before its descriptor
  // closes, so none keeps watching a closed one.
  for (auto& [descriptor, waiting] : waiting_) {
    waiting.notifier->setEnabled(false);
    ::close(static_cast<int>(descriptor));
  }
}

// Starts at index 1 to skip the request line and also works on an incomplete head, judging the
// lines received so far. Names and tokens are compared in lower case, and the value is a
// comma-separated list: "Upgrade: h2c, WebSocket" matches on its second token.
bool ConnectionRouter::isWebSocketUpgrade(QByteArrayView head) {
  const qsizetype end = head.indexOf("\r\n\r\n");
  const QList<QByteArray> lines =
      head.first(end < 0 ? head.size() : end).toByteArray().split(QChar::LineFeed);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    if (line.left(colon).trimmed().toLower() != "upgrade") continue;
    for (const QByteArray& token : line.mid(colon + 1).split(',')) {
      if (token.trimmed().toLower() == "websocket") return true;
    }
  }
  return false;
}

void ConnectionRouter::incomingConnection(qintptr descriptor) {
  if (tls_) {
    startTls(descriptor);
    return;
  }
  auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this,
          [this, descriptor] { inspect(descriptor); });
  waiting_[descriptor] = Waiting{std::move(notifier), QDeadlineTimer(headTimeout_)};
}

void ConnectionRouter::inspect(qintptr descriptor) {
  auto it = waiting_.find(descriptor);
  if (it == waiting_.end()) return;
  std::vector<char> buffer(kMaxHeadSize);
  // MSG_PEEK leaves the bytes in the kernel, so whoever gets the descriptor next reads the request
  // from its first byte. MSG_DONTWAIT keeps a spurious wake-up from blocking the event loop.
  const ssize_t size =
      ::recv(static_cast<int>(descriptor), buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
  if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (size <= 0) {  // the client went away before sending a request
    forget(descriptor);
    ::close(static_cast<int>(descriptor));
    return;
  }
  const QByteArrayView head(buffer.data(), size);
  // The notifier is also the timer's context object, so a pending retry vanishes if the notifier
  // is destroyed first.
  const auto waitForMore = [&] {
    QSocketNotifier* notifier = it->second.notifier.get();
    notifier->setEnabled(false);
    QTimer::singleShot(kRetryMilliseconds, notifier, [notifier] { notifier->setEnabled(true); });
  };
  // Waits only while all three hold: no blank line yet, buffer not full, time left. A head that
  // fills all 16384 bytes, or is late, goes on as it is.
  if (!head.contains("\r\n\r\n") && size < kMaxHeadSize && !it->second.headDeadline.hasExpired()) {
    return waitForMore();
  }
  const auto drop = shouldDrop(head);
  // No value means the body is still arriving. Once the deadline has passed, value_or(false) below
  // turns that into "do not drop" and the request is served.
  if (!drop && !it->second.headDeadline.hasExpired()) return waitForMore();
  if (drop.value_or(false)) {
    // Read what came, then close: the request arrived and no answer follows.
    --dropsLeft_;
    ++dropped_;
    forget(descriptor);
    // Emptying the receive queue matters because closing a TCP socket with unread data typically
    // sends a reset instead of an orderly end.
    while (::recv(static_cast<int>(descriptor), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
    ::shutdown(static_cast<int>(descriptor), SHUT_RDWR);
    ::close(static_cast<int>(descriptor));
    return;
  }
  // The watch must end before the hand-over, or inspect() would keep firing on a descriptor that
  // now belongs to someone else. The head stays valid, as it points into the local buffer.
  forget(descriptor);
  if (upgradeHandler_ && isWebSocketUpgrade(head)) {
    upgradeHandler_(descriptor);
  } else {
    toHttpServer(descriptor);
  }
}

void ConnectionRouter::toHttpServer(qintptr descriptor) {
  auto* socket = adopt<QTcpSocket>(descriptor, this);
  if (socket == nullptr) return;
  // Overriding incomingConnection() bypasses QTcpServer's own queueing, so the socket is queued
  // and announced here, in that order: a listener calling nextPendingConnection() must find it.
  addPendingConnection(socket);
  emit newConnection();
}

void ConnectionRouter::startTls(qintptr descriptor) {
  auto* socket = adopt<QSslSocket>(descriptor, this);
  if (socket == nullptr) return;
  socket->setSslConfiguration(*tls_);
  connect(socket, &QSslSocket::readyRead, this, [this, socket] { inspectTls(socket); });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->abort(); });
  socket->startServerEncryption();
}

// True drops the request, false passes it on, and no value asks the caller to come back with more
// bytes. Upgrades never use up a drop.
std::optional<bool> ConnectionRouter::shouldDrop(QByteArrayView received) const {
  if (dropsLeft_ <= 0 || isWebSocketUpgrade(received)) return false;
  if (dropPoint_ == RequestDrop::afterHead) return true;
  const qsizetype end = received.indexOf("\r\n\r\n");
  if (end < 0) return false;
  qint64 length = 0;
  for (const QByteArray& line : received.first(end).toByteArray().split('\n')) {
    const QByteArray trimmed = line.trimmed();
    // 15 is the length of "content-length:". A missing or unreadable value leaves the length at 0,
    // so the request then counts as complete at its blank line.
    if (trimmed.toLower().startsWith("content-length:"))
      length = trimmed.mid(15).trimmed().toLongLong();
  }
  // The 4 is the blank line's "\r\n\r\n". With it at offset 80 and a content length of 20, the
  // request is complete at 104 bytes.
  if (received.size() >= end + 4 + length) return true;
  if (received.size() >= kMaxHeadSize) return false;  // too long to wait for here
  return std::nullopt;
}

void ConnectionRouter::inspectTls(QSslSocket* socket) {
  const QByteArray head = socket->peek(kMaxHeadSize);
  // Returning is enough to wait: peek() consumed nothing, and the next readyRead looks at the
  // whole head again.
  if (!head.contains("\r\n\r\n") && head.size() < kMaxHeadSize) return;
  const auto drop = shouldDrop(head);
  if (!drop) return;
  if (*drop) {
    --dropsLeft_;
    ++dropped_;
    socket->readAll();
    socket->disconnectFromHost();
    return;
  }
  // From here on the socket has a new user, so the router stops inspecting it and withdraws the
  // automatic deletion, which could destroy it under that user. bridge() sets up its own deletion.
  disconnect(socket, &QSslSocket::readyRead, this, nullptr);
  disconnect(socket, &QSslSocket::disconnected, socket, nullptr);
  if (upgradeHandler_ && isWebSocketUpgrade(head)) {
    bridge(socket);
    return;
  }
  addPendingConnection(socket);
  emit newConnection();
  // The head is already buffered in the socket; tell its new reader.
  QMetaObject::invokeMethod(socket, &QIODevice::readyRead, Qt::QueuedConnection);
}

void ConnectionRouter::bridge(QSslSocket* socket) {
  if (!bridgeListener_) {
    bridgeListener_ = new BridgeListener(upgradeHandler_, this);
    if (!bridgeListener_->listen(QHostAddress::LocalHost, 0)) {
      socket->abort();
      socket->deleteLater();
      return;
    }
  }
  // As a child of the TLS socket, the inner link is destroyed together with it.
  auto* inner = new QTcpSocket(socket);
  inner->connectToHost(QHostAddress::LocalHost, bridgeListener_->serverPort());
  inner->write(socket->readAll());  // sent once connected
  connect(socket, &QSslSocket::readyRead, inner,
          [socket, inner] { inner->write(socket->readAll()); });
  connect(inner, &QTcpSocket::readyRead, socket,
          [socket, inner] { socket->write(inner->readAll()); });
  // Either side ending ends the other once what is pending has been written.
  connect(inner, &QTcpSocket::disconnected, socket, [socket] { socket->disconnectFromHost(); });
  connect(socket, &QSslSocket::disconnected, socket, [socket, inner] {
    inner->disconnectFromHost();
    socket->deleteLater();
  });
  // The remote side closing is the ordinary end, left to the disconnected handler so that pending
  // bytes still go out; abort() would discard them.
  connect(inner, &QTcpSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::RemoteHostClosedError) socket->abort();
  });
}

// Ends the watch but leaves the descriptor open: the caller must close it or hand it on.
void ConnectionRouter::forget(qintptr descriptor) {
  auto it = waiting_.find(descriptor);
  if (it == waiting_.end()) return;
  it->second.notifier->setEnabled(false);
  it->second.notifier.release()->deleteLater();  // may be the sender of the signal being handled
  waiting_.erase(it);
}

}  // namespace solvane::lesson
