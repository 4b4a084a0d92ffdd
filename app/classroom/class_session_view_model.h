#pragma once

#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/auth_types.h"
#include "app/account/auth_user.h"
#include "app/account/chat_check_result.h"
#include "app/account/preferences.h"
#include "app/account/preferences_repository.h"
#include "app/classroom/chat_socket_service.h"
#include "app/classroom/lesson_clock.h"
#include "app/classroom/lesson_connection.h"
#include "app/classroom/lesson_pre_check.h"
#include "app/classroom/microphone_permission.h"
#include "app/classroom/server_clock.h"
#include "app/classroom/session_board.h"
#include "app/classroom/session_notices.h"
#include "app/classroom/session_settings.h"
#include "app/classroom/session_turns.h"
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
#include <QPointer>
#include <QString>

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
  // How long a turn waits for the first sign of the teacher's answer after its end went out,
  // and, until the answer's end, for each next frame (counted from the last frame, or from the
  // last of the answer played while it still plays).
  std::chrono::milliseconds answerWait{30000};
};

// The classroom screen's view model and the controller of the lesson. It runs the start-up
// (session restore, preferences, board, audio session) and the connect flow (pre-check, then
// the countdown or the lesson), and composes the parts that do the rest: `SessionNotices` (the
// caption and the dialogs, as one-shot `UIAction`s), `MicrophonePermission`, `SessionBoard`
// (loading and saving the pupil's board), `SessionSettings` (preferences and audio session),
// `LessonPreCheck` (and the server clock), `LessonClock` (countdown and time left),
// `LessonConnection` (the connection's reactions) and `SessionTurns` (the spoken turns).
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

  static constexpr std::chrono::milliseconds kStatusClearDelay = SessionNotices::kStatusClearDelay;
  static constexpr std::chrono::milliseconds kLessonTick = LessonClock::kTick;
  static constexpr std::chrono::seconds kRecheckInterval = LessonClock::kRecheckInterval;
  static inline const QColor kDefaultBoardColour{250, 249, 222};

  // `board` is the board this session owns; it is driven through its interface only.
  ClassSessionViewModel(ClassSessionServices services,
                        std::unique_ptr<whiteboard::WhiteboardController> board,
                        Options options = {}, QObject* parent = nullptr);
  ~ClassSessionViewModel() override;

  // --- Observable state ---------------------------------------------------------------------
  const ClassroomUiState& uiState() const { return uiState_; }
  // While a microphone request runs: why the app asks.
  const std::optional<QString>& permissionExplanation() const { return microphone_.explanation(); }
  const std::optional<Preferences>& preferences() const { return settings_.preferences(); }
  // True once the lesson connection first reported connected; false again when the lesson ends.
  bool connected() const { return connected_; }
  // The caption; a text that begins with "~~" marks an operation in progress.
  const std::optional<QString>& statusText() const { return notices_.statusText(); }
  const std::optional<LessonSubject>& subject() const { return subject_; }
  const std::optional<std::chrono::milliseconds>& remainingLessonTime() const {
    return lessonClock_.remaining();
  }
  // One-shot events for the screen; nothing is published after dispose.
  EventStream<UIAction>& uiActions() { return notices_.actions(); }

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
  // Waits (bounded) for the board's pending saves, then signs out, even when the view model has
  // gone meanwhile; quitting waits for the sign-out.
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
  // Whether a flow that awaited may go on: the view model is still there and not disposed.
  static bool gone(const QPointer<ClassSessionViewModel>& self);
  std::unique_ptr<VoiceInteractor> makeVoice();

  // Observable setters; each writes nothing once disposed.
  void setUiState(ClassroomUiState state);
  void setConnected(bool connected);
  void setSubject(std::optional<LessonSubject> subject);

  std::optional<std::int64_t> userId() const;
  // Steps shared by the connect flow and the quiet re-check: the board of a changed subject,
  // the subject and the board's features.
  QCoro::Task<void> applyCheckResult(ChatCheckResult result);
  // The pre-check answered a lesson whose end has already passed: no connection is opened, and
  // the next lesson is waited for with quiet re-checks.
  void showLessonOver(const ChatCheckResult& result);
  // The service no longer accepts the pupil's session: sign out.
  void signOutElsewhere();
  void onVoiceStateChanged(VoiceInteractorState state);

  AuthRepository& auth_;
  whiteboard::WhiteboardStore& boardStore_;
  audio_kit::client::AudioKitClient& audio_;
  Options options_;

  ClassroomUiState uiState_;
  bool connected_ = false;
  std::optional<LessonSubject> subject_;
  bool disposed_ = false;

  std::unique_ptr<whiteboard::WhiteboardController> board_;
  ServerClock clock_;

  // The parts, each doing one job of the session; the view model composes them.
  SessionNotices notices_;
  MicrophonePermission microphone_;
  std::unique_ptr<VoiceInteractor> voice_;
  SessionBoard boardSaving_;
  SessionSettings settings_;
  LessonPreCheck preCheck_;
  LessonClock lessonClock_;
  LessonConnection connection_;
  SessionTurns turns_;

  EventStream<AuthRepositoryEvent>::Subscription accountEvents_;
  QMetaObject::Connection voiceStateConnection_;
};

}  // namespace solvane::app
