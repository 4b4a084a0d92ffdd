#include "app/classroom/session_board.h"

#include "app/classroom/board_subject.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

QCoro::Task<void> saveBoard(whiteboard::WhiteboardStore& store,
                            whiteboard::WhiteboardController::Elements elements,
                            std::optional<whiteboard::SnapshotSubject> subject,
                            std::optional<std::int64_t> userId) {
  auto saving = store.saveSnapshot(std::move(elements), subject, userId);
  const VoidResult saved = co_await saving;
  if (saved.isError()) appLogger().error("Failed to save whiteboard: " + saved.error()->toString());
}

// The store's start-up clean-up: pictures that no saved board names any more. The store
// outlives the session, so the clean-up goes on while the session's board exists.
QCoro::Task<void> cleanUpUnusedImages(whiteboard::WhiteboardStore& store, Lifetime::Watch alive) {
  auto finding = store.findUnusedImages();
  auto unused = co_await finding;
  if (alive.ended()) co_return;
  if (unused.isError()) {
    appLogger().error("Failed to find unused images: " + unused.error()->toString());
    co_return;
  }
  auto deleting = store.deleteUnusedImages(std::move(unused).value());
  co_await deleting;
}

}  // namespace

SessionBoard::SessionBoard(whiteboard::WhiteboardController& board,
                           whiteboard::WhiteboardStore& store, Context context)
    : board_(board), store_(store), context_(std::move(context)) {}

void SessionBoard::start() {
  const auto users = store_.usersDirectory();
  appLogger().debug("Users directory: " +
                    (users.isOk() ? users.value().toStdString() : users.error()->toString()));
  crash::spawn(cleanUpUnusedImages(store_, lifetime_.watch()), "unused board pictures");
  board_.setChangeCallback([this] { onChanged(); });
}

QCoro::Task<void> SessionBoard::load(std::optional<LessonSubject> subject,
                                     std::optional<std::int64_t> userId) {
  const Lifetime::Watch alive = lifetime_.watch();
  ++loads_;
  board_.setEnabled(false);
  auto loading = store_.loadSnapshot(boardSubjectOf(subject), userId);
  const auto loaded = co_await loading;
  if (alive.ended() || closed_) co_return;
  if (loaded.isError()) {
    appLogger().error("Failed to load whiteboard save: " + loaded.error()->toString());
  } else if (!loaded.value() || loaded.value()->empty()) {
    board_.clear();
    changed_ = false;
  } else {
    auto restoring = board_.restore(*loaded.value());
    co_await restoring;
    if (alive.ended() || closed_) co_return;
    changed_ = true;
  }
  --loads_;
}

void SessionBoard::onChanged() {
  // A load replaces the board: what the board reports meanwhile is not the pupil's drawing and
  // must never be written over the saved board of this or another subject.
  if (loads_ > 0) return;
  changed_ = true;
  if (const auto id = context_.userId()) {
    crash::spawn(saveBoard(store_, board_.savedElements(), boardSubjectOf(context_.subject()), id),
                 "board save");
  }
}

void SessionBoard::followVoice() {
  if (closed_ || loads_ > 0) return;
  board_.setEnabled(context_.voiceIdle());
}

QCoro::Task<std::optional<QByteArray>> SessionBoard::pictureForTurn() {
  const Lifetime::Watch alive = lifetime_.watch();
  if (!changed_ || board_.isEmpty()) {
    lastPicture_.reset();
    co_return std::nullopt;
  }
  auto exporting = board_.exportPng();
  std::optional<QByteArray> png = co_await exporting;
  if (alive.ended() || closed_) co_return std::nullopt;
  lastPicture_ = std::move(png);
  changed_ = false;
  appLogger().debug("Whiteboard image data size: " +
                    (lastPicture_ ? std::to_string(lastPicture_->size()) : std::string("null")));
  co_return lastPicture_;
}

void SessionBoard::pictureLost() {
  if (lastPicture_) changed_ = true;
}

void SessionBoard::close() {
  if (closed_) return;
  // Switching input off finishes an open element; it is saved before the callback goes.
  board_.setEnabled(false);
  board_.setChangeCallback({});
  closed_ = true;
}

}  // namespace solvane::app
