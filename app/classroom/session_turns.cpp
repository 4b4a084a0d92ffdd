#include "app/classroom/session_turns.h"

#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

SessionTurns::SessionTurns(ChatSocketService& socket, LessonConnection& connection,
                           VoiceInteractor& voice, SessionBoard& board, SessionNotices& notices,
                           std::chrono::milliseconds answerWait)
    : socket_(socket),
      connection_(connection),
      voice_(voice),
      board_(board),
      notices_(notices),
      answerWaitTime_(answerWait) {
  answerWait_.setSingleShot(true);
  answerWait_.setTimerType(Qt::PreciseTimer);
  answerWait_.setInterval(answerWait);
  QObject::connect(&answerWait_, &QTimer::timeout, &answerWait_, [this] { onAnswerOverdue(); });
  // While the answer plays out what came, its pause is not counted yet.
  QObject::connect(&voice_, &VoiceInteractor::replyPlayed, &answerWait_, [this] {
    if (answersCurrentTurn()) answerGoesOn();
  });
}

void SessionTurns::sendAudioChunk(const QByteArray& pcm, bool first) {
  const ChatConnection* connection = connection_.current();
  if (first) {
    const VoidResult started = socket_.sendAudioStart(connection);
    if (started.isError()) {
      // Audio without its start would reach the teacher as nothing: the turn ends here.
      appLogger().error("Failed to send audio start event: " + started.error()->toString());
      notices_.reportError(started.error(), "audio start");
      voice_.interrupt();
      crash::spawn(voice_.endTalk(), "push-to-talk end after a failed start");
      notices_.emitAction(UIActionType::showRecordingErrorDialog);
      return;
    }
  }
  socket_.sendAudioFrame(connection, pcm);
}

QCoro::Task<void> SessionTurns::onSpeechEnd() {
  auto exporting = lifetime_.guard(board_.pictureForTurn());
  const auto exported = co_await exporting;
  if (!exported) co_return;
  const std::optional<QByteArray>& picture = *exported;
  const ChatConnection* connection = connection_.current();
  socket_.sendAudioEndEvent(connection, picture);
  if (connection && voice_.state() == VoiceInteractorState::responding) {
    answeringTurn_ = voice_.currentTurnId();
    answerBegan_ = false;
    answerWait_.start();
  }
}

void SessionTurns::onVoiceStateChanged(VoiceInteractorState state) {
  if (state != VoiceInteractorState::idle) return;
  answerWait_.stop();
  answeringTurn_.reset();
}

void SessionTurns::onMessage(const Message& message) {
  // An answer that comes with no turn waiting for it (a turn given up on, a turn interrupted)
  // must not play into, or end, the pupil's next turn.
  switch (payloadOf(message)) {
    case MessagePayload::binary:
      if (message.binary().kind() == lessonwire::BINARY_KIND_AUDIO && answersCurrentTurn()) {
        answerBegan_ = true;
        answerGoesOn();
        voice_.feedResponseAudio(binaryData(message));
      }
      break;
    case MessagePayload::event:
      if (message.event().kind() == lessonwire::EVENT_KIND_AUDIO_END && answersCurrentTurn()) {
        answerEnded();
      }
      break;
    case MessagePayload::error:
      if (message.error().code() == lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY) {
        if (answersCurrentTurn()) answerEnded();
        // The picture of that turn never reached the teacher: it goes with the next one.
        board_.pictureLost();
        notices_.emitAction(UIActionType::showRecordingEmptyDialog);
      }
      break;
    case MessagePayload::notSet: break;
  }
}

bool SessionTurns::answersCurrentTurn() const {
  return answeringTurn_ && answeringTurn_ == voice_.currentTurnId() &&
         voice_.state() == VoiceInteractorState::responding;
}

void SessionTurns::answerEnded() {
  answerWait_.stop();
  answeringTurn_.reset();
  crash::spawn(voice_.finishResponse(), "the answer's end");
}

void SessionTurns::answerGoesOn() {
  if (lifetime_.closed()) return;
  answerWait_.start();
}

void SessionTurns::onAnswerOverdue() {
  if (!answersCurrentTurn()) return;
  const std::string wait = std::to_string(answerWaitTime_.count()) + " ms";
  appLogger().warning(answerBegan_ ? "The answer stopped for " + wait + "; the turn ends"
                                   : "No answer to the turn within " + wait + "; the turn ends");
  answeringTurn_.reset();
  // The reply's player stops and the voice returns to idle, which unlocks the board; whatever
  // of this answer still comes is dropped.
  voice_.interrupt();
  notices_.emitAction(UIActionType::showPttInterruptedDialog);
}

void SessionTurns::close() {
  lifetime_.close();
  answerWait_.stop();
}

}  // namespace solvane::app
