#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace solvane::host {

// One running copy per user and data folder. The first start holds a lock file in the data
// folder and listens on a local socket whose name comes from the user and that folder; a later
// start finds the lock taken, hands its command line (the location to open, possibly empty) to
// the running copy and ends. A lock left by a copy that crashed is taken over, and so is the
// socket name it left behind.
class SingleInstance final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SingleInstance)

 public:
  enum class Role { first, handedOver, failed };

  static constexpr std::chrono::milliseconds kHandOverWait{10000};
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;

  // `dataFolder` is this run's data folder (it is made if missing).
  explicit SingleInstance(QString dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The local socket's name for this user and data folder.
  static QString serverName(const QString& dataFolder);

  // Takes the lock, or, when another copy holds it, hands `location` to that copy within
  // `wait`. Needs only a core application. After `first`, call listen() once the application
  // that will live on exists; error() says what went wrong after `failed`.
  Role claim(const QString& location, std::chrono::milliseconds wait = kHandOverWait);
  QString error() const { return error_; }

  // Starts answering later starts (after claim() gave `first`). Returns false with error() set
  // when the socket cannot be opened; the run then goes on without taking hand-overs.
  bool listen();

 signals:
  // A later start handed over this location (empty: it only asked to be shown).
  void locationHandedOver(const QString& location);

 private:
  bool handOver(const QString& location, std::chrono::milliseconds wait);
  void serve(QLocalSocket* socket);

  QString dataFolder_;
  QString name_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QString error_;
};

}  // namespace solvane::host
