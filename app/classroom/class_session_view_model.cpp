#include "app/classroom/class_session_view_model.h"

#include "app/classroom/board_subject.h"
#include "app/classroom/lesson_countdown.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

const QString kInitializing = QStringLiteral("~~正在初始化...");
const QString kAuthenticated = QStringLiteral("认证成功");
const QString kConnecting = QStringLiteral("~~正在连接...");
const QString kLessonStartsIn = QStringLiteral("距上课还有 ");
const QString kCheckDataIncomplete = QStringLiteral("预检数据异常，");

std::chrono::milliseconds between(const QDateTime& from, const QDateTime& to) {
  return std::chrono::milliseconds(from.msecsTo(to));
}

QCoro::Task<void> saveBoard(whiteboard::WhiteboardStore& store,
                            whiteboard::WhiteboardController::Elements elements,
                            std::optional<whiteboard::SnapshotSubject> subject,
                            std::optional<std::int64_t> userId) {
  auto saving = store.saveSnapshot(std::move(elements), subject, userId);
  const VoidResult saved = co_await saving;
  if (saved.isError()) appLogger().error("Failed to save whiteboard: " + saved.error()->toString());
}

// The store's start-up clean-up: pictures that no saved board names any more. The store
// outlives the view model, so the clean-up goes on while the view model exists.
QCoro::Task<void> cleanUpUnusedImages(whiteboard::WhiteboardStore& store,
                                      std::weak_ptr<const void> owner) {
  auto finding = store.findUnusedImages();
  auto unused = co_await finding;
  if (owner.expired()) co_return;
  if (unused.isError()) {
    appLogger().error("Failed to find unused images: " + unused.error()->toString());
    co_return;
  }
  auto deleting = store.deleteUnusedImages(std::move(unused).value());
  co_await deleting;
}

}  // namespace

ClassroomUiState ClassroomUiState::copyWith(std::optional<AuthUser> newUser) const {
  return ClassroomUiState{newUser ? std::move(newUser) : user, false};
}

ClassSessionViewModel::ClassSessionViewModel(
    ClassSessionServices services, std::unique_ptr<whiteboard::WhiteboardController> board,
    Options options, QObject* parent)
    : QObject(parent),
      auth_(services.auth),
      api_(services.api),
      socket_(services.socket),
      preferencesRepository_(services.preferences),
      boardStore_(services.boardStore),
      audio_(services.audio),
      permissions_(services.permissions),
      crashReporter_(services.crashReporter),
      options_(std::move(options)),
      board_(std::move(board)),
      clock_(options_.localClock) {
  statusClear_.setSingleShot(true);
  statusClear_.setInterval(kStatusClearDelay);
  connect(&statusClear_, &QTimer::timeout, this,
          [this] { showTransientStatus(std::nullopt, true); });
  countdown_.setInterval(kLessonTick);
  connect(&countdown_, &QTimer::timeout, this, &ClassSessionViewModel::onCountdownTick);
  classEnd_.setInterval(kLessonTick);
  connect(&classEnd_, &QTimer::timeout, this, &ClassSessionViewModel::onClassEndTick);
  answerWait_.setSingleShot(true);
  answerWait_.setInterval(options_.answerWait);
  connect(&answerWait_, &QTimer::timeout, this, &ClassSessionViewModel::onAnswerOverdue);

  accountEvents_ = auth_.events().subscribe([this, life = guard()](AuthRepositoryEvent event) {
    if (gone(life)) return;
    if (event == AuthRepositoryEvent::loggedOut) emitAction(UIActionType::reload);
  });

  VoiceInteractor::Callbacks callbacks;
  callbacks.requireConnected = [this] { return requireConnected(); };
  callbacks.ensureMicrophone = [this] {
    return ensureMicrophonePermission(permission_manager::client::Permission::microphone);
  };
  callbacks.sendChunk = [this](const QByteArray& pcm, bool first) { sendAudioChunk(pcm, first); };
  callbacks.speechEnd = [this] { return onSpeechEnd(); };
  callbacks.audioSessionError = [this](AppErrorPtr error) {
    reportError(error, "audio session");
    emitAction(UIActionType::showAudioSessionErrorDialog);
  };
  callbacks.recorderStartError = [this](AppErrorPtr error) {
    reportError(error, "audio recorder start");
    emitAction(UIActionType::showRecordingErrorDialog);
  };
  callbacks.recorderStopError = [this](AppErrorPtr error) {
    reportError(error, "audio recorder stop");
    emitAction(UIActionType::showRecordingErrorDialog);
  };
  callbacks.tooShort = [this] { emitAction(UIActionType::showRecordingTooShortDialog); };
  callbacks.playerError = [this](AppErrorPtr error) {
    reportError(error, "audio player start");
    emitAction(UIActionType::showPlayerErrorDialog);
  };
  voice_ = std::make_unique<VoiceInteractor>(
      VoiceInteractor::Audio{audio_.recorder(), audio_.session(),
                             [&audio = audio_] { return audio.newPlayer(); }},
      std::move(callbacks));
  voiceStateConnection_ = connect(voice_.get(), &VoiceInteractor::stateChanged, this,
                                  &ClassSessionViewModel::onVoiceStateChanged);
  // While the teacher's answer waits to be played, the socket reads no more of it.
  connect(voice_.get(), &VoiceInteractor::replyInputFullChanged, this, [this](bool full) {
    if (connection_) connection_->reading->setHeld(full);
  });
}

