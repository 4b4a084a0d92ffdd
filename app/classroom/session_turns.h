#pragma once

#include "app/classroom/chat_socket_service.h"
#include "app/classroom/lesson_connection.h"
#include "app/classroom/lesson_messages.h"
#include "app/classroom/session_board.h"
#include "app/classroom/session_notices.h"
#include "app/classroom/voice_interactor.h"
#include "toolkit/core/lifetime.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

namespace solvane::app {

// The pupil's spoken turns on the lesson connection: the turn's audio going out (its start
// first), its end with the board's picture, and the teacher's answer coming back, which belongs
// only to the turn that is waiting for it. The answer must begin within the answer wait and may
// pause no longer than that until its end, counted from its last frame or from the last of it
// played, whichever is later: an answer that stops short ends the turn as one that never came.
class SessionTurns final {
 public:
  SessionTurns(ChatSocketService& socket, LessonConnection& connection, VoiceInteractor& voice,
               SessionBoard& board, SessionNotices& notices, std::chrono::milliseconds answerWait);

  // The voice's callbacks.
  void sendAudioChunk(const QByteArray& pcm, bool first);
  QCoro::Task<void> onSpeechEnd();
  void onVoiceStateChanged(VoiceInteractorState state);
  // A message of the lesson connection.
  void onMessage(const Message& message);
  // No turn waits for an answer any more.
  void close();

 private:
  // Whether the service's answer frames belong to the turn now waiting for them.
  bool answersCurrentTurn() const;
  void answerEnded();
  // The answer of the waiting turn is still coming or still playing: the wait starts again.
  void answerGoesOn();
  void onAnswerOverdue();

  ChatSocketService& socket_;
  LessonConnection& connection_;
  VoiceInteractor& voice_;
  SessionBoard& board_;
  SessionNotices& notices_;
  std::chrono::milliseconds answerWaitTime_;
  // The turn whose end went out and whose answer has not ended yet; its first sign, and each
  // next one, must come within the answer wait, else the turn ends as a failed answer.
  std::optional<std::uint64_t> answeringTurn_;
  // Whether a frame of the waiting turn's answer has come.
  bool answerBegan_ = false;
  QTimer answerWait_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
