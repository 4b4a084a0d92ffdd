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
  if (!info.exists() && !info.isSymLink()) {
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
  return QFile::rename(path, aside) ? aside : QString();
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

Result<QImage> decodeImage(const QString& path) {
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) {
    return Result<QImage>::error(
        makeError("ImageDecodeException", reader.errorString().toStdString()));
  }
  return Result<QImage>::ok(std::move(image));
}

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

Result<std::vector<QString>> findUnusedImages(const QString& usersDirectory,
                                              const QString& imagesDirectory,
                                              qint64 scanStartMillis) {
  using R = Result<std::vector<QString>>;
  if (!QFileInfo(usersDirectory).isDir() || !QFileInfo(imagesDirectory).isDir()) {
    return R::ok({});
  }
  std::unordered_set<std::string> referenced;
  QDirIterator users(usersDirectory, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
  while (users.hasNext()) {
    const QString path = users.next();
    // Reading a linked snapshot is harmless and keeps its pictures; linked directories are not
    // entered.
    const QString name = users.fileInfo().fileName();
    const bool keptAside = isKeptAsideName(name);
    if (!keptAside && !isSnapshotName(name)) continue;
    auto bytes = readSnapshotBytes(path);
    if (bytes.isError()) return R::error(bytes.error());
    if (bytes.value().isEmpty()) continue;
    if (keptAside) {
      collectQuotedNames(bytes.value(), referenced);
      continue;
    }
    auto elements = decodeSketchElements(std::string_view(
        bytes.value().constData(), static_cast<std::size_t>(bytes.value().size())));
    if (elements.isError()) return R::error(elements.error());
    for (const SketchElement& element : elements.value()) {
      if (const auto* image = element.as<ImageElement>()) referenced.insert(image->fileName);
    }
  }

  std::vector<QString> unused;
  QDirIterator images(imagesDirectory, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
  while (images.hasNext()) {
    const QString path = images.next();
    const QFileInfo info = images.fileInfo();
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
  for (const QString& path : files) {
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()) || !isInside(path, imagesDirectory)) {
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