ClassSessionViewModel::~ClassSessionViewModel() {
  dispose();
  life_.reset();
}

bool ClassSessionViewModel::gone(const Guard& guard) {
  const auto life = guard.lock();
  return !life || life->disposed;
}

// --- Observables -------------------------------------------------------------------------------

void ClassSessionViewModel::setUiState(ClassroomUiState state) {
  if (disposed_ || uiState_ == state) return;
  uiState_ = std::move(state);
  emit uiStateChanged();
}

void ClassSessionViewModel::setPermissionExplanation(std::optional<QString> text) {
  if (disposed_ || permissionExplanation_ == text) return;
  permissionExplanation_ = std::move(text);
  emit permissionExplanationChanged();
}

void ClassSessionViewModel::setConnected(bool connected) {
  if (disposed_ || connected_ == connected) return;
  connected_ = connected;
  emit connectedChanged();
}

void ClassSessionViewModel::setSubject(std::optional<LessonSubject> subject) {
  if (disposed_ || subject_ == subject) return;
  subject_ = subject;
  emit subjectChanged();
}

void ClassSessionViewModel::setRemainingLessonTime(
    std::optional<std::chrono::milliseconds> remaining) {
  if (disposed_ || remainingLessonTime_ == remaining) return;
  remainingLessonTime_ = remaining;
  emit remainingLessonTimeChanged();
}

void ClassSessionViewModel::showTransientStatus(std::optional<QString> text, bool keep) {
  if (disposed_) return;
  if (statusText_ != text) {
    statusText_ = std::move(text);
    emit statusTextChanged();
  }
  if (keep) {
    statusClear_.stop();
  } else {
    statusClear_.start();
  }
}

void ClassSessionViewModel::emitAction(UIActionType type,
                                       std::optional<UIAction::Payload> payload) {
  if (actionsClosed_) return;
  uiActions_.publish(UIAction{type, std::move(payload)});
}

void ClassSessionViewModel::reportError(const AppErrorPtr& error, const char* context) {
  if (crashReporter_ && error) crashReporter_->captureError(*error, context);
}

std::optional<std::int64_t> ClassSessionViewModel::userId() const {
  if (!uiState_.user) return std::nullopt;
  return uiState_.user->id;
}

QColor ClassSessionViewModel::userColour() const {
  if (!uiState_.user) return kDefaultBoardColour;
  return QColor::fromRgb(uiState_.user->backgroundColor);
}

