#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace solvane::crash {

// The folder of events waiting to be sent, one "<event id>.json" file each. An event leaves it
// only once the service has taken it (or refused it for good); the folder is kept within a
// number of events and of bytes by dropping the oldest first.
class CrashOutbox final {
 public:
  static constexpr std::size_t kMaxEvents = 100;
  static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
  // An event file larger than this is not one of ours and is dropped unread.
  static constexpr qint64 kMaxEventSize = 1024 * 1024;

  struct Entry {
    QString id;
    QString path;
    qint64 size = 0;
  };

  explicit CrashOutbox(QString directory) : directory_(std::move(directory)) {}

  const QString& directory() const { return directory_; }
  // The events waiting, oldest first: regular files only. A link found in the folder is removed
  // (never followed: it would send a file from elsewhere); other special files are passed over.
  std::vector<Entry> pending() const;
  // Drops the oldest events beyond the limits (each drop logged); answers how many went.
  std::size_t enforceBounds(std::size_t maxEvents = kMaxEvents, qint64 maxBytes = kMaxBytes) const;
  // The event's text; none when it cannot be read, is too large, is no longer a regular file (a
  // link is not followed) or has another name too (a hard link).
  std::optional<QByteArray> read(const Entry& entry, qint64 maxSize = kMaxEventSize) const;
  // The crash files a process that died of a signal left ("<event id>.crash"), listed as the
  // events are; each is turned into an event at the next start.
  std::vector<Entry> crashFiles() const;
  // Takes the event out of the folder for good. A file that cannot be removed is renamed aside,
  // so it is never sent again; false when neither worked.
  bool remove(const Entry& entry) const;

 private:
  std::vector<Entry> listed(const QString& pattern) const;

  QString directory_;
};

}  // namespace solvane::crash
