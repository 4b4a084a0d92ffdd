#pragma once

#include "app/account/chat_check_result.h"
#include "app/whiteboard/whiteboard_controller.h"
#include "app/whiteboard/whiteboard_store.h"
#include "toolkit/core/lifetime.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace solvane::app {

// The session's side of the board: loading the pupil's saved board for a subject, saving each
// change of the pupil's drawing, switching input with the voice (the board takes input only
// while no turn runs), and the picture that goes with a turn.
class SessionBoard final {
 public:
  // What the board asks of the session.
  struct Context {
    std::function<std::optional<std::int64_t>()> userId;
    std::function<std::optional<LessonSubject>()> subject;
    std::function<bool()> voiceIdle;
  };

  SessionBoard(whiteboard::WhiteboardController& board, whiteboard::WhiteboardStore& store,
               Context context);

  // Starts the store's clean-up of pictures no save names, and saving the pupil's changes.
  void start();
  // Replaces the board with the pupil's save for `subject`; input stays off meanwhile.
  QCoro::Task<void> load(std::optional<LessonSubject> subject, std::optional<std::int64_t> userId);
  // Input on while the voice is idle and no load runs, else off.
  void followVoice();
  // The picture for the turn that is ending: a fresh export when the board changed since the
  // last picture went out, none otherwise.
  QCoro::Task<std::optional<QByteArray>> pictureForTurn();
  // The last picture never reached the teacher: the next turn carries one again.
  void pictureLost();
  // Input off (an open element is finished and saved), then no more saves or loads.
  void close();

 private:
  void onChanged();

  whiteboard::WhiteboardController& board_;
  whiteboard::WhiteboardStore& store_;
  Context context_;
  bool changed_ = false;
  std::optional<QByteArray> lastPicture_;
  // Loads of a saved board in progress: the board's reports meanwhile are not the pupil's.
  int loads_ = 0;
  Lifetime lifetime_;
};

}  // namespace solvane::app