// --- Start-up ------------------------------------------------------------------------------------

QCoro::Task<void> ClassSessionViewModel::initialize() {
  const Guard life = guard();
  showTransientStatus(kInitializing, true);
  const auto users = boardStore_.usersDirectory();
  appLogger().debug("Users directory: " +
                    (users.isOk() ? users.value().toStdString() : users.error()->toString()));
  cleanUpUnusedImages(boardStore_, life_);
  board_->setChangeCallback([this] { onWhiteboardChanged(); });

  auto restoring = auth_.restoreSession();
  const VoidResult restored = co_await restoring;
  if (gone(life)) co_return;
  if (restored.isOk()) {
    auto authenticating = onAuthenticated(true);
    co_await authenticating;
    co_return;
  }
  showTransientStatus(std::nullopt);
  followVoiceWithBoardInput();
  setUiState(uiState_.copyWith());
}

QCoro::Task<void> ClassSessionViewModel::onAuthenticated(bool silent) {
  const Guard life = guard();
  if (!silent) showTransientStatus(kAuthenticated, true);
  // What the board reports before the user changes belongs to the previous user.
  board_->setEnabled(false);
  setUiState(uiState_.copyWith(auth_.currentUser()));

  auto applying = applyPreferences();
  co_await applying;
  if (gone(life)) co_return;
  if (!preferencesListener_) {
    preferencesListener_ = preferencesRepository_.addListener([this] { applyPreferences(); });
  }
  board_->setBackgroundColor(userColour());
  if (uiState_.user && !uiState_.user->isBound) {
    auto loading = loadWhiteboardSave(subject_, uiState_.user->id);
    co_await loading;
    if (gone(life)) co_return;
  }
  followVoiceWithBoardInput();
  auto configuring = configureAudioSession();
  co_await configuring;
  if (gone(life)) co_return;
  auto connecting = connectLesson();
  co_await connecting;
}

QCoro::Task<void> ClassSessionViewModel::applyPreferences() {
  const Guard life = guard();
  const auto id = userId();
  if (!id) co_return;
  auto loading = preferencesRepository_.load(*id);
  const Result<Preferences> loaded = co_await loading;
  if (gone(life) || loaded.isError()) co_return;
  const Preferences& p = loaded.value();
  if (preferences_ != p) {
    preferences_ = p;
    emit preferencesChanged();
  }
  voice_->setBoundKeyId(p.physicalPttEnabled ? std::optional(p.pttKeyboardKeyId) : std::nullopt);
  board_->setPressureEnabled(p.boardPressureEnabled);
}

QCoro::Task<void> ClassSessionViewModel::configureAudioSession() {
  const Guard life = guard();
  auto& session = audio_.session();
  auto configuring = session.configure(audio_kit::client::AudioSessionConfiguration::voiceChat());
  const VoidResult configured = co_await configuring;
  if (gone(life)) co_return;
  if (!configured) {
    appLogger().warning("Audio session could not be configured for voice chat", configured.error());
  }
  interruptionEvents_ = session.interruptionEvents().subscribe(
      [this, life](const audio_kit::client::AudioInterruptionEvent& event) {
        if (gone(life)) return;
        appLogger().debug(std::string("Audio session interruption event: ") +
                          (event.begin ? "begin" : "end"));
        if (event.begin) voice_->interrupt();
      });
  deviceChangeEvents_ = session.deviceChangeEvents().subscribe(
      [this, life](const audio_kit::client::AudioDeviceChangeEvent&) {
        if (gone(life)) return;
        appLogger().debug("Audio session device change event: AudioDeviceChangeEvent");
        voice_->interrupt();
      });
}

// --- The connect flow ----------------------------------------------------------------------------

