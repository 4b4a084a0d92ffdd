/*
 * Runs a pupil's classroom session by joining parts that each do one job: pre-check, lesson clock,
 * connection, voice turns, board saving, settings and notices. Start-up restores the sign-in,
 * prepares the board and audio, and enters the connect flow, where a pre-check's answer leads to a
 * countdown, an open lesson or a wait for the next one. The parts do not own the session but call
 * back into it, so a clock's end or a socket's close arrives here and is passed on. Coroutines
 * that use the session after a wait first ask whether it has been destroyed or disposed. Disposal
 * closes the parts in a fixed order and happens once.
 */
#include "app/classroom/class_session_view_model.h"

#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::app {

using logging::appLogger;

namespace {

const QString kInitializing = QStringLiteral("~~正在初始化...");
const QString kAuthenticated = QStringLiteral("认证成功");
const QString kConnecting = QStringLiteral("~~正在连接...");
const QString kCheckDataIncomplete = QStringLiteral("预检数据异常，");

// Takes the recorder and not the session, so it can finish after dispose() has returned. The
// result is dropped because no one is left to be told.
QCoro::Task<void> stopRecorder(audio_kit::client::AudioRecorder& recorder) {
  auto stopping = recorder.stop();
  static_cast<void>(co_await stopping);
}

}  // namespace

// Without an argument the present user is kept, so a copy can replace the user but not remove one.
// The second field becomes false in each copy.
ClassroomUiState ClassroomUiState::copyWith(std::optional<AuthUser> newUser) const {
  return ClassroomUiState{newUser ? std::move(newUser) : user, false};
}

// Members are initialised in the order of their declaration, and later ones take references to
// earlier ones such as the board, clock, notices and voice, so that order must hold. The callbacks
// may name members that do not exist yet, as the voice's do with connection_ and turns_, because
// they only reach them when called. None may be called before construction is complete.
ClassSessionViewModel::ClassSessionViewModel(
    ClassSessionServices services, std::unique_ptr<whiteboard::WhiteboardController> board,
    Options options, QObject* parent)
    : QObject(parent),
      auth_(services.auth),
      boardStore_(services.boardStore),
      audio_(services.audio),
      options_(std::move(options)),
      board_(std::move(board)),
      clock_(options_.localClock),
      notices_(services.crashReporter, [this] { emit statusTextChanged(); }),
      microphone_(services.permissions, notices_, [this] { emit permissionExplanationChanged(); }),
      voice_(makeVoice()),
      boardSaving_(*board_, services.boardStore,
                   {.userId = [this] { return userId(); },
                    .subject = [this] { return subject_; },
                    .voiceIdle = [this] { return voice_->state() == VoiceInteractorState::idle; }}),
      settings_(services.preferences, audio_.session(), *voice_, *board_,
                [this] { emit preferencesChanged(); }),
      preCheck_(services.api, clock_, notices_, [this] { signOutElsewhere(); }),
      lessonClock_(clock_, notices_,
                   {.quietCheck = [this] { return preCheck_.check(false); },
                    .applyCheck = [this](ChatCheckResult r) { return applyCheckResult(r); },
                    .lessonStarts = [this] { crash::spawn(connectLesson(), "lesson start"); },
                    .lessonEnds = [this] { finishLesson(); },
                    .remainingChanged = [this] { emit remainingLessonTimeChanged(); }}),
      connection_(services.socket, *voice_, notices_,
                  {.connected = [this] { setConnected(true); },
                   .signedOutElsewhere = [this] { signOutElsewhere(); },
                   .lessonFinished = [this] { finishLesson(); },
                   .reconnect = [this] { crash::spawn(connectLesson(), "reconnect"); },
                   .message = [this](const Message& message) { turns_.onMessage(message); }}),
      turns_(services.socket, connection_, *voice_, boardSaving_, notices_, options_.answerWait) {
  // The account store can report after this session has gone, so the handler tests its own pointer
  // before using a member.
  accountEvents_ =
      auth_.events().subscribe([this, self = QPointer(this)](AuthRepositoryEvent event) {
        if (gone(self)) return;
        if (event == AuthRepositoryEvent::loggedOut) notices_.emitAction(UIActionType::reload);
      });
  // The connection is kept so that dispose() can cut it before it disposes the voice.
  voiceStateConnection_ = connect(voice_.get(), &VoiceInteractor::stateChanged, this,
                                  &ClassSessionViewModel::onVoiceStateChanged);
  // Passes both changes on: a full reply input holds back reading from the connection, and a later
  // false lets it continue.
  connect(voice_.get(), &VoiceInteractor::replyInputFullChanged, this,
          [this](bool full) { connection_.holdReading(full); });
}

