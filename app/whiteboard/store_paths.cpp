/*
 * Builds the names and paths of the whiteboard store's snapshots and pictures as plain text; no
 * directory is created here. Each path grows from the base directory through the users or images
 * directory, and an error met at one step is returned unchanged by the steps after it, so callers
 * need to check only the final result.
 */
#include "app/whiteboard/store_paths.h"

#include "app/whiteboard/sketch_element_json.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

namespace solvane::whiteboard {

QString snapshotFileName(std::optional<SnapshotSubject> subject) {
  // Stays in place for no subject, and also for an enum value that no case below names.
  QString name = QStringLiteral("unknown");
  if (subject) {
    switch (*subject) {
      case SnapshotSubject::math: name = QStringLiteral("math"); break;
      case SnapshotSubject::english: name = QStringLiteral("english"); break;
      case SnapshotSubject::chinese: name = QStringLiteral("chinese"); break;
    }
  }
  return QStringLiteral("snapshot_v2_") + name + QStringLiteral(".json");
}

QString makeImageFileName(const QString& extension) {
  const qint64 millis = QDateTime::currentMSecsSinceEpoch();
  // The upper bound is exclusive, so the largest draw is 899998 and the sum always has six digits.
  const quint32 number = 100000 + QRandomGenerator::global()->bounded(899999u);
  return QString::number(millis) + QLatin1Char('_') + QString::number(number) + extension;
}

QString pictureExtension(const QString& sourcePath) {
  // Only the part after the last dot counts: "a.tar.gz" gives ".gz", and "photo." gives an empty
  // string rather than a lone dot.
  const QString suffix = QFileInfo(sourcePath).suffix();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

Result<QString> StorePaths::base() const {
  if (base_.isEmpty()) {
    return Result<QString>::error(
        makeError("FileSystemException", "the application-support directory is unavailable"));
  }
  return Result<QString>::ok(base_);
}

Result<QString> StorePaths::usersDirectory() const {
  const auto root = base();
  if (root.isError()) return root;
  return Result<QString>::ok(root.value() + QStringLiteral("/users"));
}

// The test is for presence, not value: id 0 gets "users/0", while no id gets "users/anonymous".
Result<QString> StorePaths::userDirectory(std::optional<std::int64_t> userId) const {
  const auto users = usersDirectory();
  if (users.isError()) return users;
  return Result<QString>::ok(users.value() + QLatin1Char('/') +
                             (userId ? QString::number(*userId) : QStringLiteral("anonymous")));
}

Result<QString> StorePaths::imagesDirectory() const {
  const auto root = base();
  if (root.isError()) return root;
  return Result<QString>::ok(root.value() + QStringLiteral("/images"));
}

Result<QString> StorePaths::imagePath(const QString& fileName) const {
  // Checked before the name is joined to the directory, so a refused name is reported even when
  // the base directory is also missing.
  if (!isBareFileName(fileName.toStdString())) {
    return Result<QString>::error(makeError(
        "FileSystemException", "not a picture file name: \"" + fileName.toStdString() + "\""));
  }
  const auto images = imagesDirectory();
  if (images.isError()) return images;
  return Result<QString>::ok(images.value() + QLatin1Char('/') + fileName);
}

Result<QString> StorePaths::snapshotPath(std::optional<SnapshotSubject> subject,
                                         std::optional<std::int64_t> userId) const {
  const auto user = userDirectory(userId);
  if (user.isError()) return user;
  // With base "/data", user 42 and math this gives "/data/users/42/snapshot_v2_math.json".
  return Result<QString>::ok(user.value() + QLatin1Char('/') + snapshotFileName(subject));
}

}  // namespace solvane::whiteboard