QCoro::Task<void> ClassSessionViewModel::connectLesson() {
  const Guard life = guard();
  showTransientStatus(kConnecting, true);
  auto checking = chatCheck(true);
  const std::optional<ChatCheckResult> result = co_await checking;
  if (gone(life) || !result) co_return;
  auto applying = applyCheckResult(*result);
  co_await applying;
  if (gone(life)) co_return;

  const ChatCheckResult& r = *result;
  if (!r.subject || !r.scheduleId || !r.lessonStartAt || !r.lessonEndAt) {
    emitAction(UIActionType::showChatCheckErrorDialog,
               UIAction::Payload{{QStringLiteral("message"),
                                  kCheckDataIncomplete + QString::fromStdString(r.toString())}});
    co_return;
  }
  if (clock_.now() >= *r.lessonEndAt) {
    showLessonOver(r);
    co_return;
  }
  if (clock_.now() < *r.lessonStartAt) {
    startCountdown();
  } else {
    startScheduledLesson(r.connectionToken, *r.lessonEndAt, *r.scheduleId);
  }
  appLogger().debug("scheduleId: " + std::to_string(*r.scheduleId) +
                    ", lessonStartAt: " + dateTimeText(*r.lessonStartAt) +
                    ", lessonEndAt: " + dateTimeText(*r.lessonEndAt));
}

QCoro::Task<void> ClassSessionViewModel::applyCheckResult(ChatCheckResult result) {
  const Guard life = guard();
  if (result.subject != subject_) {
    // Switching input off finishes an open element, which is saved under the old subject.
    board_->setEnabled(false);
    auto loading = loadWhiteboardSave(result.subject, userId());
    co_await loading;
    if (gone(life)) co_return;
    setSubject(result.subject);
    followVoiceWithBoardInput();
  }
  board_->setFeatures(whiteboard::BoardFeatures{result.boardImageSupported});
}

void ClassSessionViewModel::startCountdown() {
  lastCheckStarted_.reset();
  countdownLessonStart_.reset();
  countdown_.start();
}

void ClassSessionViewModel::onCountdownTick() {
  const QDateTime localNow = clock_.localNow();
  if (!lastCheckStarted_ || between(*lastCheckStarted_, localNow) >= kRecheckInterval) {
    lastCheckStarted_ = localNow;
    runQuietCheck();
  }
  if (!countdownLessonStart_) return;
  const QDateTime now = clock_.now();
  if (now < *countdownLessonStart_) {
    showTransientStatus(kLessonStartsIn + formatCountdown(between(now, *countdownLessonStart_)),
                        true);
    return;
  }
  countdown_.stop();
  connectLesson();
}

QCoro::Task<void> ClassSessionViewModel::runQuietCheck() {
  const Guard life = guard();
  auto checking = chatCheck(false);
  const std::optional<ChatCheckResult> result = co_await checking;
  if (gone(life) || !countdown_.isActive()) co_return;
  if (!result) {
    countdown_.stop();
    co_return;
  }
  countdownLessonStart_ = result->lessonStartAt;
  auto applying = applyCheckResult(*result);
  co_await applying;
}

QCoro::Task<void> ClassSessionViewModel::startScheduledLesson(QString connectionToken,
                                                              QDateTime lessonEnd,
                                                              std::int64_t scheduleId) {
  lessonFinished_ = false;
  lessonEnd_ = std::move(lessonEnd);
  classEnd_.start();
  auto opening = openChat(std::move(connectionToken), scheduleId);
  co_await opening;
}

void ClassSessionViewModel::onClassEndTick() {
  const QDateTime now = clock_.now();
  if (now < lessonEnd_) {
    setRemainingLessonTime(between(now, lessonEnd_));
    return;
  }
  classEnd_.stop();
  finishLesson();
}

void ClassSessionViewModel::finishLesson() {
  if (lessonFinished_) return;
  lessonFinished_ = true;
  classEnd_.stop();
  setRemainingLessonTime(std::nullopt);
  // The socket's own close ends quietly, so no closed state will end the turn for us.
  forgetConnection();
  setConnected(false);
  emitAction(UIActionType::showChatFinishedDialog);
}

