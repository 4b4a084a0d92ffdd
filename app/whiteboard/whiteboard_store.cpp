/*
 * Runs the board's file work on a small worker pool and brings the results back to the caller
 * through coroutines. Public methods are plain functions: they resolve a path first, answer a path
 * failure with an already finished task, and otherwise start a free coroutine that owns its
 * arguments and a share of the state. Loads and saves of one snapshot take turns through the slot
 * kept for its path, which also merges waiting saves. The clean-up scan waits for those slots and
 * then watches for new saves while it reads. Slots and scan sets are used only in the coroutines;
 * worker lambdas get their own copies of what they need.
 */
#include "app/whiteboard/whiteboard_store.h"

#include "app/whiteboard/save_slot.h"
#include "app/whiteboard/sketch_element_json.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/logging/app_logger.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <map>
#include <unordered_set>

namespace solvane::whiteboard {

using logging::appLogger;

// Shared with every running operation, so that an operation finishing after the store is gone
// still has its paths, its save queue and its worker pool.
struct WhiteboardStore::State {
  // Takes the options by value so that the encoder can be moved out. An options object without an
  // encoder falls back to encodeSketchElements, so encode can be called without a test.
  explicit State(Options options)
      : paths(options.baseDirectory
                  ? *options.baseDirectory
                  : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
        encode(options.encode ? std::move(options.encode)
                              : files::SnapshotEncoder(&encodeSketchElements)) {
    // With two threads, two tasks for the same file could run side by side. The order of work on
    // one snapshot therefore comes from its SaveSlot, not from the pool.
    workers.setMaxThreadCount(2);
  }

  // Goes through the slots in path order and answers null when all are idle. Callers that wait
  // must ask again after each wait, since another slot may be busy by then.
  SaveSlot* firstBusySlot() const {
    for (const auto& [path, slot] : saveSlots) {
      if (!slot->idle()) return slot.get();
    }
    return nullptr;
  }

  // The first use of a path inserts a null pointer, which is filled here. Coroutines keep the
  // returned reference across suspensions, so a slot must keep its address and must not be erased
  // while the state lives.
  SaveSlot& slotFor(const QString& path) {
    auto& slot = saveSlots[path];
    if (!slot) slot = std::make_unique<SaveSlot>();
    return *slot;
  }

  // Tells the clean-up scans under way of the pictures a save asked for now names.
  void notePicturesSaved(const Elements& elements) {
    if (scans.empty()) return;
    for (const SketchElement& element : elements) {
      const auto* image = element.as<ImageElement>();
      if (!image) continue;
      // Each scan has its own set because scans may begin at different times; a name goes into
      // every one of them.
      for (const auto& names : scans) names->insert(image->fileName);
    }
  }

  StorePaths paths;
  files::SnapshotEncoder encode;
  QThreadPool workers;
  // Keyed by the snapshot's path, so saves for different users or subjects do not wait for each
  // other.
  std::map<QString, std::unique_ptr<SaveSlot>> saveSlots;
  // For each clean-up scan under way: the pictures named by saves asked for since it began.
  std::vector<std::shared_ptr<std::unordered_set<std::string>>> scans;
};

namespace {

// Every awaited object below is a named local: GCC 12 destroys temporaries of a co_await
// full-expression twice (a lambda's captured strings among them). Each piece of file work holds
// a work-in-flight token, so that quitting lets it finish.

using State = WhiteboardStore::State;
using Elements = WhiteboardStore::Elements;

// How long the clean-up waits for the saves under way before it reads the snapshots.
constexpr std::chrono::milliseconds kSavesBeforeScan{10000};

// Lets a plain function answer an error as a task, so callers await a failure just as they await
// real work.
template <class T>
QCoro::Task<Result<T>> failed(AppErrorPtr error) {
  co_return Result<T>::error(std::move(error));
}

QCoro::Task<VoidResult> failedVoid(AppErrorPtr error) {
  co_return VoidResult::error(std::move(error));
}

QCoro::Task<void> nothing() { co_return; }

void logLoadFailure(const QString& path, const AppErrorPtr& error) {
  appLogger().error("Failed to load whiteboard snapshot: " + path.toStdString() +
                    ", error: " + error->toString());
}

QCoro::Task<Result<std::optional<Elements>>> loadSnapshotOn(std::shared_ptr<State> state,
                                                            QString path) {
  const WorkInFlight::Token working;
  SaveSlot& slot = state->slotFor(path);
  // Hold the file from the read until an unreadable content is moved aside: a save asked for
  // meanwhile waits, so it neither overwrites that content nor is moved aside itself.
  while (slot.writing()) {
    // A wake-up only says that a write ended. Another coroutine waiting for the same signal may
    // have resumed first and taken the slot, so the loop tests again.
    auto finished = qCoro(&slot, &SaveSlot::writeFinished);
    co_await finished;
  }
  // Nothing suspends between the last test of writing() and this call, so no other coroutine on
  // the UI thread can slip in between.
  slot.beginExclusive();
  auto work = QtConcurrent::run(&state->workers, [path] { return files::loadSnapshot(path); });
  files::SnapshotLoad outcome = co_await work;
  if (outcome.elements.isOk()) {
    slot.endExclusive();
    co_return std::move(outcome.elements);
  }

  logLoadFailure(path, outcome.elements.error());
  // Only content marked unreadable is moved aside. After any other failure the file stays where it
  // is.
  if (outcome.unreadable) {
    auto move = QtConcurrent::run(&state->workers, [path] { return files::keepAside(path); });
    const QString aside = co_await move;
    // An empty name means the move failed. That is only logged; the caller gets the load error
    // either way.
    if (aside.isEmpty()) {
      appLogger().error("Failed to keep the unreadable whiteboard snapshot aside: " +
                        path.toStdString());
    } else {
      appLogger().warning("Kept the unreadable whiteboard snapshot as " + aside.toStdString());
    }
  }
  slot.endExclusive();
  co_return std::move(outcome.elements);
}

// Saves of one path merge while they wait. Say A is being written when B and C are asked for: if B
// wakes first, it writes the latest state, which is C's, and C waits again. When that write ends,
// C finds its ticket covered and returns the same result without writing.
QCoro::Task<VoidResult> saveSnapshotOn(std::shared_ptr<State> state, QString path,
                                       Elements elements) {
  const WorkInFlight::Token working;
  SaveSlot& slot = state->slotFor(path);
  // Must come before the request, which moves the elements away, and before the first suspension,
  // so that a scan under way hears of the pictures at once.
  state->notePicturesSaved(elements);
  const std::uint64_t ticket = slot.request(std::move(elements));
  while (slot.writing()) {
    auto finished = qCoro(&slot, &SaveSlot::writeFinished);
    co_await finished;
  }
  // Another coroutine's write already included this request, so its result, success or failure, is
  // this save's result too.
  if (slot.covers(ticket)) co_return slot.lastResult();

  Elements latest;
  // Fills latest with the newest requested state, which may be newer than the elements this call
  // was given. The returned number tells endWrite how far the write reached.
  const std::uint64_t written = slot.beginWrite(latest);
  auto work = QtConcurrent::run(&state->workers,
                                [path, latest = std::move(latest), encode = state->encode] {
                                  return files::saveSnapshot(path, latest, encode);
                                });
  VoidResult result = co_await work;
  slot.endWrite(written, result);
  co_return result;
}

// One deadline covers all slots together: with a bound of 10000 ms, a first wait of 4000 ms leaves
// 6000 ms for the rest. A bound of zero answers false at once if a slot is busy and true if none
// is. Saves asked for during the wait are waited for as well.
QCoro::Task<bool> flushOn(std::shared_ptr<State> state, std::chrono::milliseconds bound) {
  const QDeadlineTimer deadline(bound);
  // Slots are never removed, so a busy one stays valid while it is awaited.
  while (SaveSlot* busy = state->firstBusySlot()) {
    if (deadline.hasExpired()) co_return false;
    // Ends on the signal or when the remaining time runs out. Which of the two happened is not
    // examined, because the loop tests both the slots and the deadline again.
    auto finished =
        qCoro(busy, &SaveSlot::writeFinished, std::chrono::milliseconds(deadline.remainingTime()));
    co_await finished;
  }
  co_return true;
}

// Does not take the slot, so it does not wait for a save under way. As writes replace the file
// atomically, it reads the content from before or after such a write.
QCoro::Task<Result<std::optional<QString>>> readSnapshotTextOn(std::shared_ptr<State> state,
                                                               QString path) {
  const WorkInFlight::Token working;
  auto work = QtConcurrent::run(&state->workers, [path] { return files::readSnapshotText(path); });
  auto text = co_await work;
  if (text.isError()) logLoadFailure(path, text.error());
  co_return text;
}

QCoro::Task<Result<files::DecodedPicture>> loadPictureOn(std::shared_ptr<State> state, QString path,
                                                         files::PictureFit fit) {
  const WorkInFlight::Token working;
  auto work = QtConcurrent::run(
      &state->workers, [path, fit = std::move(fit)] { return files::decodeImage(path, fit); });
  auto picture = co_await work;
  if (picture.isError()) {
    appLogger().error("Failed to load image from file: " + path.toStdString(), picture.error());
  }
  co_return picture;
}

// Uses a default fit and keeps only the image of the decoded picture. loadPictureOn has already
// logged a failure, so it is not logged again here.
QCoro::Task<Result<QImage>> loadImageOn(std::shared_ptr<State> state, QString path) {
  auto loading = loadPictureOn(std::move(state), std::move(path), {});
  auto picture = co_await loading;
  if (picture.isError()) co_return Result<QImage>::error(picture.error());
  co_return Result<QImage>::ok(std::move(picture).value().image);
}

QCoro::Task<void> discardImageOn(std::shared_ptr<State> state, QString path) {
  const WorkInFlight::Token working;
  auto work = QtConcurrent::run(&state->workers, [path] { files::discardImage(path); });
  co_await work;
}

QCoro::Task<Result<QString>> importImageOn(std::shared_ptr<State> state, QString source,
                                           QString imagesDirectory) {
  const WorkInFlight::Token working;
  auto work = QtConcurrent::run(&state->workers, [source, imagesDirectory] {
    return files::importImage(source, imagesDirectory);
  });
  auto name = co_await work;
  co_return name;
}

QCoro::Task<Result<std::vector<QString>>> findUnusedImagesOn(std::shared_ptr<State> state,
                                                             QString users, QString images) {
  const WorkInFlight::Token working;
  using R = Result<std::vector<QString>>;
  // Taken before the wait for saves, so it marks the start of the whole clean-up rather than the
  // moment the worker begins to read.
  const qint64 scanStart = QDateTime::currentMSecsSinceEpoch();
  // A picture that only a save still being written names is not unused: the snapshots are read
  // once every save asked for so far has landed, and a save asked for while they are read keeps
  // the pictures it names.
  auto savedMeanwhile = std::make_shared<std::unordered_set<std::string>>();
  // Registered before the wait, so that no save can fall between the flush and the reading of the
  // snapshots. Every way out after this line has to call stopWatching, or later saves would go on
  // filling the set.
  state->scans.push_back(savedMeanwhile);
  // Compares pointers, not contents, so it removes this scan's set and leaves those of other scans
  // alone.
  const auto stopWatching = [&state, &savedMeanwhile] { std::erase(state->scans, savedMeanwhile); };
  auto saving = flushOn(state, kSavesBeforeScan);
  const bool landed = co_await saving;
  if (!landed) {
    stopWatching();
    co_return R::error(makeError(
        "StateError", "Board saves are still being written; no picture is cleaned up this time."));
  }
  auto work = QtConcurrent::run(&state->workers, [users, images, scanStart] {
    return files::findUnusedImages(users, images, scanStart);
  });
  auto unused = co_await work;
  stopWatching();
  if (unused.isError()) co_return unused;
  std::vector<QString> list = std::move(unused).value();
  // The scan answers paths while saves name bare files, so only the last part is compared. If the
  // scan lists a.png and b.png and a save meanwhile named b.png, only a.png is left.
  std::erase_if(list, [&savedMeanwhile](const QString& path) {
    return savedMeanwhile->contains(QFileInfo(path).fileName().toStdString());
  });
  co_return R::ok(std::move(list));
}

QCoro::Task<void> deleteUnusedImagesOn(std::shared_ptr<State> state, std::vector<QString> list,
                                       QString images) {
  const WorkInFlight::Token working;
  // Read first, because the list is moved into the worker task below.
  const std::size_t count = list.size();
  auto work = QtConcurrent::run(&state->workers, [list = std::move(list), images] {
    return files::deleteImages(list, images);
  });
  const files::DeletionReport report = co_await work;
  // The task has no result, so the log is the only place where single failures show up.
  for (const auto& [path, error] : report.sizeFailures) {
    appLogger().error("Failed to get size of file: " + path.toStdString(), error);
  }
  for (const auto& [path, error] : report.deleteFailures) {
    appLogger().error("Failed to delete file: " + path.toStdString(), error);
  }
  appLogger().debug("Deleted " + std::to_string(count) + " unused image files, total size: " +
                    std::to_string(report.totalBytes) + " bytes");
}

}  // namespace

WhiteboardStore::WhiteboardStore() : WhiteboardStore(Options{}) {}

// A failure to create the directory does not stop construction; usersDirectory tries again on each
// call.
WhiteboardStore::WhiteboardStore(Options options)
    : state_(std::make_shared<State>(std::move(options))) {
  // Create the users directory at start when it is missing.
  (void)usersDirectory();
}

// Gives up only the store's own share of the state. Operations still running hold theirs and can
// finish.
WhiteboardStore::~WhiteboardStore() = default;

Result<QString> WhiteboardStore::usersDirectory() const {
  auto users = state_->paths.usersDirectory();
  if (users.isError()) return users;
  // mkpath also succeeds when the directory already exists, so repeated calls do no harm.
  if (!QDir().mkpath(users.value())) {
    return Result<QString>::error(
        makeError("FileSystemException",
                  "Cannot create directory, path = '" + users.value().toStdString() + "'"));
  }
  return users;
}

Result<QString> WhiteboardStore::userDirectory(UserId userId) const {
  return state_->paths.userDirectory(userId);
}

Result<QString> WhiteboardStore::imagesDirectory() const { return state_->paths.imagesDirectory(); }

Result<QString> WhiteboardStore::imagePath(const QString& fileName) const {
  return state_->paths.imagePath(fileName);
}

Result<QString> WhiteboardStore::snapshotPath(Subject subject, UserId userId) const {
  return state_->paths.snapshotPath(subject, userId);
}

QCoro::Task<Result<std::optional<WhiteboardStore::Elements>>> WhiteboardStore::loadSnapshot(
    Subject subject, UserId userId) {
  const auto path = snapshotPath(subject, userId);
  if (path.isError()) {
    // There is no path to name here, so the log line carries an empty one and the error tells the
    // rest.
    logLoadFailure(QString(), path.error());
    return failed<std::optional<Elements>>(path.error());
  }
  return loadSnapshotOn(state_, path.value());
}

QCoro::Task<VoidResult> WhiteboardStore::saveSnapshot(Elements elements, Subject subject,
                                                      UserId userId) {
  const auto path = snapshotPath(subject, userId);
  if (path.isError()) return failedVoid(path.error());
  // QCoro tasks start running when they are called, so the save has its ticket before this
  // returns. Saves are therefore queued in the order of the calls, even if the caller awaits the
  // task later or not at all.
  return saveSnapshotOn(state_, path.value(), std::move(elements));
}

bool WhiteboardStore::hasPendingSaves() const { return state_->firstBusySlot() != nullptr; }

QCoro::Task<bool> WhiteboardStore::flush(std::chrono::milliseconds bound) {
  return flushOn(state_, bound);
}

bool WhiteboardStore::flushBeforeExit(std::chrono::milliseconds bound) {
  // A write ends only when its coroutine resumes on this thread and calls endWrite. Blocking the
  // thread here would keep that from happening, so events have to be processed while waiting.
  return runEventsUntil([this] { return !hasPendingSaves(); }, bound);
}

QCoro::Task<Result<std::optional<QString>>> WhiteboardStore::readSnapshotText(Subject subject,
                                                                              UserId userId) {
  const auto path = snapshotPath(subject, userId);
  if (path.isError()) {
    logLoadFailure(QString(), path.error());
    return failed<std::optional<QString>>(path.error());
  }
  return readSnapshotTextOn(state_, path.value());
}

QCoro::Task<Result<QImage>> WhiteboardStore::loadImage(QString fileName) {
  const auto path = imagePath(fileName);
  if (path.isError()) {
    appLogger().error("Failed to load image from file: " + fileName.toStdString(), path.error());
    return failed<QImage>(path.error());
  }
  return loadImageOn(state_, path.value());
}

QCoro::Task<Result<files::DecodedPicture>> WhiteboardStore::loadPicture(QString fileName,
                                                                        files::PictureFit fit) {
  const auto path = imagePath(fileName);
  if (path.isError()) {
    appLogger().error("Failed to load image from file: " + fileName.toStdString(), path.error());
    return failed<files::DecodedPicture>(path.error());
  }
  return loadPictureOn(state_, path.value(), std::move(fit));
}

QCoro::Task<void> WhiteboardStore::discardImage(QString fileName) {
  const auto path = imagePath(fileName);
  // A refused name completes quietly: there is no file to delete and nothing is logged.
  if (path.isError()) return nothing();
  return discardImageOn(state_, path.value());
}

QCoro::Task<Result<QString>> WhiteboardStore::importImage(QString sourcePath) {
  const auto images = imagesDirectory();
  if (images.isError()) return failed<QString>(images.error());
  return importImageOn(state_, std::move(sourcePath), images.value());
}

QCoro::Task<Result<std::vector<QString>>> WhiteboardStore::findUnusedImages() {
  const auto users = usersDirectory();
  if (users.isError()) return failed<std::vector<QString>>(users.error());
  const auto images = imagesDirectory();
  if (images.isError()) return failed<std::vector<QString>>(images.error());
  return findUnusedImagesOn(state_, users.value(), images.value());
}

QCoro::Task<void> WhiteboardStore::deleteUnusedImages(std::vector<QString> files) {
  const auto images = imagesDirectory();
  // With an empty list no worker task is started and no deletion summary is logged.
  if (files.empty() || images.isError()) return nothing();
  return deleteUnusedImagesOn(state_, std::move(files), images.value());
}

}  // namespace solvane::whiteboard
