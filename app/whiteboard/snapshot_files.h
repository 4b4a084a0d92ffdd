#pragma once

#include "app/whiteboard/sketch_element.h"
#include "toolkit/core/result.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The store's blocking file work. Each function runs as one task on a worker thread and touches
// nothing but its arguments and the files they name.
namespace solvane::whiteboard::files {

using Elements = std::vector<SketchElement>;
using SnapshotEncoder = std::function<std::string(const Elements&)>;

// The suffix that marks a snapshot kept aside because it could not be read.
inline constexpr char kUnreadableMarker[] = ".unreadable-";

// The largest snapshot that is written or read. A board far beyond any drawn by hand fits; a
// larger file is kept aside as unreadable instead of being read into memory.
inline constexpr qint64 kMaxSnapshotBytes = 64 * 1024 * 1024;

struct SnapshotLoad {
  Result<std::optional<Elements>> elements;
  // Whether the file is there but cannot be taken as a snapshot: its content does not decode,
  // it is larger than kMaxSnapshotBytes, or it is not a regular file.
  bool unreadable = false;
};

// Reads and decodes a snapshot. A missing file is created empty (with its directories) and an
// empty file reads as none.
SnapshotLoad loadSnapshot(const QString& path);

// Renames an unreadable snapshot aside with a timestamp suffix, so that no save can overwrite
// it; answers the new path, or an empty text when the rename failed.
QString keepAside(const QString& path);

// Writes the encoded elements atomically, creating the directory; an empty list deletes the
// file instead (an error when there is none). A text above kMaxSnapshotBytes is not written (the
// old file stays), since it could not be read back.
VoidResult saveSnapshot(const QString& path, const Elements& elements,
                        const SnapshotEncoder& encode);

// The snapshot's text, or none when the file is missing or empty; never creates the file.
Result<std::optional<QString>> readSnapshotText(const QString& path);

// The first frame of a picture file at its own size.
Result<QImage> decodeImage(const QString& path);

// Copies a picked picture into the images directory under a fresh name; answers that name.
Result<QString> importImage(const QString& sourcePath, const QString& imagesDirectory);

// Pictures in the images directory that no snapshot under the users directory names. Fails as a
// whole when a snapshot cannot be read. Never follows a symbolic link, never lists one, and
// never lists a file modified at or after `scanStartMillis`. Pictures named anywhere in a
// snapshot that was kept aside as unreadable are kept too.
Result<std::vector<QString>> findUnusedImages(const QString& usersDirectory,
                                              const QString& imagesDirectory,
                                              qint64 scanStartMillis);

struct DeletionReport {
  int deleted = 0;
  qint64 totalBytes = 0;
  std::vector<std::pair<QString, AppErrorPtr>> sizeFailures;
  std::vector<std::pair<QString, AppErrorPtr>> deleteFailures;
};

// Deletes the listed files one by one; a file that is not a regular file inside the images
// directory (a symbolic link, a directory, anything elsewhere) is refused, not deleted.
DeletionReport deleteImages(const std::vector<QString>& files, const QString& imagesDirectory);

}  // namespace solvane::whiteboard::files