// Covers a session destroyed without being disposed; after an earlier dispose() it does nothing.
ClassSessionViewModel::~ClassSessionViewModel() { dispose(); }

// Called from the constructor's initialiser list, so it may use only audio_ directly. Everything
// else is named inside callbacks that run later. Each failure callback reports the error with its
// context and then opens the matching dialog.
std::unique_ptr<VoiceInteractor> ClassSessionViewModel::makeVoice() {
  VoiceInteractor::Callbacks callbacks;
  callbacks.requireConnected = [this] { return connection_.requireConnected(); };
  callbacks.ensureMicrophone = [this] {
    return microphone_.ensure(permission_manager::client::Permission::microphone);
  };
  callbacks.sendChunk = [this](const QByteArray& pcm, bool first) {
    turns_.sendAudioChunk(pcm, first);
  };
  callbacks.speechEnd = [this] { return turns_.onSpeechEnd(); };
  callbacks.audioSessionError = [this](AppErrorPtr error) {
    notices_.reportError(error, "audio session");
    notices_.emitAction(UIActionType::showAudioSessionErrorDialog);
  };
  callbacks.recorderStartError = [this](AppErrorPtr error) {
    notices_.reportError(error, "audio recorder start");
    notices_.emitAction(UIActionType::showRecordingErrorDialog);
  };
  callbacks.recorderStopError = [this](AppErrorPtr error) {
    notices_.reportError(error, "audio recorder stop");
    notices_.emitAction(UIActionType::showRecordingErrorDialog);
  };
  callbacks.tooShort = [this] { notices_.emitAction(UIActionType::showRecordingTooShortDialog); };
  callbacks.playerError = [this](AppErrorPtr error) {
    notices_.reportError(error, "audio player start");
    notices_.emitAction(UIActionType::showPlayerErrorDialog);
  };
  // The player factory captures the audio services by reference and not the session, and makes a
  // new player at each call.
  return std::make_unique<VoiceInteractor>(
      VoiceInteractor::Audio{audio_.recorder(), audio_.session(),
                             [&audio = audio_] { return audio.newPlayer(); }},
      std::move(callbacks));
}

// The null test comes first, since a destroyed session must not be asked for disposed_. A disposed
// one still exists but counts as gone.
bool ClassSessionViewModel::gone(const QPointer<ClassSessionViewModel>& self) {
  return !self || self->disposed_;
}

// --- Observables -------------------------------------------------------------------------------

