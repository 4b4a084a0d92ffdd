#pragma once

#include "app/whiteboard/sketch_element.h"
#include "app/whiteboard/snapshot_files.h"
#include "app/whiteboard/store_paths.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::whiteboard {

// Keeps the board on disk: one snapshot file per user and subject under "users", and the
// pictures that image elements name under "images", both in the application-support directory.
// Decoding, encoding, picture decoding and the clean-up scan run as one worker task each; results
// come back on the UI thread. Saves of one file are queued: at most one write in flight, the
// latest state wins, and every write replaces the file atomically.
class WhiteboardStore final {
 public:
  struct Options {
    // Default: the application-support directory (QStandardPaths::AppDataLocation).
    std::optional<QString> baseDirectory;
    // Default: encodeSketchElements.
    files::SnapshotEncoder encode;
  };

  using Elements = std::vector<SketchElement>;
  using UserId = std::optional<std::int64_t>;
  using Subject = std::optional<SnapshotSubject>;

  WhiteboardStore();
  explicit WhiteboardStore(Options options);
  ~WhiteboardStore();
  WhiteboardStore(const WhiteboardStore&) = delete;
  WhiteboardStore& operator=(const WhiteboardStore&) = delete;

  // The users directory, created with its parents when missing.
  Result<QString> usersDirectory() const;
  Result<QString> userDirectory(UserId userId) const;
  Result<QString> imagesDirectory() const;
  // Refuses anything but a bare file name.
  Result<QString> imagePath(const QString& fileName) const;
  Result<QString> snapshotPath(Subject subject, UserId userId) const;

  // The saved board, or none when there is no file (one is created) or it is empty. A snapshot
  // that cannot be read is moved aside, logged and answered as an error.
  QCoro::Task<Result<std::optional<Elements>>> loadSnapshot(Subject subject, UserId userId);
  // Saves the elements; an empty list deletes the file. Nothing is logged.
  QCoro::Task<VoidResult> saveSnapshot(Elements elements, Subject subject, UserId userId);
  // Whether a save is still queued or being written.
  bool hasPendingSaves() const;
  // Completes once every save asked for so far has landed (written or failed), or when the
  // bound has passed; answers whether they all landed.
  QCoro::Task<bool> flush(std::chrono::milliseconds bound);
  // The same at the end of the run, when nothing else will run the event loop: runs it here
  // until the saves have landed or the bound has passed.
  bool flushBeforeExit(std::chrono::milliseconds bound);
  // The snapshot's text for the diagnostics report; none when missing or empty.
  QCoro::Task<Result<std::optional<QString>>> readSnapshotText(Subject subject, UserId userId);
  QCoro::Task<Result<QImage>> loadImage(QString fileName);
  // The picture decoded at the size `fit` asks for, with its own size.
  QCoro::Task<Result<files::DecodedPicture>> loadPicture(QString fileName, files::PictureFit fit);
  // Copies a picked picture into the images directory; answers its new file name.
  QCoro::Task<Result<QString>> importImage(QString sourcePath);
  // Deletes a picture that importImage copied in when it could not be placed after all.
  QCoro::Task<void> discardImage(QString fileName);
  // Pictures that no snapshot of any user or subject names.
  QCoro::Task<Result<std::vector<QString>>> findUnusedImages();
  QCoro::Task<void> deleteUnusedImages(std::vector<QString> files);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace solvane::whiteboard
