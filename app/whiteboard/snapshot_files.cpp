#include "app/whiteboard/snapshot_files.h"

#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/store_paths.h"
#include "toolkit/core/bounded_file.h"
#include "toolkit/core/save_file.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <unordered_set>

namespace solvane::whiteboard::files {

namespace {

AppErrorPtr fileError(const QString& what, const QString& path, const QString& reason = {}) {
  std::string message = what.toStdString() + ", path = '" + path.toStdString() + "'";
  if (!reason.isEmpty()) message += " (" + reason.toStdString() + ")";
  return makeError("FileSystemException", message);
}

// A picked picture is only bounded so that a device file cannot fill the memory.
constexpr qint64 kMaxPictureFileBytes = qint64{1} << 30;

Result<QByteArray> readSnapshotBytes(const QString& path) {
  return readRegularFile(path, kMaxSnapshotBytes);
}

// Whether the file is there but is no snapshot we could read, however it is retried.
bool isUnusableFile(const Result<QByteArray>& bytes) {
  const auto failure = bytes.errorAs<FileReadError>();
  return failure && (failure->failure() == FileReadFailure::tooLarge ||
                     failure->failure() == FileReadFailure::notRegular);
}

bool isSnapshotName(const QString& name) {
  return name.startsWith(QLatin1String("snapshot_v2_")) && name.endsWith(QLatin1String(".json"));
}

bool isKeptAsideName(const QString& name) {
  return name.startsWith(QLatin1String("snapshot_v2_")) &&
         name.contains(QLatin1String(".json") + QLatin1String(kUnreadableMarker));
}

// Every quoted text of an unreadable snapshot that could be a picture name.
void collectQuotedNames(const QByteArray& bytes, std::unordered_set<std::string>& names) {
  static const QRegularExpression quoted(QStringLiteral("\"([^\"\\\\/]{1,255})\""));
  const QString text = QString::fromUtf8(bytes);
  auto it = quoted.globalMatch(text);
  while (it.hasNext()) names.insert(it.next().captured(1).toStdString());
}

// The same for a snapshot kept aside, read a piece at a time: one kept aside for its size is
// larger than any snapshot is read whole. A name cut by a piece's end is read with the next.
AppErrorPtr collectQuotedNamesFromFile(const QString& path,
                                       std::unordered_set<std::string>& names) {
  constexpr qint64 kPiece = 8 * 1024 * 1024;
  constexpr qsizetype kLongestQuoted = 4 * 255 + 2;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fileError("Cannot read file", path, file.errorString());
  }
  QByteArray carried;
  while (true) {
    const QByteArray piece = file.read(kPiece);
    if (piece.isEmpty()) break;
    QByteArray text = carried + piece;
    collectQuotedNames(text, names);
    const qsizetype lastQuote = text.lastIndexOf('"');
    carried = lastQuote >= 0 && text.size() - lastQuote <= kLongestQuoted ? text.mid(lastQuote)
                                                                          : QByteArray();
  }
  if (file.error() != QFileDevice::NoError) {
    return fileError("Cannot read file", path, file.errorString());
  }
  return nullptr;
}

bool isInside(const QString& path, const QString& directory) {
  const QString canonicalDirectory = QFileInfo(directory).canonicalFilePath();
  const QString canonicalParent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
  if (canonicalDirectory.isEmpty() || canonicalParent.isEmpty()) return false;
  return canonicalParent == canonicalDirectory ||
         canonicalParent.startsWith(canonicalDirectory + QLatin1Char('/'));
}

}  // namespace

SnapshotLoad loadSnapshot(const QString& path) {
  using R = Result<std::optional<Elements>>;
  const QFileInfo info(path);
  // A folder or a link to nothing where the snapshot belongs could never be read or replaced:
  // it is set aside like an unreadable file, so that the next save writes a snapshot there.
  if (info.isSymLink() && !info.exists()) {
    return {R::error(fileError("Cannot read file", path, "a link to nothing")), true};
  }
  if (info.isDir()) return {R::error(fileError("Cannot read file", path, "a folder")), true};
  if (!info.exists()) {
    if (!QDir().mkpath(info.absolutePath())) {
      return {R::error(fileError("Cannot create directory", info.absolutePath())), false};
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      return {R::error(fileError("Cannot create file", path, file.errorString())), false};
    }
    return {R::ok(std::nullopt), false};
  }
  auto bytes = readSnapshotBytes(path);
  if (bytes.isError()) return {R::error(bytes.error()), isUnusableFile(bytes)};
  if (bytes.value().isEmpty()) return {R::ok(std::nullopt), false};

  auto elements = decodeSketchElements(
      std::string_view(bytes.value().constData(), static_cast<std::size_t>(bytes.value().size())));
  if (elements.isOk()) return {R::ok(std::move(elements).value()), false};
  return {R::error(elements.error()), true};
}

QString keepAside(const QString& path) {
  const QString aside = path + QLatin1String(kUnreadableMarker) +
                        QString::number(QDateTime::currentMSecsSinceEpoch());
  // Renamed as the entry it is: a link to nothing or a folder moves aside as well as a file.
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(path.toStdString()),
                          std::filesystem::path(aside.toStdString()), error);
  return error ? QString() : aside;
}

