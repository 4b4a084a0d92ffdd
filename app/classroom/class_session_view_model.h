#pragma once

#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/auth_types.h"
#include "app/account/auth_user.h"
#include "app/account/chat_check_result.h"
#include "app/account/preferences.h"
#include "app/account/preferences_repository.h"
#include "app/classroom/chat_connection.h"
#include "app/classroom/chat_socket_service.h"
#include "app/classroom/server_clock.h"
#include "app/classroom/ui_action.h"
#include "app/classroom/voice_interactor.h"
#include "app/whiteboard/whiteboard_controller.h"
#include "app/whiteboard/whiteboard_store.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/permission_manager/client/permission_manager_client.h"
#include "toolkit/core/event_stream.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace solvane::crash {
class CrashReporter;
}

namespace solvane::app {

// What the classroom screen shows before anything else: who is signed in, and whether start-up
// is still deciding that.
struct ClassroomUiState {
  std::optional<AuthUser> user;
  bool initializing = true;

  // A copy that has finished initializing, with `newUser` when given.
  ClassroomUiState copyWith(std::optional<AuthUser> newUser = std::nullopt) const;
  friend bool operator==(const ClassroomUiState&, const ClassroomUiState&) = default;
};

// The services the session works with; each must outlive the view model.
struct ClassSessionServices {
  AuthRepository& auth;
  ApiClient& api;
  ChatSocketService& socket;
  PreferencesRepository& preferences;
  whiteboard::WhiteboardStore& boardStore;
  audio_kit::client::AudioKitClient& audio;
  permission_manager::client::PermissionManagerClient& permissions;
  crash::CrashReporter* crashReporter = nullptr;
};

// Settings of a classroom session that tests replace.
struct ClassSessionOptions {
  // The local wall clock.
  ServerClock::LocalClock localClock = &QDateTime::currentDateTime;
  // How long a logout waits for the board's pending saves.
  std::chrono::milliseconds boardSaveWait{3000};
  // How long a turn waits for the first sign of the teacher's answer after its end went out.
  std::chrono::milliseconds answerWait{30000};
};

// The classroom screen's view model and the controller of the lesson: start-up (session
// restore, preferences, board, audio session), the pre-check and the server clock, the
// countdown to the lesson, the lesson connection and its events, the pupil's spoken turns with
// the board's picture, and the dialogs the screen shows, as one-shot `UIAction`s.
//
// The screen binds to the getters and their change signals, subscribes to `uiActions()`, drives
// `board()` and `voice()`, and calls `dispose()` when it goes away. Everything runs on the UI
// thread. A flow still awaiting when the view model is disposed or destroyed touches nothing of
// it afterwards.
class ClassSessionViewModel final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ClassSessionViewModel)

 public:
  using Options = ClassSessionOptions;

  static constexpr std::chrono::milliseconds kStatusClearDelay{1500};
  static constexpr std::chrono::milliseconds kLessonTick{500};
  static constexpr std::chrono::seconds kRecheckInterval{10};
  static inline const QColor kDefaultBoardColour{250, 249, 222};

  // `board` is the board this session owns; it is driven through its interface only.
  ClassSessionViewModel(ClassSessionServices services,
                        std::unique_ptr<whiteboard::WhiteboardController> board,
                        Options options = {}, QObject* parent = nullptr);
  ~ClassSessionViewModel() override;

  // --- Observable state ---------------------------------------------------------------------
  const ClassroomUiState& uiState() const { return uiState_; }
  // While a microphone request runs: why the app asks.
  const std::optional<QString>& permissionExplanation() const { return permissionExplanation_; }
  const std::optional<Preferences>& preferences() const { return preferences_; }
  // True once the lesson connection first reported connected; false again when the lesson ends.
  bool connected() const { return connected_; }
  // The caption; a text that begins with "~~" marks an operation in progress.
  const std::optional<QString>& statusText() const { return statusText_; }
  const std::optional<LessonSubject>& subject() const { return subject_; }
  const std::optional<std::chrono::milliseconds>& remainingLessonTime() const {
    return remainingLessonTime_;
  }
  // One-shot events for the screen; nothing is published after dispose.
  EventStream<UIAction>& uiActions() { return uiActions_; }

  whiteboard::WhiteboardController& board() { return *board_; }
  VoiceInteractor& voice() { return *voice_; }
  const ServerClock& clock() const { return clock_; }
  bool isDisposed() const { return disposed_; }

  // --- Start-up and the lesson --------------------------------------------------------------
  QCoro::Task<void> initialize();
  // After a restored session (silent) or a login from the login page.
  QCoro::Task<void> onAuthenticated(bool silent);
  QCoro::Task<void> applyPreferences();
  QCoro::Task<void> configureAudioSession();
  // The connect flow: pre-check, then the countdown or the lesson. Also the dialogs' reconnect.
  QCoro::Task<void> connectLesson();
  // The pre-check: updates the clock on success; reports a failure and answers none.
  QCoro::Task<std::optional<ChatCheckResult>> chatCheck(bool showFailureStatus = true);
  void startCountdown();
  QCoro::Task<void> startScheduledLesson(QString connectionToken, QDateTime lessonEnd,
                                         std::int64_t scheduleId);
  QCoro::Task<void> openChat(QString connectionToken, std::optional<std::int64_t> scheduleId);
  // Ends the lesson once: ends the turn under way, closes the connection and tells the pupil.
  void finishLesson();
  void showTransientStatus(std::optional<QString> text, bool keep = false);
  // Waits (bounded) for the board's pending saves, then signs out.
  QCoro::Task<void> logout(LogoutReason reason);
  QColor userColour() const;

  // --- Microphone permission ----------------------------------------------------------------
  QCoro::Task<bool> ensureMicrophonePermission(permission_manager::client::Permission permission);
  QCoro::Task<void> requestMicrophonePermission();
  QCoro::Task<Result<permission_manager::client::PermissionStatus>> requestMicrophoneStatus();
  // The permission-denied dialog's settings button; not awaited.
  void openAppSettings();

  // Stops the lesson, the voice and the timers; the board's last element is saved.
  void dispose();

 signals:
  void uiStateChanged();
  void permissionExplanationChanged();
  void preferencesChanged();
  void connectedChanged();
  void statusTextChanged();
  void subjectChanged();
  void remainingLessonTimeChanged();

 private:
  // Expires with the view model and reports its disposal, for flows that outlive an await.
  struct Life {
    bool disposed = false;
  };
  using Guard = std::weak_ptr<const Life>;
  Guard guard() const { return life_; }
  static bool gone(const Guard& guard);

  // Observable setters; each writes nothing once disposed.
  void setUiState(ClassroomUiState state);
  void setPermissionExplanation(std::optional<QString> text);
  void setConnected(bool connected);
  void setSubject(std::optional<LessonSubject> subject);
  void setRemainingLessonTime(std::optional<std::chrono::milliseconds> remaining);

  void emitAction(UIActionType type, std::optional<UIAction::Payload> payload = std::nullopt);
  void reportError(const AppErrorPtr& error, const char* context);
  std::optional<std::int64_t> userId() const;

  // Board.
  QCoro::Task<void> loadWhiteboardSave(std::optional<LessonSubject> subject,
                                       std::optional<std::int64_t> userId);
  void onWhiteboardChanged();
  void followVoiceWithBoardInput();
  // Steps shared by the connect flow and the quiet re-check: the board of a changed subject,
  // the subject and the board's features.
  QCoro::Task<void> applyCheckResult(ChatCheckResult result);

  // Timers.
  void onCountdownTick();
  QCoro::Task<void> runQuietCheck();
  void onClassEndTick();

  // The lesson connection. Forgetting it ends the voice turn under way: nothing would carry its
  // audio or bring its answer any more.
  void forgetConnection();
  void closeConnection();
  // The pre-check answered a lesson whose end has already passed: no connection is opened.
  void showLessonOver(const ChatCheckResult& result);
  const ChatConnection* currentConnection() const;
  void onChatEvent(const ChatEvent& event);
  void onConnectionStateChanged(const ChatEvent::ConnectionState& change);

  // The voice turn's callbacks.
  bool requireConnected();
  void sendAudioChunk(const QByteArray& pcm, bool first);
  QCoro::Task<void> onSpeechEnd();
  void onVoiceStateChanged(VoiceInteractorState state);
  // Whether the service's answer frames belong to the turn now waiting for them.
  bool answersCurrentTurn() const;
  void onAnswerOverdue();

  AuthRepository& auth_;
  ApiClient& api_;
  ChatSocketService& socket_;
  PreferencesRepository& preferencesRepository_;
  whiteboard::WhiteboardStore& boardStore_;
  audio_kit::client::AudioKitClient& audio_;
  permission_manager::client::PermissionManagerClient& permissions_;
  crash::CrashReporter* crashReporter_;
  Options options_;

  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  ClassroomUiState uiState_;
  std::optional<QString> permissionExplanation_;
  std::optional<Preferences> preferences_;
  bool connected_ = false;
  std::optional<QString> statusText_;
  std::optional<LessonSubject> subject_;
  std::optional<std::chrono::milliseconds> remainingLessonTime_;
  EventStream<UIAction> uiActions_;
  bool actionsClosed_ = false;

  std::unique_ptr<whiteboard::WhiteboardController> board_;
  std::unique_ptr<VoiceInteractor> voice_;
  ServerClock clock_;

  std::optional<ChatConnection> connection_;
  std::shared_ptr<ChatEventStream> subscribedEvents_;
  ChatConnectionState lastConnectionState_ = ChatConnectionState::closed;

  QTimer statusClear_;
  QTimer countdown_;
  std::optional<QDateTime> lastCheckStarted_;
  std::optional<QDateTime> countdownLessonStart_;
  QTimer classEnd_;
  QDateTime lessonEnd_;
  bool lessonFinished_ = false;

  bool disposed_ = false;
  bool boardChanged_ = false;
  std::optional<QByteArray> lastBoardImage_;
  // The turn whose end went out and whose answer has not ended yet; its first sign must come
  // within `answerWait`, else the turn ends as a failed answer.
  std::optional<std::uint64_t> answeringTurn_;
  QTimer answerWait_;
  // Loads of a saved board in progress: the board's reports meanwhile are not the pupil's.
  int boardLoads_ = 0;

  EventStream<AuthRepositoryEvent>::Subscription accountEvents_;
  EventStream<audio_kit::client::AudioInterruptionEvent>::Subscription interruptionEvents_;
  EventStream<audio_kit::client::AudioDeviceChangeEvent>::Subscription deviceChangeEvents_;
  std::optional<Notifier::ListenerId> preferencesListener_;
  QMetaObject::Connection voiceStateConnection_;
};

}  // namespace solvane::app