void ClassSessionViewModel::showLessonOver(const ChatCheckResult& result) {
  // Opening a socket for it would only be closed as finished again, and the pupil would be
  // told of the same lesson's end over and over.
  appLogger().info("The lesson " + std::to_string(result.scheduleId.value_or(0)) + " ended at " +
                   dateTimeText(*result.lessonEndAt) + "; no connection is opened");
  lessonFinished_ = true;
  classEnd_.stop();
  setRemainingLessonTime(std::nullopt);
  forgetConnection();
  setConnected(false);
  showTransientStatus(std::nullopt);
}

QCoro::Task<void> ClassSessionViewModel::logout(LogoutReason reason) {
  // The services outlive the view model: a disposed session still signs out.
  const std::weak_ptr<const void> owner = life_;
  // Nothing more goes out in the name of the pupil who is leaving.
  if (!disposed_) forgetConnection();
  AuthRepository& auth = auth_;
  auto saving = boardStore_.flush(options_.boardSaveWait);
  co_await saving;
  if (owner.expired()) co_return;
  auto signingOut = auth.logout(reason);
  // A sign-out that cannot clear the stored token has logged why; the session ends anyway.
  static_cast<void>(co_await signingOut);
}

// --- The board -----------------------------------------------------------------------------------

QCoro::Task<void> ClassSessionViewModel::loadWhiteboardSave(std::optional<LessonSubject> subject,
                                                            std::optional<std::int64_t> userId) {
  const Guard life = guard();
  ++boardLoads_;
  board_->setEnabled(false);
  auto loading = boardStore_.loadSnapshot(boardSubjectOf(subject), userId);
  const auto loaded = co_await loading;
  if (gone(life)) co_return;
  if (loaded.isError()) {
    appLogger().error("Failed to load whiteboard save: " + loaded.error()->toString());
  } else if (!loaded.value() || loaded.value()->empty()) {
    board_->clear();
    boardChanged_ = false;
  } else {
    auto restoring = board_->restore(*loaded.value());
    co_await restoring;
    if (gone(life)) co_return;
    boardChanged_ = true;
  }
  --boardLoads_;
}

void ClassSessionViewModel::onWhiteboardChanged() {
  // A load replaces the board: what the board reports meanwhile is not the pupil's drawing and
  // must never be written over the saved board of this or another subject.
  if (boardLoads_ > 0) return;
  boardChanged_ = true;
  if (const auto id = userId()) {
    saveBoard(boardStore_, board_->savedElements(), boardSubjectOf(subject_), id);
  }
}

void ClassSessionViewModel::followVoiceWithBoardInput() {
  if (disposed_ || boardLoads_ > 0) return;
  board_->setEnabled(voice_->state() == VoiceInteractorState::idle);
}

void ClassSessionViewModel::onVoiceStateChanged(VoiceInteractorState state) {
  if (state == VoiceInteractorState::idle) {
    answerWait_.stop();
    answeringTurn_.reset();
  }
  followVoiceWithBoardInput();
}

// --- Disposal ------------------------------------------------------------------------------------

void ClassSessionViewModel::dispose() {
  if (disposed_) return;
  // Switching input off finishes an open element; it is saved before the callback goes.
  board_->setEnabled(false);
  board_->setChangeCallback({});
  disposed_ = true;
  life_->disposed = true;
  statusClear_.stop();
  actionsClosed_ = true;
  disconnect(voiceStateConnection_);
  voice_->dispose();
  audio_.session().deactivate();
  interruptionEvents_.cancel();
  deviceChangeEvents_.cancel();
  closeConnection();
  audio_.recorder().stop();
  countdown_.stop();
  classEnd_.stop();
  answerWait_.stop();
  if (preferencesListener_) {
    preferencesRepository_.removeListener(*preferencesListener_);
    preferencesListener_.reset();
  }
  accountEvents_.cancel();
}

}  // namespace solvane::app
