#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace solvane::host {

// One running copy per user and data folder. The first start holds a lock file in the data
// folder and listens on a local socket whose name comes from the user and that folder; a later
// start finds the lock taken, hands its command line (the location to open, possibly empty) to
// the running copy and ends. A lock left by a copy that crashed is taken over, and so is the
// socket name it left behind. A lock that cannot be written at all (a full disk, a read-only
// data folder) is done without: the socket alone then tells a later start that a copy runs.
//
// The socket lies in a folder only this user can enter (the runtime folder, or a private folder
// inside the data folder), and each end checks that the other runs as the same user before
// anything crosses.
class SingleInstance final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SingleInstance)

 public:
  enum class Role { first, handedOver, failed };

  struct Options {
    // The user the other end of a hand-over must run as.
    uid_t peerUser = ::geteuid();
    // The user's runtime folder; none: the desktop's (which may have none).
    std::optional<QString> runtimeFolder;
  };

  static constexpr std::chrono::milliseconds kHandOverWait{10000};
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;
  // Later starts served at once; more wait in the socket's queue until one ends.
  static constexpr int kMaxConnections = 8;
  // How often the socket is checked and, should it have closed, opened again.
  static constexpr std::chrono::milliseconds kListenCheck{1000};

  // `dataFolder` is this run's data folder (it is made if missing).
  explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
  SingleInstance(QString dataFolder, Options options, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The local socket's name for this user and data folder: in the runtime folder, or without
  // one in the private folder inside the data folder.
  static QString serverName(const QString& dataFolder);
  static QString serverName(const QString& dataFolder, const QString& runtimeFolder);
  QString serverName() const { return name_; }

  // Takes the lock, or, when another copy holds it, hands `location` to that copy within
  // `wait`. Needs only a core application. After `first`, call listen() once the application
  // that will live on exists; error() says what went wrong after `failed`, and after `first`
  // without the lock (lockHeld() false) why the lock could not be written.
  Role claim(const QString& location, std::chrono::milliseconds wait = kHandOverWait);
  QString error() const { return error_; }
  bool lockHeld() const { return lock_ && lock_->isLocked(); }

  // Starts answering later starts (after claim() gave `first`). Returns false with error() set
  // when the socket cannot be opened; the run then goes on without taking hand-overs.
  bool listen();
  bool isListening() const;

 signals:
  // A later start handed over this location (empty: it only asked to be shown).
  void locationHandedOver(const QString& location);

 private:
  enum class HandOver { accepted, notListening, noAnswer, anotherUser };

  HandOver handOver(const QString& location, std::chrono::milliseconds wait);
  Role claimWithoutLock(const QString& location, std::chrono::milliseconds wait);
  bool openSocket();
  void checkListening();
  void takeConnections();
  void serve(QLocalSocket* socket);
  void readHandOver(QLocalSocket* socket);
  void connectionEnded();

  QString dataFolder_;
  Options options_;
  QString name_;
  std::unique_ptr<QLockFile> lock_;
  bool claimed_ = false;
  QLocalServer* server_ = nullptr;
  QTimer listenCheck_;
  int served_ = 0;
  bool closing_ = false;
  QString error_;
};

}  // namespace solvane::host
