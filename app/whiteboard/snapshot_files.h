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
// empty file reads as none. A folder or a link to nothing at the path counts as unreadable.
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

// How large to decode a picture, given its own size; an empty answer keeps its own size. A
// larger answer than the picture's own size is not taken: pictures are never enlarged.
using PictureFit = std::function<QSize(QSize ownSize)>;

struct DecodedPicture {
  QImage image;
  // The size of the picture in its file, whatever size it was decoded at.
  QSize ownSize;
};

// The largest number of pixels a picture is decoded into (a 64 MiB image), whatever it is fitted
// to: a tall picture shown narrow still has a height.
inline constexpr qint64 kMaxDecodedPixels = qint64{16} * 1024 * 1024;

// A format that cannot decode at a smaller size (PNG, GIF, BMP, ...) decodes at its own size
// first; a picture of such a format with more pixels than this (6,000 x 4,000) is refused
// before anything is decoded.
inline constexpr qint64 kMaxFullDecodePixels = qint64{24} * 1024 * 1024;

// The largest image any decoder may allocate, in MiB: what a JPEG decodes into on its way to the
// size asked for, or a picture decoded at its own size at up to 8 bytes a pixel (16-bit colour).
// A decode thus takes at most this and the fitted result (kMaxDecodedPixels).
inline constexpr int kMaxDecodeAllocationMiB = 256;

// The first frame of a picture file, decoded at the size `fit` asks for (or its own size),
// within kMaxDecodedPixels. Formats that can (JPEG) decode straight at the smaller size, so a
// photo of any size costs only what is shown of it; others are decoded at their own size and
// then scaled, and refused when that is above kMaxFullDecodePixels. The result is sampled
// without smoothing: drawn at the size it was decoded at, it shows what drawing the picture
// itself unfiltered shows.
Result<DecodedPicture> decodeImage(const QString& path, const PictureFit& fit = {});

// Deletes a picture copied in by importImage whose insertion failed.
void discardImage(const QString& path);

// Copies a picked picture into the images directory under a fresh name; answers that name.
Result<QString> importImage(const QString& sourcePath, const QString& imagesDirectory);

// Pictures in the images directory that no snapshot under the users directory names. Linked
// folders under the users directory are entered. Fails as a whole, listing nothing, when a
// snapshot cannot be read, a folder cannot be walked, a link there leads nowhere, or the images
// directory itself is a link. In the images directory a link is never followed nor listed, and
// a file modified at or after `scanStartMillis` is never listed. Pictures named anywhere in a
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
// directory (a symbolic link, a directory, anything elsewhere, anything at all when the images
// directory is a link) is refused, not deleted.
DeletionReport deleteImages(const std::vector<QString>& files, const QString& imagesDirectory);

}  // namespace solvane::whiteboard::files
