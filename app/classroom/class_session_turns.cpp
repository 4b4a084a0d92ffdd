// The session's side of the lesson connection and the spoken turns: the pre-check's outcomes,
// the connection's events and states, the voice turn's callbacks and the microphone permission.

#include "app/account/api_failure.h"
#include "app/classroom/class_session_view_model.h"
#include "toolkit/logging/app_logger.h"

#include <QElapsedTimer>

namespace solvane::app {

using logging::appLogger;
using permission_manager::client::Permission;
using permission_manager::client::PermissionStatus;

namespace {

const QString kConnectFailed = QStringLiteral("连接失败");
const QString kNoSchedule = QStringLiteral("无可用课程计划");
const QString kReconnecting = QStringLiteral("~~正在重连...");
const QString kConnecting = QStringLiteral("~~正在连接...");
const QString kConnected = QStringLiteral("连接成功");
const QString kConnectionClosed = QStringLiteral("连接已关闭");
const QString kConnectionLost = QStringLiteral("连接中断");
const QString kMicrophoneExplanation =
    QStringLiteral("麦克风权限使用说明：\n用于和 AI 进行语音交流");
const QString kMessageKey = QStringLiteral("message");

// Puts the text under the one key "message", so each dialog opened from this code with a text
// finds it in the same place.
UIAction::Payload messagePayload(const QString& message) { return {{kMessageKey, message}}; }

}  // namespace

// --- The pre-check -------------------------------------------------------------------------------

QCoro::Task<std::optional<ChatCheckResult>> ClassSessionViewModel::chatCheck(
    bool showFailureStatus) {
  // Taken before the first suspension, so that the code after the co_await can tell whether the
  // session has ended before it touches a member.
  const Guard life = guard();
  QElapsedTimer roundTrip;
  roundTrip.start();
  auto checking = api_.getChatCheck();
  const Result<ChatCheckResult> answer = co_await checking;
  // Whole microseconds, the rest dropped: 1,234,567 ns become 1,234 µs. The time is read directly
  // after the answer, so that logging and error handling do not lengthen the round trip.
  const std::chrono::microseconds rtt(roundTrip.nsecsElapsed() / 1000);
  if (gone(life)) co_return std::nullopt;
  appLogger().debug(ServerClock::roundTripLogText(rtt));

  if (answer.isOk()) {
    // The server's time is already old by the travel time when it arrives, so the clock gets the
    // measured round trip with it. A failed check leaves the clock as it was.
    clock_.updateFromRoundTrip(answer.value().serverTime, rtt);
    appLogger().debug(clock_.updateLogText());
    co_return answer.value();
  }

  // The flag silences this status line only. The dialogs, the missing-schedule status and the
  // sign-out below happen for a quiet check too.
  if (showFailureStatus) showTransientStatus(kConnectFailed, true);
  // A failure that is not an ApiFailure has no status code to decide by, so its own text goes to
  // the dialog and the check ends there.
  const auto failure = answer.errorAs<ApiFailure>();
  if (!failure) {
    emitAction(UIActionType::showChatCheckErrorDialog,
               messagePayload(QString::fromStdString(answer.error()->toString())));
    co_return std::nullopt;
  }
  const auto& detail = failure->detail();
  appLogger().error("ChatCheck failed: statusCode=" + std::to_string(failure->status()) +
                    ", detail=" + (detail ? detail->toString() : std::string("null")));
  // A 400 is split by its detail code: NO_SCHEDULE has its own status and dialog, while another
  // code, or no detail at all, gives the general error dialog. 401 and 403 sign the user out
  // without a dialog. The rest, such as 500, show the failure's user message.
  switch (failure->status()) {
    case 400:
      if (detail && detail->code == QStringLiteral("NO_SCHEDULE")) {
        showTransientStatus(kNoSchedule, true);
        emitAction(UIActionType::showChatNoScheduleDialog);
      } else {
        emitAction(UIActionType::showChatCheckErrorDialog,
                   messagePayload(detail ? QString::fromStdString(detail->toString())
                                         : QStringLiteral("Status code: 400")));
      }
      break;
    case 401:
    case 403: logout(LogoutReason::kickedByOtherClient); break;
    default:
      emitAction(UIActionType::showChatCheckErrorDialog, messagePayload(failure->userMessage()));
  }
  // Each failure has been reported by now, so a caller need only stop when it gets no value.
  co_return std::nullopt;
}

// --- The lesson connection -----------------------------------------------------------------------

QCoro::Task<void> ClassSessionViewModel::openChat(QString connectionToken,
                                                  std::optional<std::int64_t> scheduleId) {
  const Guard life = guard();
  // Never two live sockets: the previous connection and its events go first.
  closeConnection();
  auto connecting = socket_.connect(std::move(connectionToken), scheduleId);
  ChatConnection connection = co_await connecting;
  // The session ended while the connection was being made. Nobody else holds this connection, and
  // the socket service would keep it open and reconnect it, so it is closed here.
  if (gone(life)) {
    connection.sink->close();
    co_return;
  }
  // Closed a second time because another openChat may have stored its connection during the wait.
  // With two overlapping calls, the one that resumes last closes the other's connection and keeps
  // its own.
  closeConnection();
  connection_ = connection;
  subscribedEvents_ = connection.events;
  // The subscription can outlive the session, so the guard is captured and tested again for each
  // event.
  connection.events->listen([this, life](const ChatEvent& event) {
    if (!gone(life)) onChatEvent(event);
  });
}

// Ends the turn before the sink closes, then drops the connection, after which currentConnection()
// gives null and the socket service's send methods do nothing. The event subscription stays;
// closeConnection() is what cancels it.
void ClassSessionViewModel::forgetConnection() {
  voice_->abandonTurn();
  if (connection_) {
    connection_->sink->close();
    connection_.reset();
  }
}

// Also cancels the subscription, so that late events of the old connection are not taken for those
// of the next one. With nothing open both steps are skipped, which lets openChat call it
// unconditionally.
void ClassSessionViewModel::closeConnection() {
  forgetConnection();
  if (subscribedEvents_) {
    subscribedEvents_->cancel();
    subscribedEvents_.reset();
  }
}

// The pointer leads into connection_ and is valid only until that is reset or replaced. Fetch it
// again after a co_await instead of keeping it.
const ChatConnection* ClassSessionViewModel::currentConnection() const {
  return connection_ ? &*connection_ : nullptr;
}

void ClassSessionViewModel::onChatEvent(const ChatEvent& event) {
  if (event.isConnectionState()) {
    onConnectionStateChanged(event.stateValue());
    return;
  }
  const Message& message = event.messageValue();
  // An answer that comes with no turn waiting for it (a turn given up on, a turn interrupted)
  // must not play into, or end, the pupil's next turn.
  switch (payloadOf(message)) {
    case MessagePayload::binary:
      if (message.binary().kind() == lessonwire::BINARY_KIND_AUDIO && answersCurrentTurn()) {
        // The first audio of an answer ends the wait for it. answeringTurn_ stays set, so the
        // frames that follow still pass answersCurrentTurn() and are played.
        answerWait_.stop();
        voice_->feedResponseAudio(binaryData(message));
      }
      break;
    case MessagePayload::event:
      if (message.event().kind() == lessonwire::EVENT_KIND_AUDIO_END && answersCurrentTurn()) {
        answerWait_.stop();
        // Cleared at the end of the answer, so that audio arriving after this event no longer
        // counts as part of a turn.
        answeringTurn_.reset();
        voice_->finishResponse();
      }
      break;
    case MessagePayload::error:
      // This is the only error code acted on here. Its dialog appears even when no turn is
      // waiting; only the ending of the turn depends on answersCurrentTurn().
      if (message.error().code() == lessonwire::ERROR_CODE_AUDIO_INPUT_EMPTY) {
        if (answersCurrentTurn()) {
          answerWait_.stop();
          answeringTurn_.reset();
          voice_->finishResponse();
        }
        // The picture of that turn never reached the teacher: it goes with the next one.
        if (lastBoardImage_) boardChanged_ = true;
        emitAction(UIActionType::showRecordingEmptyDialog);
      }
      break;
    case MessagePayload::notSet: break;
  }
}

// True only while the turn whose end was sent is still the voice's current one and is waiting for
// or playing its reply. If turn 7 was sent and the pupil has since begun turn 8, the ids differ
// and the late answer to 7 is dropped.
bool ClassSessionViewModel::answersCurrentTurn() const {
  return answeringTurn_ && answeringTurn_ == voice_->currentTurnId() &&
         voice_->state() == VoiceInteractorState::responding;
}

// When the wait runs out for a turn that has already ended or been replaced, nothing happens, so a
// newer turn is not interrupted.
void ClassSessionViewModel::onAnswerOverdue() {
  if (!answersCurrentTurn()) return;
  appLogger().warning("No answer to the turn within " +
                      std::to_string(options_.answerWait.count()) + " ms; the turn ends");
  answeringTurn_.reset();
  // The reply's player stops and the voice returns to idle, which unlocks the board; whatever
  // of this answer still comes is dropped.
  voice_->interrupt();
  emitAction(UIActionType::showPttInterruptedDialog);
}

void ClassSessionViewModel::onConnectionStateChanged(const ChatEvent::ConnectionState& change) {
  appLogger().debug(
      "Chat connection state changed: " + chatConnectionStateText(change.state) + ", code: " +
      (change.closeCode ? std::to_string(*change.closeCode) : std::string("null")) + ", reason: " +
      (change.closeReason ? change.closeReason->toStdString() : std::string("null")));
  // Stored before any case returns, because requireConnected() decides by this value and not by
  // connection_, which is still held during a reconnection.
  lastConnectionState_ = change.state;
  switch (change.state) {
    case ChatConnectionState::connecting: showTransientStatus(kConnecting, true); return;
    case ChatConnectionState::reconnecting:
      showTransientStatus(kReconnecting, true);
      // A turn under way is ended and the pupil told. An idle voice has nothing to lose, so the
      // status line is enough.
      if (voice_->state() != VoiceInteractorState::idle) {
        voice_->interrupt();
        emitAction(UIActionType::showPttInterruptedDialog);
      }
      return;
    case ChatConnectionState::connected:
      setConnected(true);
      showTransientStatus(kConnected);
      return;
    // Treated like a 401 or 403 of the pre-check: the turn ends and the user is signed out, with
    // no dialog from here.
    case ChatConnectionState::unauthorizedError:
      voice_->interrupt();
      logout(LogoutReason::kickedByOtherClient);
      return;
    case ChatConnectionState::unrecoverableError:
      voice_->interrupt();
      showTransientStatus(kConnectionLost, true);
      emitAction(UIActionType::showConnectionClosedDialog);
      return;
    // The only state that goes on to the code below the switch, where the close code decides what
    // follows.
    case ChatConnectionState::closed: break;
  }

  voice_->interrupt();
  // A close without a code ends the turn and nothing more: no status, no dialog, no new
  // connection.
  if (!change.closeCode) return;
  showTransientStatus(kConnectionClosed, true);
  // 3000 and 3003 sign the user out, 4001 finishes the lesson, and 4002 and 4003 run the whole
  // connect flow again, pre-check included. For another code, such as 1006, the status just set is
  // replaced by the connection-lost one and a dialog opens.
  switch (*change.closeCode) {
    case 3000:
    case 3003: logout(LogoutReason::kickedByOtherClient); return;
    case 4001: finishLesson(); return;
    case 4002:
    case 4003: connectLesson(); return;
    default:
      showTransientStatus(kConnectionLost, true);
      emitAction(UIActionType::showConnectionClosedDialog);
  }
}

// --- The voice turn ------------------------------------------------------------------------------

bool ClassSessionViewModel::requireConnected() {
  // The refusal is shown to the pupil here, so the caller only has to stop on false.
  if (lastConnectionState_ == ChatConnectionState::connected) return true;
  emitAction(UIActionType::showNotConnectedDialog);
  return false;
}

void ClassSessionViewModel::sendAudioChunk(const QByteArray& pcm, bool first) {
  // Looked up for each chunk, since the connection can be dropped or replaced between two of them.
  // Without one, the frame is not sent.
  const ChatConnection* connection = currentConnection();
  if (first) {
    const VoidResult started = socket_.sendAudioStart(connection);
    if (started.isError()) {
      // Audio without its start would reach the teacher as nothing: the turn ends here.
      appLogger().error("Failed to send audio start event: " + started.error()->toString());
      reportError(started.error(), "audio start");
      voice_->interrupt();
      voice_->endTalk();
      emitAction(UIActionType::showRecordingErrorDialog);
      return;
    }
  }
  socket_.sendAudioFrame(connection, pcm);
}

QCoro::Task<void> ClassSessionViewModel::onSpeechEnd() {
  const Guard life = guard();
  // The picture goes along only if the board changed since it was last exported and has something
  // on it. Otherwise the stored image is cleared, so that an empty-audio error does not mark the
  // board as changed for a turn that carried no picture.
  if (!boardChanged_ || board_->isEmpty()) {
    lastBoardImage_.reset();
  } else {
    auto exporting = board_->exportPng();
    // Kept in a local until the session is known to be alive, because the export may finish after
    // it has ended.
    std::optional<QByteArray> png = co_await exporting;
    if (gone(life)) co_return;
    lastBoardImage_ = std::move(png);
    boardChanged_ = false;
    appLogger().debug(
        "Whiteboard image data size: " +
        (lastBoardImage_ ? std::to_string(lastBoardImage_->size()) : std::string("null")));
  }
  // Fetched after the export, during which the connection may have been closed or replaced.
  const ChatConnection* connection = currentConnection();
  socket_.sendAudioEndEvent(connection, lastBoardImage_);
  // The wait starts only if there was a connection to send on and the voice still expects a reply.
  // A turn interrupted during the export therefore gets no overdue dialog later.
  if (connection && voice_->state() == VoiceInteractorState::responding) {
    answeringTurn_ = voice_->currentTurnId();
    answerWait_.start();
  }
}

// --- Microphone permission -----------------------------------------------------------------------

QCoro::Task<bool> ClassSessionViewModel::ensureMicrophonePermission(Permission permission) {
  const Guard life = guard();
  // A request for another permission is refused without a dialog.
  if (permission != Permission::microphone) co_return false;
  auto checking = permissions_.checkPermissionStatus(Permission::microphone);
  const Result<PermissionStatus> status = co_await checking;
  if (gone(life)) co_return false;
  if (status.isError()) {
    // A check that fails cannot allow recording: it counts as refused and says so.
    appLogger().error("Failed to check microphone permission: " + status.error()->toString());
    emitAction(UIActionType::showPermissionErrorDialog);
    co_return false;
  }
  appLogger().debug("Microphone permission status: " +
                    permission_manager::client::toString(status.value()));
  switch (status.value()) {
    case PermissionStatus::granted:
    case PermissionStatus::limited:
    case PermissionStatus::provisional: co_return true;
    case PermissionStatus::restricted:
      emitAction(UIActionType::showPermissionRestrictedDialog);
      co_return false;
    case PermissionStatus::denied:
    // The request is started but not waited for, so this attempt to talk is refused whatever the
    // user answers. Once the permission is granted, the check of the next attempt returns true.
    case PermissionStatus::permanentlyDenied: requestMicrophonePermission(); co_return false;
  }
  co_return false;
}

QCoro::Task<void> ClassSessionViewModel::requestMicrophonePermission() {
  const Guard life = guard();
  // The explanation stands for as long as the request is open. It is removed before the result is
  // looked at, so it also goes away when the request fails.
  setPermissionExplanation(kMicrophoneExplanation);
  auto requesting = requestMicrophoneStatus();
  const Result<PermissionStatus> status = co_await requesting;
  if (gone(life)) co_return;
  setPermissionExplanation(std::nullopt);
  if (status.isError()) {
    appLogger().error("Failed to request microphone permission: " + status.error()->toString());
    emitAction(UIActionType::showPermissionErrorDialog);
    co_return;
  }
  switch (status.value()) {
    case PermissionStatus::denied:
    case PermissionStatus::permanentlyDenied:
      emitAction(UIActionType::showPermissionDeniedDialog);
      break;
    case PermissionStatus::restricted:
      emitAction(UIActionType::showPermissionRestrictedDialog);
      break;
    // A grant shows nothing: the talk that led here has already been refused, and the pupil starts
    // another.
    case PermissionStatus::granted:
    case PermissionStatus::limited:
    case PermissionStatus::provisional: break;
  }
}

QCoro::Task<Result<PermissionStatus>> ClassSessionViewModel::requestMicrophoneStatus() {
  auto requesting = permissions_.requestPermissions({Permission::microphone});
  const auto statuses = co_await requesting;
  if (statuses.isError()) co_return Result<PermissionStatus>::error(statuses.error());
  for (const auto& [permission, status] : statuses.value()) {
    if (permission == Permission::microphone) co_return Result<PermissionStatus>::ok(status);
  }
  // An answer without an entry for the microphone counts as a refusal, so
  // requestMicrophonePermission() shows the denied dialog.
  co_return Result<PermissionStatus>::ok(PermissionStatus::permanentlyDenied);
}

void ClassSessionViewModel::openAppSettings() {
  // The client is a parameter and not a capture. Parameters live in the coroutine's frame, whereas
  // captures live in the lambda object, which is destroyed at the end of this statement while the
  // coroutine may still be suspended.
  [](permission_manager::client::PermissionManagerClient& permissions) -> QCoro::Task<void> {
    auto opening = permissions.openAppSettings(std::nullopt);
    const Result<bool> opened = co_await opening;
    if (opened.isError()) {
      appLogger().error("Failed to open the app settings: " + opened.error()->toString());
    }
  }(permissions_);
}

}  // namespace solvane::app