VoidResult saveSnapshot(const QString& path, const Elements& elements,
                        const SnapshotEncoder& encode) {
  if (elements.empty()) {
    QFile file(path);
    if (!file.exists()) return VoidResult::error(fileError("Cannot delete file", path, "missing"));
    if (!file.remove()) {
      return VoidResult::error(fileError("Cannot delete file", path, file.errorString()));
    }
    return VoidResult::ok();
  }
  const std::string text = encode(elements);
  if (static_cast<qint64>(text.size()) > kMaxSnapshotBytes) {
    return VoidResult::error(
        fileError("Cannot write file", path,
                  QStringLiteral("the board is larger than %1 bytes").arg(kMaxSnapshotBytes)));
  }
  const QString directory = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(directory)) {
    return VoidResult::error(fileError("Cannot create directory", directory));
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return VoidResult::error(fileError("Cannot open file", path, file.errorString()));
  }
  if (const auto failure = writeAndCommit(file, QByteArray::fromStdString(text))) {
    return VoidResult::error(fileError("Cannot write file", path, *failure));
  }
  return VoidResult::ok();
}

Result<std::optional<QString>> readSnapshotText(const QString& path) {
  using R = Result<std::optional<QString>>;
  if (!QFileInfo::exists(path)) return R::ok(std::nullopt);
  auto bytes = readSnapshotBytes(path);
  if (bytes.isError()) return R::error(bytes.error());
  if (bytes.value().isEmpty()) return R::ok(std::nullopt);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes.value());
  if (decoder.hasError()) {
    return R::error(
        makeError("FormatException", "the file is not UTF-8 text: " + path.toStdString()));
  }
  return R::ok(std::move(text));
}

Result<DecodedPicture> decodeImage(const QString& path, const PictureFit& fit) {
  using R = Result<DecodedPicture>;
  QImageReader reader(path);
  const QSize ownSize = reader.size();
  if (!ownSize.isValid() || ownSize.isEmpty()) {
    const QString reason = reader.errorString();
    return R::error(
        makeError("ImageDecodeException",
                  (reason.isEmpty() ? QStringLiteral("no picture size") : reason).toStdString()));
  }
  QSize wanted = fit ? fit(ownSize) : QSize();
  if (!wanted.isValid() || wanted.isEmpty()) wanted = ownSize;
  wanted = wanted.boundedTo(ownSize);
  const double pixels = double(wanted.width()) * double(wanted.height());
  if (pixels > double(kMaxDecodedPixels)) {
    const double shrink = std::sqrt(double(kMaxDecodedPixels) / pixels);
    wanted = QSize(std::max(1, int(wanted.width() * shrink)),
                   std::max(1, int(wanted.height() * shrink)));
  }
  // Only a JPEG decodes straight at a smaller size (at an eighth of its own size or more); other
  // formats that take a size to decode at decode whole and smooth it down.
  const bool decodesSmaller = reader.format() == "jpeg";
  const double ownPixels = double(ownSize.width()) * double(ownSize.height());
  if (!decodesSmaller && ownPixels > double(kMaxFullDecodePixels)) {
    return R::error(makeError(
        "ImageDecodeException",
        QStringLiteral("the picture is too large to decode (%1 x %2 pixels, at most %3 pixels)")
            .arg(ownSize.width())
            .arg(ownSize.height())
            .arg(kMaxFullDecodePixels)
            .toStdString()));
  }
  if (decodesSmaller && wanted != ownSize) reader.setScaledSize(wanted);
  // A JPEG scaled by sampling, not smoothing (see above).
  reader.setQuality(0);
  // Whatever the size asked for, no decoder allocates more than this (a JPEG far larger than
  // its fitted size still decodes at an eighth of its own size first).
  reader.setAllocationLimit(kMaxDecodeAllocationMiB);
  QImage image = reader.read();
  if (image.isNull()) {
    return R::error(makeError("ImageDecodeException", reader.errorString().toStdString()));
  }
  if (image.size() != wanted) {
    image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return R::ok(DecodedPicture{std::move(image), ownSize});
}

void discardImage(const QString& path) { QFile::remove(path); }

Result<QString> importImage(const QString& sourcePath, const QString& imagesDirectory) {
  auto bytes = readRegularFile(sourcePath, kMaxPictureFileBytes);
  if (bytes.isError()) return Result<QString>::error(bytes.error());
  const QString name = makeImageFileName(pictureExtension(sourcePath));
  if (!isBareFileName(name.toStdString())) {
    return Result<QString>::error(fileError("Unusable picture name", name));
  }
  if (!QDir().mkpath(imagesDirectory)) {
    return Result<QString>::error(fileError("Cannot create directory", imagesDirectory));
  }
  const QString target = imagesDirectory + QLatin1Char('/') + name;
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) {
    return Result<QString>::error(fileError("Cannot write file", target, file.errorString()));
  }
  if (const auto failure = writeAndCommit(file, bytes.value())) {
    return Result<QString>::error(fileError("Cannot write file", target, *failure));
  }
  return Result<QString>::ok(name);
}

