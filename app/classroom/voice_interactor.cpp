/*
 * Runs one push-to-talk turn at a time, from talking through processing and responding back to
 * idle. A press prepares the microphone, the session and the recorder; captured audio is held for
 * the first second and then streamed. The release or the time limit stops the recorder, and a turn
 * that was long enough opens a player, which is fed with the reply and drained at its end. The
 * coroutines share the current turn and player, and after a wait they check that both are still
 * theirs, because an interrupt or a disposal may have come in between.
 */
#include "app/classroom/voice_interactor.h"

#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

#include <QPointer>

#include <utility>

namespace solvane::app {

using audio_kit::client::AudioPlayer;
using audio_kit::client::AudioPlayerState;
using audio_kit::client::SpectrumTransformer;
using logging::appLogger;

// One press of the push-to-talk control, from the press to the end of its judging.
struct VoiceInteractor::Turn {
  explicit Turn(std::uint64_t turnId) : id(turnId) {}

  std::uint64_t id;
  // Whether the recorder started; none while the start is still running.
  std::optional<bool> started;
  // Released while the start was still running: the start ends the turn when it settles.
  bool endRequested = false;
  // Cuts off sending and rules out a reply, but does not stop the recorder: that happens when the
  // turn ends.
  bool interrupted = false;
  // Whether the turn's start and first second went out. Set by the first send, so the start
  // precedes the audio whatever the size of the chunk that completes the first second.
  bool startSent = false;
  // Counts the samples of an interrupted turn too, since the elapsed time and the limit are worked
  // out from it.
  std::int64_t samples = 0;
  // Audio waiting for the first second to be complete; it then goes out as a single chunk.
  QByteArray held;
  std::unique_ptr<SpectrumTransformer> spectrum;
  EventStream<QByteArray>::Subscription capture;
};

namespace {

// Holds the player by value, so it lives until its stop settles although player_ has already let
// go of it.
QCoro::Task<void> stopAndRelease(std::shared_ptr<AudioPlayer> player, bool drain) {
  auto stopping = player->stop(drain);
  const VoidResult stopped = co_await stopping;
  if (stopped.isError()) {
    appLogger().error("Failed to stop audio player: " + stopped.error()->toString());
  }
}

QByteArray frameBytes(const SpectrumTransformer::Frame& frame) {
  return QByteArray(reinterpret_cast<const char*>(frame.data()),
                    static_cast<qsizetype>(frame.size()));
}

}  // namespace

VoiceInteractor::VoiceInteractor(Audio audio, Callbacks callbacks, QObject* parent)
    : QObject(parent), audio_(std::move(audio)), callbacks_(std::move(callbacks)) {
  tick_.setInterval(kTickInterval);
  connect(&tick_, &QTimer::timeout, this, &VoiceInteractor::onTick);
}

VoiceInteractor::~VoiceInteractor() { dispose(); }

void VoiceInteractor::setBoundKeyId(std::optional<std::int64_t> keyId) {
  if (disposed_ || boundKeyId_ == keyId) return;
  boundKeyId_ = keyId;
  emit boundKeyIdChanged();
}

// The new value is stored before the signal, so a slot that reads the state sees it. An equal
// value emits nothing.
void VoiceInteractor::setState(VoiceInteractorState state) {
  if (disposed_ || state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

void VoiceInteractor::setCountdownText(std::optional<QString> text) {
  if (disposed_ || countdownText_ == text) return;
  countdownText_ = std::move(text);
  emit countdownTextChanged();
}

void VoiceInteractor::setSpectrum(std::optional<QByteArray> frame) {
  if (disposed_ || spectrum_ == frame) return;
  spectrum_ = std::move(frame);
  emit spectrumChanged();
}

void VoiceInteractor::setElapsed(std::chrono::milliseconds elapsed) {
  if (disposed_ || elapsed_ == elapsed) return;
  elapsed_ = elapsed;
  emit elapsedChanged();
}

// A turn stops being current when the next press replaces it or dispose() drops it. An interrupt
// leaves it current, so that must be checked separately.
bool VoiceInteractor::isCurrent(const std::shared_ptr<Turn>& turn) const {
  return !disposed_ && turn && turn_ == turn;
}

std::optional<QString> VoiceInteractor::countdownTextFor(std::chrono::milliseconds elapsed) {
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(
                        kTurnLimit - std::chrono::duration_cast<std::chrono::microseconds>(elapsed))
                        .count();
  if (left >= kCountdownBelowSeconds) return std::nullopt;
  return QString::number(left >= 0 ? left + 1 : 0) + QStringLiteral(" 秒后结束");
}

QCoro::Task<void> VoiceInteractor::startTalk() {
  if (disposed_ || state_ != VoiceInteractorState::idle) co_return;
  if (!callbacks_.requireConnected()) co_return;
  // The turn is in place before the state changes, so slots of stateChanged already see its id.
  // Leaving idle at once also turns away a second press while the start is still running.
  auto turn = std::make_shared<Turn>(nextTurnId_++);
  turn_ = turn;
  setState(VoiceInteractorState::talking);
  resetTurnCounters(*turn);
  auto starting = runStart(turn);
  co_await starting;
}

QCoro::Task<void> VoiceInteractor::runStart(std::shared_ptr<Turn> turn) {
  // The interactor may be destroyed during a wait. `self` is then null and must be tested before
  // isCurrent(), which reads members.
  const QPointer<VoiceInteractor> self(this);
  auto checking = callbacks_.ensureMicrophone();
  const bool allowed = co_await checking;
  if (!self || !isCurrent(turn)) co_return;
  if (!allowed) {
    auto ending = settleStart(turn, false);
    co_await ending;
    co_return;
  }

  // Activation is tried only after the deactivation succeeded; an error from either ends the turn
  // through the same branch below.
  auto deactivating = audio_.session.deactivate();
  VoidResult session = co_await deactivating;
  if (!self || !isCurrent(turn)) co_return;
  if (session.isOk()) {
    auto activating = audio_.session.activate();
    session = co_await activating;
    if (!self || !isCurrent(turn)) co_return;
  }
  if (session.isError()) {
    appLogger().error("Failed to activate audio session: " + session.error()->toString());
    callbacks_.audioSessionError(session.error());
    auto ending = settleStart(turn, false);
    co_await ending;
    co_return;
  }

  turn->spectrum = std::make_unique<SpectrumTransformer>(kSpectrumSize);
  // The turn owns this subscription, so the handler refers to it weakly and does not keep it
  // alive. Subscribing before the recorder starts gives the first chunk a listener.
  std::weak_ptr<Turn> weakTurn = turn;
  turn->capture = audio_.recorder.audio().subscribe([this, weakTurn](const QByteArray& chunk) {
    if (auto current = weakTurn.lock(); current && isCurrent(current)) onCaptured(current, chunk);
  });
  auto recording = audio_.recorder.start();
  const VoidResult started = co_await recording;
  if (!self) co_return;
  if (started.isError() || !isCurrent(turn)) {
    turn->capture.cancel();
    turn->spectrum.reset();
  }
  // A turn let go of meanwhile (the interactor was disposed) ends here.
  if (!isCurrent(turn)) co_return;
  if (started.isError()) {
    appLogger().error("Failed to start audio recorder: " + started.error()->toString());
    callbacks_.recorderStartError(started.error());
  }
  auto ending = settleStart(turn, started.isOk());
  co_await ending;
}

// If the press was released during a start that then succeeds, the turn still goes through
// runEnd(), which stops the recorder and reports it as too short when under a second was captured.
QCoro::Task<void> VoiceInteractor::settleStart(std::shared_ptr<Turn> turn, bool started) {
  turn->started = started;
  if (started && !turn->endRequested) {
    setElapsed(std::chrono::milliseconds(0));
    tick_.start();
    co_return;
  }
  // Refused, failed, or released while starting: the turn ends here.
  if (state_ == VoiceInteractorState::talking) setState(VoiceInteractorState::processing);
  auto ending = runEnd(std::move(turn));
  co_await ending;
}

void VoiceInteractor::onCaptured(const std::shared_ptr<Turn>& turn, const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  if (turn->spectrum) {
    for (const auto& frame : turn->spectrum->push(chunk)) setSpectrum(frameBytes(frame));
  }
  // Two bytes make a sample, so a chunk of 3200 bytes adds 1600.
  turn->samples += chunk.size() / 2;
  // An interrupted turn is abandoned: nothing more of it goes to the session.
  if (turn->interrupted) return;
  if (turn->startSent) {
    callbacks_.sendChunk(chunk, false);
    return;
  }
  turn->held.append(chunk);
  // A turn that ends before this point has sent nothing, not even its start.
  if (turn->samples < kOneSecondOfSamples) return;
  turn->startSent = true;
  // The held audio is taken out before the callback runs, because the callback may interrupt and
  // end this very turn, as SessionTurns does when the audio start cannot be sent.
  const QByteArray first = std::exchange(turn->held, QByteArray());
  callbacks_.sendChunk(first, true);
}

void VoiceInteractor::onTick() {
  if (state_ != VoiceInteractorState::talking || !turn_) {
    tick_.stop();
    return;
  }
  // Time is measured in captured audio, not by the clock, so it stands still while no chunks come.
  // At a rate of 16000, for example, 24000 samples give 1500 ms; multiplying first keeps the
  // fraction of a second.
  const std::chrono::milliseconds elapsed(turn_->samples * 1000 / kSampleRate);
  setElapsed(elapsed);
  setCountdownText(countdownTextFor(elapsed));
  if (elapsed >= kTurnLimit) {
    tick_.stop();
    crash::spawn(endTalk(), "push-to-talk limit");
  }
}

QCoro::Task<void> VoiceInteractor::endTalk() {
  // A release that follows the time limit finds the state already changed and does nothing.
  if (disposed_ || state_ != VoiceInteractorState::talking || !turn_) co_return;
  auto turn = turn_;
  setState(VoiceInteractorState::processing);
  tick_.stop();
  // Asks whether the start has settled, not whether it succeeded.
  if (!turn->started) {
    // The start is still running; it ends the turn as soon as it settles.
    turn->endRequested = true;
    co_return;
  }
  auto ending = runEnd(turn);
  co_await ending;
}

void VoiceInteractor::stopCapture(Turn& turn) {
  turn.capture.cancel();
  turn.spectrum.reset();
  // A turn that is no longer current must not clear the spectrum shown for its successor.
  if (turn_.get() == &turn) setSpectrum(std::nullopt);
}

void VoiceInteractor::resetTurnCounters(Turn& turn) {
  turn.samples = 0;
  turn.held.clear();
  setElapsed(std::chrono::milliseconds(0));
  setCountdownText(std::nullopt);
}

QCoro::Task<void> VoiceInteractor::runEnd(std::shared_ptr<Turn> turn) {
  const QPointer<VoiceInteractor> self(this);
  // Covers a start that was refused or failed: there is no recording to stop, and no too-short
  // notice is given.
  if (turn->started != true) {
    if (isCurrent(turn)) {
      setState(VoiceInteractorState::idle);
      resetTurnCounters(*turn);
    }
    co_return;
  }

  auto stopping = audio_.recorder.stop();
  const VoidResult stopped = co_await stopping;
  // Whatever the stop answered, this turn takes no more audio.
  turn->capture.cancel();
  if (!self || !isCurrent(turn)) co_return;
  stopCapture(*turn);
  // A failed stop is reported, but the turn goes on with what was captured.
  if (stopped.isError()) {
    appLogger().error("Failed to stop audio recorder: " + stopped.error()->toString());
    callbacks_.recorderStopError(stopped.error());
    // The callback may have disposed of the interactor, so both checks are repeated.
    if (!self || !isCurrent(turn)) co_return;
  }

  // Read before the reset below sets the samples to zero. The bound is the one in onCaptured(), so
  // an uninterrupted turn counts exactly when its start was sent.
  const bool counted = turn->samples >= kOneSecondOfSamples;
  const bool interrupted = turn->interrupted;
  resetTurnCounters(*turn);
  // Tested first, so an interrupted turn brings neither a reply nor a too-short notice.
  if (interrupted) {
    setState(VoiceInteractorState::idle);
  } else if (counted) {
    setState(VoiceInteractorState::responding);
    auto replying = startReply(turn);
    co_await replying;
  } else {
    setState(VoiceInteractorState::idle);
    callbacks_.tooShort();
  }
}

QCoro::Task<void> VoiceInteractor::startReply(std::shared_ptr<Turn> turn) {
  const QPointer<VoiceInteractor> self(this);
  std::shared_ptr<AudioPlayer> player = audio_.newPlayer();
  // Stored before the player starts, so an interrupt during the start can drop it.
  player_ = player;
  replySpectrum_ = std::make_unique<SpectrumTransformer>(kSpectrumSize, kReplySpectrumMaxDb,
                                                         kReplySpectrumMinDb);
  playedSubscription_ = player->playedAudio().subscribe([this](const QByteArray& played) {
    // SessionTurns restarts its answer wait on this signal, so a long reply that is still playing
    // is not taken for one that stopped.
    if (!played.isEmpty()) emit replyPlayed();
    if (!replySpectrum_) return;
    for (const auto& frame : replySpectrum_->push(played)) setSpectrum(frameBytes(frame));
  });
  connect(player.get(), &AudioPlayer::fullChanged, this, [this, raw = player.get()](bool full) {
    // Once the reply's end has come (the player stopping) nothing more is held back for it.
    if (player_.get() != raw || (full && raw->state() == AudioPlayerState::stopping)) return;
    setReplyInputFull(full);
  });

  auto starting = player->start();
  const VoidResult started = co_await starting;
  if (!self) co_return;
  // An interrupt meanwhile has already stopped this player and returned to idle.
  if (!isCurrent(turn) || player_ != player) co_return;
  if (started.isError()) {
    appLogger().error("Failed to start audio player: " + started.error()->toString());
    // The voice is back to idle before the callback reports the error.
    dropPlayer();
    setState(VoiceInteractorState::idle);
    callbacks_.playerError(started.error());
    co_return;
  }
  // An interrupt raised by the change to responding itself came before there was a player to drop;
  // it takes effect here.
  if (turn->interrupted) {
    dropPlayer();
    setState(VoiceInteractorState::idle);
    co_return;
  }
  // The end of speech goes out only once the player runs, so the answer it asks for has somewhere
  // to play.
  auto ending = callbacks_.speechEnd();
  co_await ending;
}

void VoiceInteractor::dropPlayer() {
  setReplyInputFull(false);
  playedSubscription_.cancel();
  replySpectrum_.reset();
  setSpectrum(std::nullopt);
  // player_ is emptied before the stop begins, so late signals of the old player fail the
  // comparison made in startReply().
  if (auto player = std::exchange(player_, nullptr))
    crash::spawn(stopAndRelease(std::move(player), false), "reply player stop");
}

void VoiceInteractor::setReplyInputFull(bool full) {
  if (replyInputFull_ == full) return;
  replyInputFull_ = full;
  emit replyInputFullChanged(full);
}

// While talking or processing, the turn is only marked and runEnd() later returns to idle without
// a reply. While responding, the player is stopped without draining and the voice is idle at once.
void VoiceInteractor::interrupt() {
  if (disposed_ || state_ == VoiceInteractorState::idle) return;
  if (turn_) turn_->interrupted = true;
  if (state_ == VoiceInteractorState::responding) {
    dropPlayer();
    setState(VoiceInteractorState::idle);
  }
}

void VoiceInteractor::abandonTurn() {
  if (disposed_ || state_ == VoiceInteractorState::idle) return;
  // Only a turn still being recorded needs ending here. It is marked as interrupted first, so its
  // end stays silent.
  const bool recording = state_ == VoiceInteractorState::talking;
  interrupt();
  if (recording) crash::spawn(endTalk(), "abandoned push-to-talk");
}

// Still names the last turn after the voice has gone idle, so a caller that wants the running turn
// must check the state as well.
std::optional<std::uint64_t> VoiceInteractor::currentTurnId() const {
  if (!turn_) return std::nullopt;
  return turn_->id;
}

void VoiceInteractor::feedResponseAudio(const QByteArray& pcm) {
  if (disposed_ || state_ != VoiceInteractorState::responding || !player_) return;
  // Once the reply's end has come the player takes nothing more.
  if (player_->state() == AudioPlayerState::stopping) return;
  player_->addInput(pcm);
}

QCoro::Task<void> VoiceInteractor::finishResponse() {
  // A late end of a reply that was abandoned must not end the turn that follows it, and a
  // second end of the same reply finds its drain already running.
  if (disposed_ || state_ != VoiceInteractorState::responding) co_return;
  const QPointer<VoiceInteractor> self(this);
  auto turn = turn_;
  std::shared_ptr<AudioPlayer> player = player_;
  // The reply's end has come: whatever the service sends next is no reply audio to wait for.
  setReplyInputFull(false);
  if (player) {
    if (player->state() == AudioPlayerState::stopping) co_return;
    // The state stays at responding while the rest of the reply plays out, so a press is refused
    // until then.
    auto stopping = player->stop(true);
    const VoidResult stopped = co_await stopping;
    if (!self) co_return;
    if (stopped.isError()) {
      appLogger().error("Failed to stop audio player: " + stopped.error()->toString());
    }
    // An interrupt during the drain has already let the player go.
    if (turn_ != turn || player_ != player) co_return;
  }
  playedSubscription_.cancel();
  replySpectrum_.reset();
  setSpectrum(std::nullopt);
  player_.reset();
  setState(VoiceInteractorState::idle);
}

void VoiceInteractor::dispose() {
  if (disposed_) return;
  tick_.stop();
  if (turn_) {
    turn_->capture.cancel();
    turn_->interrupted = true;
  }
  playedSubscription_.cancel();
  replySpectrum_.reset();
  setReplyInputFull(false);
  if (auto player = std::exchange(player_, nullptr))
    crash::spawn(stopAndRelease(std::move(player), false), "reply player stop");
  // From here on the state, countdown, spectrum and elapsed setters do nothing and isCurrent()
  // fails, so coroutines still waiting give up at their next check. The state keeps its last value
  // and no change is signalled.
  disposed_ = true;
  turn_.reset();
}

}  // namespace solvane::app
