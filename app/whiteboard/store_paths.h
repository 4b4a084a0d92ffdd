#pragma once

#include "toolkit/core/result.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace solvane::whiteboard {

// The lesson subject whose board a snapshot holds (the classroom maps its subject onto this).
enum class SnapshotSubject { math, english, chinese };

// "snapshot_v2_" + "math" | "english" | "chinese" | "unknown" (no subject) + ".json".
QString snapshotFileName(std::optional<SnapshotSubject> subject);

// A fresh picture name: milliseconds since the epoch, "_", a number from 100000 to 999998, and
// the extension as given (dot included, letter case kept).
QString makeImageFileName(const QString& extension);

// The extension of a picked file, with its dot: taken from the file's own name, never from a
// directory above it; empty when the name has none.
QString pictureExtension(const QString& sourcePath);

// The store's files under one base directory (the application-support directory):
// "users/<id or anonymous>/<snapshot file>" and "images/<picture>".
class StorePaths {
 public:
  explicit StorePaths(QString baseDirectory) : base_(std::move(baseDirectory)) {}

  // Fails when there is no base directory.
  Result<QString> usersDirectory() const;
  Result<QString> userDirectory(std::optional<std::int64_t> userId) const;
  Result<QString> imagesDirectory() const;
  // Refuses anything but a bare file name.
  Result<QString> imagePath(const QString& fileName) const;
  Result<QString> snapshotPath(std::optional<SnapshotSubject> subject,
                               std::optional<std::int64_t> userId) const;

 private:
  Result<QString> base() const;
  QString base_;
};

}  // namespace solvane::whiteboard
