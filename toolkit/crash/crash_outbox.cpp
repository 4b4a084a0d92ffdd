#include "toolkit/crash/crash_outbox.h"

#include "toolkit/core/file_descriptor.h"
#include "toolkit/logging/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace solvane::crash {

std::vector<CrashOutbox::Entry> CrashOutbox::pending() const {
  return listed(QStringLiteral("*.json"));
}

std::vector<CrashOutbox::Entry> CrashOutbox::crashFiles() const {
  return listed(QStringLiteral("*.crash"));
}

std::vector<CrashOutbox::Entry> CrashOutbox::listed(const QString& pattern) const {
  QDir dir(directory_);
  // System lists the links whose target is gone (and other special files) as well.
  QFileInfoList files =
      dir.entryInfoList({pattern}, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
  files.removeIf([](const QFileInfo& file) {
    if (file.isSymLink()) {
      // A link would send whatever file it names: it goes, and what it names stays untouched.
      if (QFile::remove(file.filePath())) {
        logging::appLogger().warning("Crash-report outbox: removed the link " +
                                     file.fileName().toStdString());
      }
      return true;
    }
    return !file.isFile();  // a pipe or a device is not an event
  });
  std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const QDateTime left = a.lastModified();
    const QDateTime right = b.lastModified();
    return left != right ? left < right : a.fileName() < b.fileName();
  });
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(files.size()));
  for (const QFileInfo& file : files) {
    entries.push_back(Entry{file.completeBaseName(), file.filePath(), file.size()});
  }
  return entries;
}

std::size_t CrashOutbox::enforceBounds(std::size_t maxEvents, qint64 maxBytes) const {
  const std::vector<Entry> entries = pending();
  qint64 bytes = 0;
  for (const Entry& entry : entries) bytes += entry.size;
  std::size_t left = entries.size();
  std::size_t dropped = 0;
  for (const Entry& entry : entries) {
    if (left <= maxEvents && bytes <= maxBytes) break;
    if (!remove(entry)) continue;
    logging::appLogger().warning("Crash-report outbox full: dropped the oldest event " +
                                 entry.id.toStdString());
    --left;
    bytes -= entry.size;
    ++dropped;
  }
  return dropped;
}

std::optional<QByteArray> CrashOutbox::read(const Entry& entry, qint64 maxSize) const {
  // The file may have become a link or a pipe since it was listed: a link is not followed, and
  // opening a pipe does not wait for a writer. A file of more than one name (a hard link) may be
  // a file of elsewhere: the outbox writes each event under one name only.
  const FileDescriptor file(::open(QFile::encodeName(entry.path).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_nlink != 1 || status.st_size > maxSize) {
    return std::nullopt;
  }
  QByteArray text;
  char buffer[16 * 1024];
  while (text.size() <= maxSize) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, got);
  }
  return std::nullopt;  // it grew past the bound while being read
}

bool CrashOutbox::remove(const Entry& entry) const {
  if (QFile::remove(entry.path)) return true;
  return QFile::rename(entry.path, entry.path + QStringLiteral(".sent"));
}

}  // namespace solvane::crash
