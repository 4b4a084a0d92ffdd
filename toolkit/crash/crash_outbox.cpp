#include "toolkit/crash/crash_outbox.h"

#include "toolkit/logging/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane::crash {

std::vector<CrashOutbox::Entry> CrashOutbox::pending() const {
  QDir dir(directory_);
  QFileInfoList files =
      dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoDotAndDotDot);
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

std::optional<QByteArray> CrashOutbox::read(const Entry& entry) const {
  QFile file(entry.path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEventSize) return std::nullopt;
  return file.read(kMaxEventSize);
}

bool CrashOutbox::remove(const Entry& entry) const {
  if (QFile::remove(entry.path)) return true;
  return QFile::rename(entry.path, entry.path + QStringLiteral(".sent"));
}

}  // namespace solvane::crash
