#include "tools/lesson_service/connection_router.h"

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

}  // namespace

ConnectionRouter::ConnectionRouter(QObject* parent) : QTcpServer(parent) {}

ConnectionRouter::~ConnectionRouter() {
  for (auto& [descriptor, notifier] : waiting_) {
    notifier->setEnabled(false);
    ::close(static_cast<int>(descriptor));
  }
}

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
  auto notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this,
          [this, descriptor] { inspect(descriptor); });
  waiting_[descriptor] = std::move(notifier);
}

void ConnectionRouter::inspect(qintptr descriptor) {
  auto it = waiting_.find(descriptor);
  if (it == waiting_.end()) return;
  std::vector<char> buffer(kMaxHeadSize);
  const ssize_t size =
      ::recv(static_cast<int>(descriptor), buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
  if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (size <= 0) {  // the client went away before sending a request
    forget(descriptor);
    ::close(static_cast<int>(descriptor));
    return;
  }
  const QByteArrayView head(buffer.data(), size);
  if (!head.contains("\r\n\r\n") && size < kMaxHeadSize) {
    QSocketNotifier* notifier = it->second.get();
    notifier->setEnabled(false);
    QTimer::singleShot(kRetryMilliseconds, notifier, [notifier] { notifier->setEnabled(true); });
    return;
  }
  forget(descriptor);
  if (upgradeHandler_ && isWebSocketUpgrade(head)) {
    upgradeHandler_(descriptor);
  } else {
    toHttpServer(descriptor);
  }
}

void ConnectionRouter::toHttpServer(qintptr descriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    ::close(static_cast<int>(descriptor));
    return;
  }
  addPendingConnection(socket);
  emit newConnection();
}

void ConnectionRouter::forget(qintptr descriptor) {
  auto it = waiting_.find(descriptor);
  if (it == waiting_.end()) return;
  it->second->setEnabled(false);
  it->second.release()->deleteLater();  // may be the sender of the signal being handled
  waiting_.erase(it);
}

}  // namespace solvane::lesson