void ClassSessionViewModel::setUiState(ClassroomUiState state) {
  // An equal value or a disposed session emits nothing. The new value is stored before the signal,
  // so that a slot reading it back sees the change. The two setters below follow the same rule.
  if (disposed_ || uiState_ == state) return;
  uiState_ = std::move(state);
  emit uiStateChanged();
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

void ClassSessionViewModel::showTransientStatus(std::optional<QString> text, bool keep) {
  notices_.showStatus(std::move(text), keep);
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
  const QPointer<ClassSessionViewModel> self(this);
  // The status stays until a later step replaces or clears it, through onAuthenticated() or the
  // failed restore below.
  notices_.showStatus(kInitializing, true);
  boardSaving_.start();

  auto restoring = auth_.restoreSession();
  const VoidResult restored = co_await restoring;
  if (gone(self)) co_return;
  if (restored.isOk()) {
    auto authenticating = onAuthenticated(true);
    co_await authenticating;
    co_return;
  }
  // A session that cannot be restored gets no error dialog. The status is cleared, the board
  // follows the voice again and the state is published without a new user.
  notices_.showStatus(std::nullopt);
  boardSaving_.followVoice();
  setUiState(uiState_.copyWith());
}

QCoro::Task<void> ClassSessionViewModel::onAuthenticated(bool silent) {
  const QPointer<ClassSessionViewModel> self(this);
  // initialize() passes true, so a restored session goes on without announcing a sign-in.
  if (!silent) notices_.showStatus(kAuthenticated, true);
  // What the board reports before the user changes belongs to the previous user.
  board_->setEnabled(false);
  // From here userId() and userColour() answer for the new user. The preferences, the board's
  // colour and the load below depend on it.
  setUiState(uiState_.copyWith(auth_.currentUser()));

  auto applying = applyPreferences();
  co_await applying;
  if (gone(self)) co_return;
  // Following starts after the stored preferences have been applied. The id is asked for through a
  // callback, so a later change of user is seen.
  settings_.followPreferences([this] { return userId(); });
  board_->setBackgroundColor(userColour());
  // Only a user who is not bound has the board loaded before the pre-check. Otherwise it is loaded
  // in applyCheckResult(), when the check brings a different subject.
  if (uiState_.user && !uiState_.user->isBound) {
    auto loading = boardSaving_.load(subject_, uiState_.user->id);
    co_await loading;
    if (gone(self)) co_return;
  }
  // Board input was switched off above; from here the voice's state governs it again.
  boardSaving_.followVoice();
  auto configuring = configureAudioSession();
  co_await configuring;
  if (gone(self)) co_return;
  auto connecting = connectLesson();
  co_await connecting;
}

QCoro::Task<void> ClassSessionViewModel::applyPreferences() {
  auto applying = settings_.applyPreferences(userId());
  co_await applying;
}

QCoro::Task<void> ClassSessionViewModel::configureAudioSession() {
  auto configuring = settings_.configureAudioSession();
  co_await configuring;
}

// --- The connect flow ----------------------------------------------------------------------------

QCoro::Task<void> ClassSessionViewModel::connectLesson() {
  // Also the way back in: the lesson clock calls this when a countdown ends, and the connection
  // when it needs a new one. Each run makes a new pre-check and so works with a new token.
  const QPointer<ClassSessionViewModel> self(this);
  notices_.showStatus(kConnecting, true);
  auto checking = chatCheck(true);
  const std::optional<ChatCheckResult> result = co_await checking;
  if (gone(self) || !result) co_return;
  // Applied before the record is tested for completeness, so the subject and board features take
  // effect even if the lesson's times are missing.
  auto applying = applyCheckResult(*result);
  co_await applying;
  if (gone(self)) co_return;

  const ChatCheckResult& r = *result;
  if (!r.subject || !r.scheduleId || !r.lessonStartAt || !r.lessonEndAt) {
    // The pupil sees the record, but not the token that opens the lesson socket.
    notices_.emitMessage(UIActionType::showChatCheckErrorDialog,
                         kCheckDataIncomplete + QString::fromStdString(r.toMaskedString()));
    co_return;
  }
  // The end is exclusive and the start inclusive. For a lesson from 10:00 to 10:40, 09:59 starts
  // the countdown, 10:00 opens the connection and 10:40 counts as over. The time comes from the
  // clock set by the pre-check, not directly from the device.
  if (clock_.now() >= *r.lessonEndAt) {
    showLessonOver(r);
    co_return;
  }
  if (clock_.now() < *r.lessonStartAt) {
    // The token is not kept for the countdown. When that ends, connectLesson() runs again and
    // fetches another.
    startCountdown();
  } else {
    // Started on its own, so the connect flow completes without waiting for the socket.
    crash::spawn(startScheduledLesson(r.connectionToken, *r.lessonEndAt, *r.scheduleId),
                 "lesson connection");
  }
  appLogger().debug("scheduleId: " + std::to_string(*r.scheduleId) +
                    ", lessonStartAt: " + dateTimeText(*r.lessonStartAt) +
                    ", lessonEndAt: " + dateTimeText(*r.lessonEndAt));
}

QCoro::Task<std::optional<ChatCheckResult>> ClassSessionViewModel::chatCheck(
    bool showFailureStatus) {
  auto checking = preCheck_.check(showFailureStatus);
  co_return co_await checking;
}

QCoro::Task<void> ClassSessionViewModel::applyCheckResult(ChatCheckResult result) {
  const QPointer<ClassSessionViewModel> self(this);
  // The same subject skips the load, so a repeated check during a lesson or countdown leaves the
  // drawing alone.
  if (result.subject != subject_) {
    // Switching input off finishes an open element, which is saved under the old subject.
    board_->setEnabled(false);
    auto loading = boardSaving_.load(result.subject, userId());
    co_await loading;
    if (gone(self)) co_return;
    // Changed only after the load, because board saving asks for the subject through a callback.
    // Until then a save still goes to the old subject.
    setSubject(result.subject);
    boardSaving_.followVoice();
  }
  // Outside the condition, since a check can change what the board supports while the subject
  // stays the same.
  board_->setFeatures(whiteboard::BoardFeatures{result.boardImageSupported});
}

void ClassSessionViewModel::startCountdown() { lessonClock_.startCountdown(); }

QCoro::Task<void> ClassSessionViewModel::startScheduledLesson(QString connectionToken,
                                                              QDateTime lessonEnd,
                                                              std::int64_t scheduleId) {
  // The lesson's end is watched from before the socket opens, so it is noticed even if the opening
  // takes long.
  lessonClock_.startLesson(std::move(lessonEnd));
  auto opening = openChat(std::move(connectionToken), scheduleId);
  co_await opening;
}

QCoro::Task<void> ClassSessionViewModel::openChat(QString connectionToken,
                                                  std::optional<std::int64_t> scheduleId) {
  auto opening = connection_.open(std::move(connectionToken), scheduleId);
  co_await opening;
}

void ClassSessionViewModel::finishLesson() {
  // Both the lesson clock and the socket's close code can report the end. When the clock has no
  // lesson to finish, this stops here and no further dialog appears.
  if (!lessonClock_.finishLesson()) return;
  // The socket's own close ends quietly, so no closed state will end the turn for us.
  connection_.forget();
  setConnected(false);
  notices_.emitAction(UIActionType::showChatFinishedDialog);
}

// The result must carry a lesson end, which is read without a test; connectLesson() has checked it
// before calling.
void ClassSessionViewModel::showLessonOver(const ChatCheckResult& result) {
  // Opening a socket for it would only be closed as finished again, and the pupil would be
  // told of the same lesson's end over and over.
  appLogger().info("The lesson " + std::to_string(result.scheduleId.value_or(0)) + " ended at " +
                   dateTimeText(*result.lessonEndAt) +
                   "; no connection is opened, the next lesson is waited for");
  // The answer is ignored, unlike in finishLesson(): the connection is dropped even if no lesson
  // was running, and no finished dialog opens.
  lessonClock_.finishLesson();
  connection_.forget();
  setConnected(false);
  notices_.showStatus(std::nullopt);
  // The service answers the lesson just over until it has scheduled the next one: quiet
  // re-checks find that lesson (or NO_SCHEDULE) without the pupil restarting the app.
  lessonClock_.waitForNextLesson();
}

// The callers are plain callbacks that cannot await, so the sign-out is started as a task of its
// own.
void ClassSessionViewModel::signOutElsewhere() {
  crash::spawn(logout(LogoutReason::kickedByOtherClient), "sign-out by the service");
}

QCoro::Task<void> ClassSessionViewModel::logout(LogoutReason reason) {
  // The sign-out is the account store's, not the session's: a session disposed or destroyed
  // while the board's saves are waited for (the window closing meanwhile) still signs out, and
  // quitting lets it finish. Nothing of the view model is touched after the wait.
  const WorkInFlight::Token working;
  // Nothing more goes out in the name of the pupil who is leaving.
  if (!disposed_) connection_.forget();
  AuthRepository& auth = auth_;
  // The reference and the watch are taken before the wait, while the session surely exists.
  // Afterwards the watch tells whether the account store does, and only then is it used.
  const Lifetime::Watch accountStore = auth.watch();
  // The wait for unsaved drawings is limited by boardSaveWait. Saving comes before the sign-out,
  // which ends the pupil's session.
  auto saving = boardStore_.flush(options_.boardSaveWait);
  co_await saving;
  if (accountStore.ended()) co_return;
  auto signingOut = auth.logout(reason);
  // A sign-out that cannot clear the stored token has logged why; the session ends anyway.
  static_cast<void>(co_await signingOut);
}

// --- The turns -----------------------------------------------------------------------------------

void ClassSessionViewModel::onVoiceStateChanged(VoiceInteractorState state) {
  turns_.onVoiceStateChanged(state);
  boardSaving_.followVoice();
}

// --- Microphone permission -----------------------------------------------------------------------

QCoro::Task<bool> ClassSessionViewModel::ensureMicrophonePermission(
    permission_manager::client::Permission permission) {
  auto ensuring = microphone_.ensure(permission);
  co_return co_await ensuring;
}

QCoro::Task<void> ClassSessionViewModel::requestMicrophonePermission() {
  auto requesting = microphone_.request();
  co_await requesting;
}

QCoro::Task<Result<permission_manager::client::PermissionStatus>>
ClassSessionViewModel::requestMicrophoneStatus() {
  auto requesting = microphone_.requestStatus();
  co_return co_await requesting;
}

void ClassSessionViewModel::openAppSettings() { microphone_.openAppSettings(); }

// --- Disposal ------------------------------------------------------------------------------------

void ClassSessionViewModel::dispose() {
  if (disposed_) return;
  boardSaving_.close();
  // From here gone() is true, so suspended coroutines stop at their next test and the setters
  // ignore changes. Board saving is closed just before, while the session still counts as alive.
  disposed_ = true;
  notices_.close();
  microphone_.close();
  preCheck_.close();
  // Cut before the voice is disposed, so that a state change caused by that does not reach the
  // turns or the board.
  disconnect(voiceStateConnection_);
  voice_->dispose();
  settings_.close();
  connection_.close();
  // Runs on after this method returns, which is why it is given the recorder alone.
  crash::spawn(stopRecorder(audio_.recorder()), "recorder stop");
  lessonClock_.close();
  turns_.close();
  accountEvents_.cancel();
}

}  // namespace solvane::app
