#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace solvane::host {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(100);
// A later start that connects and then says nothing is let go after this long.
constexpr int kServeTimeoutMs = 5000;
const QByteArray kAccepted = QByteArrayLiteral("ok\n");
// Without a runtime folder the socket lies in this folder of the data folder, open to its
// user only.
const QString kPrivateFolder = QStringLiteral("run");
const QString kSocketInDataFolder = QStringLiteral("instance");

// One line: the location in Base64, so that any text (even one holding a line break) crosses.
QByteArray encodeLocation(const QString& location) { return location.toUtf8().toBase64() + '\n'; }

// The user the process at the other end of a connected local socket runs as.
std::optional<uid_t> peerUserOf(const QLocalSocket& socket) {
  const qintptr descriptor = socket.socketDescriptor();
  if (descriptor < 0) return std::nullopt;
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
          0 ||
      length != sizeof(credentials)) {
    return std::nullopt;
  }
  return credentials.uid;
}

// Makes `path` a folder only this user can enter, or makes sure it is one: a folder (not a
// link) of this user's, closed to everyone else.
bool makePrivateFolder(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    *error = QStringLiteral("the folder %1 cannot be made: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) {
    *error = QStringLiteral("the folder %1 cannot be read: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = QStringLiteral("%1 is not a folder").arg(path);
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    *error = QStringLiteral("the folder %1 belongs to another user").arg(path);
    return false;
  }
  if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    *error = QStringLiteral("the folder %1 cannot be closed to other users: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  return true;
}

}  // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : SingleInstance(std::move(dataFolder), Options(), parent) {}

SingleInstance::SingleInstance(QString dataFolder, Options options, QObject* parent)
    : QObject(parent),
      dataFolder_(std::move(dataFolder)),
      options_(std::move(options)),
      name_(options_.runtimeFolder ? serverName(dataFolder_, *options_.runtimeFolder)
                                   : serverName(dataFolder_)) {
  listenCheck_.setInterval(kListenCheck);
  connect(&listenCheck_, &QTimer::timeout, this, &SingleInstance::checkListening);
}

SingleInstance::~SingleInstance() {
  // The connections still served go with the server, and take no more from its queue.
  closing_ = true;
  delete server_;
  server_ = nullptr;
}

QString SingleInstance::serverName(const QString& dataFolder) {
  return serverName(dataFolder, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString SingleInstance::serverName(const QString& dataFolder, const QString& runtimeFolder) {
  const QString folder = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
  // The user's runtime folder is theirs alone. Without one, a name in the shared temporary
  // folder could be taken by anyone first: the socket goes into a folder of the data folder
  // that only this user can enter.
  if (runtimeFolder.isEmpty()) {
    return QDir(folder).filePath(kPrivateFolder + QLatin1Char('/') + kSocketInDataFolder);
  }
  const QByteArray key =
      QByteArray::number(static_cast<qulonglong>(::geteuid())) + '\n' + folder.toUtf8();
  const QString name =
      QStringLiteral("solvane-%1")
          .arg(QString::fromLatin1(
              QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)));
  return QDir(runtimeFolder).filePath(name);
}

SingleInstance::Role SingleInstance::claim(const QString& location,
                                           std::chrono::milliseconds wait) {
  if (!QDir().mkpath(dataFolder_)) {
    error_ = QStringLiteral("the data folder %1 cannot be made").arg(dataFolder_);
    return claimWithoutLock(location, wait);
  }
  lock_ = std::make_unique<QLockFile>(QDir(dataFolder_).filePath(QStringLiteral("instance.lock")));
  // Only a lock whose process has gone is stale, however old it is.
  lock_->setStaleLockTime(0);
  const QDeadlineTimer deadline(wait);
  for (;;) {
    if (lock_->tryLock(0)) {
      // A copy that started while the lock could not be written runs without it, and still
      // listens: it is the running one. (Where nothing listens, this ends at once.)
      if (handOver(location, std::chrono::milliseconds(deadline.remainingTime())) ==
          HandOver::accepted) {
        lock_->unlock();
        return Role::handedOver;
      }
      error_.clear();
      claimed_ = true;
      return Role::first;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
      // A full disk or a read-only folder: not a reason to keep the pupil from the lesson.
      error_ = QStringLiteral("the lock file in %1 cannot be written (%2)")
                   .arg(dataFolder_, lock_->error() == QLockFile::PermissionError
                                         ? QStringLiteral("no permission")
                                         : QStringLiteral("the disk refused it"));
      lock_.reset();
      return claimWithoutLock(location, std::chrono::milliseconds(deadline.remainingTime()));
    }
    // The running copy may still be starting (its socket not yet open): try again until the
    // wait is over, taking the lock should that copy end meanwhile.
    switch (handOver(location, std::chrono::milliseconds(deadline.remainingTime()))) {
      case HandOver::accepted: return Role::handedOver;
      case HandOver::anotherUser: return Role::failed;
      case HandOver::notListening:
      case HandOver::noAnswer: break;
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

SingleInstance::Role SingleInstance::claimWithoutLock(const QString& location,
                                                      std::chrono::milliseconds wait) {
  // Without a lock, a copy that listens is the running one; nothing listening makes this the
  // first. The lock's reason stays in error() for the caller to mention.
  const QString reason = error_;
  switch (handOver(location, wait)) {
    case HandOver::accepted: return Role::handedOver;
    case HandOver::anotherUser: return Role::failed;
    case HandOver::noAnswer:
      error_ = reason + QStringLiteral(
                            "; another copy listens for the data folder %1 but did "
                            "not answer")
                            .arg(dataFolder_);
      return Role::failed;
    case HandOver::notListening: break;
  }
  claimed_ = true;
  error_ = reason + QStringLiteral("; later starts find this copy by its socket alone");
  return Role::first;
}

SingleInstance::HandOver SingleInstance::handOver(const QString& location,
                                                  std::chrono::milliseconds wait) {
  const QDeadlineTimer deadline(std::max(wait, std::chrono::milliseconds(1)));
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
    return HandOver::notListening;
  }
  // The location may carry a sign-in code: it goes to a copy of this user's only.
  if (peerUserOf(socket) != options_.peerUser) {
    error_ = QStringLiteral("the local socket %1 belongs to another user; nothing was handed over")
                 .arg(name_);
    return HandOver::anotherUser;
  }
  socket.write(encodeLocation(location));
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
    return HandOver::noAnswer;
  }
  QByteArray answer;
  while (answer.size() < kAccepted.size() && !deadline.hasExpired()) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    answer += socket.readAll();
  }
  return answer.startsWith(kAccepted) ? HandOver::accepted : HandOver::noAnswer;
}

bool SingleInstance::listen() {
  if (!claimed_ || server_) return false;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Connections beyond those served wait in the server's queue (and then the system's), where
  // they hold no descriptor of this process.
  server_->setMaxPendingConnections(kMaxConnections);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::takeConnections);
  const bool opened = openSocket();
  // Should the socket close (it does when the process runs out of descriptors), it is opened
  // again.
  listenCheck_.start();
  return opened;
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

bool SingleInstance::openSocket() {
  QString folderError;
  if (!makePrivateFolder(QFileInfo(name_).absolutePath(), &folderError)) {
    error_ = QStringLiteral("the local socket %1 cannot be opened: %2").arg(name_, folderError);
    return false;
  }
  // Having claimed the data folder means a socket of that name is what a crashed copy left
  // behind.
  QLocalServer::removeServer(name_);
  if (!server_->listen(name_)) {
    error_ = QStringLiteral("the local socket %1 cannot be opened: %2")
                 .arg(name_, server_->errorString());
    return false;
  }
  return true;
}

void SingleInstance::checkListening() {
  if (!server_ || server_->isListening()) return;
  server_->close();
  openSocket();
}

void SingleInstance::takeConnections() {
  while (!closing_ && server_ && served_ < kMaxConnections) {
    QLocalSocket* socket = server_->nextPendingConnection();
    if (!socket) return;
    serve(socket);
  }
}

void SingleInstance::serve(QLocalSocket* socket) {
  ++served_;
  connect(socket, &QObject::destroyed, this, &SingleInstance::connectionEnded);
  if (socket->state() != QLocalSocket::ConnectedState || peerUserOf(*socket) != options_.peerUser) {
    // Gone while it waited in the queue, or another user's: nothing is read from it.
    socket->abort();
    socket->deleteLater();
    return;
  }
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // What a later start says is one short line: more is never held.
  socket->setReadBufferSize(kMaxMessageBytes + 1);
  QTimer::singleShot(kServeTimeoutMs, socket, [socket] { socket->abort(); });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readHandOver(socket); });
  // It may have spoken while it waited in the queue.
  if (socket->bytesAvailable() > 0) readHandOver(socket);
}

void SingleInstance::readHandOver(QLocalSocket* socket) {
  if (socket->property("answered").toBool()) return;
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
    return;
  }
  const QByteArray line = socket->readLine(kMaxMessageBytes + 1).trimmed();
  const auto decoded =
      QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    socket->abort();
    return;
  }
  socket->setProperty("answered", true);
  socket->write(kAccepted);
  // One line per connection: the answer ends it, and nothing sent after it is read.
  socket->disconnectFromServer();
  emit locationHandedOver(QString::fromUtf8(*decoded));
}

void SingleInstance::connectionEnded() {
  --served_;
  if (!closing_) takeConnections();
}

}  // namespace solvane::host