namespace {

// Reads the picture names of every snapshot under `directory`, entering linked folders (each
// real folder once). Anything that could hold a snapshot but cannot be read fails the walk: a
// folder that cannot be listed, a link to nothing (a disk not mounted yet), a snapshot that
// cannot be read or decoded.
AppErrorPtr collectReferenced(const std::filesystem::path& directory,
                              std::unordered_set<std::string>& referenced,
                              std::set<std::filesystem::path>& visited) {
  namespace fs = std::filesystem;
  const QString shown = QString::fromStdString(directory.string());
  std::error_code error;
  const fs::path real = fs::canonical(directory, error);
  if (error)
    return fileError("Cannot walk directory", shown, QString::fromStdString(error.message()));
  if (!visited.insert(real).second) return nullptr;
  fs::directory_iterator it(directory, error);
  if (error)
    return fileError("Cannot walk directory", shown, QString::fromStdString(error.message()));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::path entry = it->path();
    const QString path = QString::fromStdString(entry.string());
    const QString name = QString::fromStdString(entry.filename().string());
    std::error_code statError;
    const fs::file_status target = fs::status(entry, statError);
    const bool keptAside = isKeptAsideName(name);
    // An entry set aside that is no file (a link to nothing or to a device, a pipe) holds no
    // snapshot and names no picture; a folder set aside is walked like any other.
    if (keptAside && (statError || !(fs::is_regular_file(target) || fs::is_directory(target)))) {
      continue;
    }
    if (statError || !fs::exists(target)) {
      return fileError("Cannot read file", path, "a link to nothing");
    }
    if (keptAside && fs::is_regular_file(target)) {
      if (auto failure = collectQuotedNamesFromFile(path, referenced)) return failure;
      continue;
    }
    if (isSnapshotName(name)) {
      auto bytes = readSnapshotBytes(path);
      if (bytes.isError()) return bytes.error();
      if (bytes.value().isEmpty()) continue;
      auto elements = decodeSketchElements(std::string_view(
          bytes.value().constData(), static_cast<std::size_t>(bytes.value().size())));
      if (elements.isError()) return elements.error();
      for (const SketchElement& element : elements.value()) {
        if (const auto* image = element.as<ImageElement>()) referenced.insert(image->fileName);
      }
    } else if (fs::is_directory(target)) {
      if (auto failure = collectReferenced(entry, referenced, visited)) return failure;
    }
  }
  if (error)
    return fileError("Cannot walk directory", shown, QString::fromStdString(error.message()));
  return nullptr;
}

}  // namespace

Result<std::vector<QString>> findUnusedImages(const QString& usersDirectory,
                                              const QString& imagesDirectory,
                                              qint64 scanStartMillis) {
  using R = Result<std::vector<QString>>;
  const QFileInfo images(imagesDirectory);
  // A linked images folder holds files of someone else's: the clean-up never deletes there.
  if (images.isSymLink()) {
    return R::error(fileError("Refused to clean up", imagesDirectory, "the folder is a link"));
  }
  if (!QFileInfo(usersDirectory).isDir() || !images.isDir()) return R::ok({});
  std::unordered_set<std::string> referenced;
  std::set<std::filesystem::path> visited;
  if (auto failure = collectReferenced(std::filesystem::path(usersDirectory.toStdString()),
                                       referenced, visited)) {
    return R::error(std::move(failure));
  }

  std::vector<QString> unused;
  QDirIterator walk(imagesDirectory, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QString path = walk.next();
    const QFileInfo info = walk.fileInfo();
    if (info.isSymLink() || !info.isFile()) continue;
    if (referenced.count(info.fileName().toStdString()) > 0) continue;
    if (info.lastModified().toMSecsSinceEpoch() >= scanStartMillis) continue;
    unused.push_back(path);
  }
  return R::ok(std::move(unused));
}

DeletionReport deleteImages(const std::vector<QString>& files, const QString& imagesDirectory) {
  DeletionReport report;
  std::vector<QString> deletable;
  const bool linkedImages = QFileInfo(imagesDirectory).isSymLink();
  for (const QString& path : files) {
    const QFileInfo info(path);
    if (linkedImages || info.isSymLink() || (info.exists() && !info.isFile()) ||
        !isInside(path, imagesDirectory)) {
      report.deleteFailures.emplace_back(path, fileError("Refused to delete a file", path,
                                                         "not a picture in the images directory"));
      continue;
    }
    if (info.exists()) {
      report.totalBytes += info.size();
    } else {
      report.sizeFailures.emplace_back(path,
                                       fileError("Cannot read the size of file", path, "missing"));
    }
    deletable.push_back(path);
  }
  for (const QString& path : deletable) {
    QFile file(path);
    if (file.remove()) {
      ++report.deleted;
    } else {
      report.deleteFailures.emplace_back(path,
                                         fileError("Cannot delete file", path, file.errorString()));
    }
  }
  return report;
}

}  // namespace solvane::whiteboard::files
