/*
 * Connects the whiteboard to its store for one session: it loads a subject's saved board, saves
 * the board on each change, and hands out a PNG for a turn when the board has changed. start
 * installs the change callback, so changes go unnoticed before it runs. loads_ silences that
 * callback and followVoice while a load is under way, and changed_ tells pictureForTurn whether
 * there is anything new to send. close ends the lifetime that the waiting coroutines check.
 */
#include "app/classroom/session_board.h"

#include "app/classroom/board_subject.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

// Runs detached from the change that caused it, so the elements, subject and user id are taken by
// value: a later change of subject cannot redirect this save. The store is held by reference and
// must outlive it.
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
  // The session may have ended during the search; nothing is deleted then.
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
  // A count and not a flag, because loads can overlap: when the first of two finishes it drops
  // from 2 to 1, and the board's reports are still ignored.
  ++loads_;
  board_.setEnabled(false);
  auto loading = lifetime_.guard(store_.loadSnapshot(boardSubjectOf(subject), userId));
  const auto answered = co_await loading;
  if (!answered) co_return;
  const auto& loaded = *answered;
  if (loaded.isError()) {
    appLogger().error("Failed to load whiteboard save: " + loaded.error()->toString());
  } else if (!loaded.value() || loaded.value()->empty()) {
    board_.clear();
    changed_ = false;
  } else {
    auto restoring = lifetime_.guard(board_.restore(*loaded.value()));
    const bool restored = co_await restoring;
    if (!restored) co_return;
    // A restored board counts as changed, so the next turn gets its picture even if nothing new is
    // drawn.
    changed_ = true;
  }
  // The board is still disabled at this point; followVoice can switch it on again once the count
  // is back to 0.
  --loads_;
}

void SessionBoard::onChanged() {
  // A load replaces the board: what the board reports meanwhile is not the pupil's drawing and
  // must never be written over the saved board of this or another subject.
  if (loads_ > 0) return;
  changed_ = true;
  // Without a user id nothing is saved, yet changed_ is already set, so the drawing still reaches
  // the next turn.
  if (const auto id = context_.userId()) {
    crash::spawn(saveBoard(store_, board_.savedElements(), boardSubjectOf(context_.subject()), id),
                 "board save");
  }
}

void SessionBoard::followVoice() {
  if (lifetime_.closed() || loads_ > 0) return;
  board_.setEnabled(context_.voiceIdle());
}

QCoro::Task<std::optional<QByteArray>> SessionBoard::pictureForTurn() {
  if (!changed_ || board_.isEmpty()) {
    // Forgetting the old picture keeps pictureLost from marking the board changed for a turn that
    // carried none.
    lastPicture_.reset();
    co_return std::nullopt;
  }
  auto exporting = lifetime_.guard(board_.exportPng());
  auto exported = co_await exporting;
  if (!exported) co_return std::nullopt;
  std::optional<QByteArray> png = std::move(*exported);
  lastPicture_ = std::move(png);
  changed_ = false;
  appLogger().debug("Whiteboard image data size: " +
                    (lastPicture_ ? std::to_string(lastPicture_->size()) : std::string("null")));
  co_return lastPicture_;
}

void SessionBoard::pictureLost() {
  // Setting changed_ again makes the next pictureForTurn export the board anew, provided it is not
  // empty.
  if (lastPicture_) changed_ = true;
}

void SessionBoard::close() {
  // A second close returns here, so closing twice is harmless.
  if (lifetime_.closed()) return;
  // Switching input off finishes an open element; it is saved before the callback goes.
  board_.setEnabled(false);
  board_.setChangeCallback({});
  lifetime_.close();
}

}  // namespace solvane::app
