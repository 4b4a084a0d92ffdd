#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace solvane::host {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(100);
// A later start that connects and then says nothing is let go after this long.
constexpr int kServeTimeoutMs = 5000;
const QByteArray kAccepted = QByteArrayLiteral("ok\n");

// One line: the location in Base64, so that any text (even one holding a line break) crosses.
QByteArray encodeLocation(const QString& location) { return location.toUtf8().toBase64() + '\n'; }

}  // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)), name_(serverName(dataFolder_)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString& dataFolder) {
  const QString folder = QFileInfo(dataFolder).absoluteFilePath();
  const QByteArray key = QByteArray::number(static_cast<qulonglong>(::getuid())) + '\n' +
                         QDir::cleanPath(folder).toUtf8();
  const QString name =
      QStringLiteral("solvane-%1")
          .arg(QString::fromLatin1(
              QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)));
  // The user's runtime folder is theirs alone; without one the name lives in the temporary
  // folder, still marked for this user only when it listens.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

SingleInstance::Role SingleInstance::claim(const QString& location,
                                           std::chrono::milliseconds wait) {
  if (!QDir().mkpath(dataFolder_)) {
    error_ = QStringLiteral("the data folder %1 cannot be made").arg(dataFolder_);
    return Role::failed;
  }
  lock_ = std::make_unique<QLockFile>(QDir(dataFolder_).filePath(QStringLiteral("instance.lock")));
  // Only a lock whose process has gone is stale, however old it is.
  lock_->setStaleLockTime(0);
  const QDeadlineTimer deadline(wait);
  for (;;) {
    if (lock_->tryLock(0)) return Role::first;
    if (lock_->error() != QLockFile::LockFailedError) {
      error_ = QStringLiteral("the lock file in %1 cannot be written").arg(dataFolder_);
      return Role::failed;
    }
    // The running copy may still be starting (its socket not yet open): try again until the
    // wait is over, taking the lock should that copy end meanwhile.
    if (handOver(location, std::chrono::milliseconds(deadline.remainingTime()))) {
      return Role::handedOver;
    }
    if (deadline.hasExpired()) break;
    QThread::msleep(static_cast<unsigned long>(kRetryPause.count()));
  }
  qint64 pid = 0;
  QString host;
  QString application;
  lock_->getLockInfo(&pid, &host, &application);
  error_ = QStringLiteral(
               "another copy (process %1) is running for the data folder %2 but did "
               "not answer")
               .arg(pid)
               .arg(dataFolder_);
  return Role::failed;
}

bool SingleInstance::handOver(const QString& location, std::chrono::milliseconds wait) {
  const QDeadlineTimer deadline(std::max(wait, std::chrono::milliseconds(1)));
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  socket.write(encodeLocation(location));
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  QByteArray answer;
  while (answer.size() < kAccepted.size() && !deadline.hasExpired()) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    answer += socket.readAll();
  }
  return answer.startsWith(kAccepted);
}

bool SingleInstance::listen() {
  if (!lock_ || !lock_->isLocked() || server_) return false;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock means a socket of that name is what a crashed copy left behind.
  QLocalServer::removeServer(name_);
  if (!server_->listen(name_)) {
    error_ = QStringLiteral("the local socket %1 cannot be opened: %2")
                 .arg(name_, server_->errorString());
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
  return true;
}

void SingleInstance::serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(kServeTimeoutMs, socket, [socket] { socket->abort(); });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    if (socket->property("answered").toBool()) return;
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
      return;
    }
    const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
    const auto decoded =
        QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      socket->abort();
      return;
    }
    socket->setProperty("answered", true);
    socket->write(kAccepted);
    socket->flush();
    emit locationHandedOver(QString::fromUtf8(*decoded));
  });
}

}  // namespace solvane::host
