#pragma once

#include "app/classroom/voice_state.h"
#include "packages/audio_kit/client/audio_player.h"
#include "packages/audio_kit/client/audio_recorder.h"
#include "packages/audio_kit/client/audio_session.h"
#include "packages/audio_kit/client/frequency_transformer.h"
#include "toolkit/core/app_error.h"
#include "toolkit/core/event_stream.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::app {

// Runs one push-to-talk turn at a time: on a press it checks the connection and the microphone,
// records, and streams the audio to the session once a whole second has been captured; on
// release (or after 60 s of audio) it stops the recorder, judges the turn, starts a player for
// the teacher's reply and tells the session that the speech has ended; it then plays the reply
// audio that the session feeds it until the session says the reply is complete.
//
// Its state is what the whole classroom follows: observe it through the getters and their
// change signals. Everything runs on the UI thread. Each turn carries its own id, so the late
// completion of an earlier turn's awaits never touches the current one.
class VoiceInteractor final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(VoiceInteractor)

 public:
  // Where the interactor reaches into the session.
  struct Callbacks {
    // Whether the lesson connection is up; when not, the session has already told the pupil.
    std::function<bool()> requireConnected;
    // Whether this press may record (the microphone permission steps).
    std::function<QCoro::Task<bool>()> ensureMicrophone;
    // Audio of the turn: the first call carries the held first second (the session sends the
    // start of the turn before it), every later call one chunk.
    std::function<void(const QByteArray& pcm, bool first)> sendChunk;
    // The turn counted and the reply player runs: the session sends the end of the turn.
    std::function<QCoro::Task<void>()> speechEnd;
    std::function<void(AppErrorPtr)> audioSessionError;
    std::function<void(AppErrorPtr)> recorderStartError;
    std::function<void(AppErrorPtr)> recorderStopError;
    std::function<void()> tooShort;
    std::function<void(AppErrorPtr)> playerError;
  };

  // The audio clients the turns use; they must outlive the interactor.
  struct Audio {
    audio_kit::client::AudioRecorder& recorder;
    audio_kit::client::AudioSession& session;
    std::function<std::unique_ptr<audio_kit::client::AudioPlayer>()> newPlayer;
  };

  static constexpr std::int64_t kSampleRate = 16000;
  static constexpr std::int64_t kOneSecondOfSamples = 16000;
  static constexpr std::chrono::microseconds kTurnLimit{60'000'000};
  static constexpr std::int64_t kCountdownBelowSeconds = 9;
  static constexpr std::chrono::milliseconds kTickInterval{100};
  static constexpr int kSpectrumSize = 64;
  static constexpr double kReplySpectrumMinDb = -60;
  static constexpr double kReplySpectrumMaxDb = -5;

  VoiceInteractor(Audio audio, Callbacks callbacks, QObject* parent = nullptr);
  ~VoiceInteractor() override;

  VoiceInteractorState state() const { return state_; }
  // The physical key bound to push-to-talk, none when the pupil uses only the button.
  std::optional<std::int64_t> boundKeyId() const { return boundKeyId_; }
  void setBoundKeyId(std::optional<std::int64_t> keyId);
  // "9 秒后结束" down to "1 秒后结束" in the last seconds of a turn, else none.
  const std::optional<QString>& countdownText() const { return countdownText_; }
  // The latest spectrum frame of the microphone (talking) or of the reply (responding).
  const std::optional<QByteArray>& spectrum() const { return spectrum_; }
  // The audio captured in this turn, in whole milliseconds.
  std::chrono::milliseconds elapsed() const { return elapsed_; }

  // A press: starts a turn when idle. Completes when the turn has started or was refused.
  QCoro::Task<void> startTalk();
  // A release (or the limit): ends a talking turn. Completes when the turn has been judged
  // and, when it counted, its end has been handed to the session.
  QCoro::Task<void> endTalk();
  // Connection trouble: a reply stops at once; a turn still recording ends without its end
  // being sent when it is released.
  void interrupt();
  // The lesson connection is gone: whatever turn runs ends without waiting for the pupil. A
  // reply stops at once; a recording stops, nothing more of it is sent, and the voice returns
  // to idle once the recorder has stopped.
  void abandonTurn();
  // The id of the latest turn (none before the first press); a new press takes a new id.
  std::optional<std::uint64_t> currentTurnId() const;
  // Reply audio from the service; dropped unless a reply is playing.
  void feedResponseAudio(const QByteArray& pcm);
  // A few seconds of reply audio wait to be played: the session should take no more from the
  // service until this turns false (it is false again once the reply ends or stops).
  bool isReplyInputFull() const { return replyInputFull_; }
  // The reply is complete: waits until it has played, stops the player, and returns to idle.
  QCoro::Task<void> finishResponse();
  // Stops everything at once; later calls do nothing.
  void dispose();

  // "N 秒后结束" for an amount of captured audio, or none when more than nine seconds are left.
  static std::optional<QString> countdownTextFor(std::chrono::milliseconds elapsed);

 signals:
  void stateChanged(solvane::app::VoiceInteractorState state);
  void boundKeyIdChanged();
  void countdownTextChanged();
  void spectrumChanged();
  void elapsedChanged();
  void replyInputFullChanged(bool full);
  // Some of the reply was played: it is still playing out what it was given.
  void replyPlayed();

 private:
  struct Turn;

  void setState(VoiceInteractorState state);
  void setCountdownText(std::optional<QString> text);
  void setSpectrum(std::optional<QByteArray> frame);
  void setElapsed(std::chrono::milliseconds elapsed);
  void setReplyInputFull(bool full);
  bool isCurrent(const std::shared_ptr<Turn>& turn) const;

  QCoro::Task<void> runStart(std::shared_ptr<Turn> turn);
  QCoro::Task<void> settleStart(std::shared_ptr<Turn> turn, bool started);
  QCoro::Task<void> runEnd(std::shared_ptr<Turn> turn);
  QCoro::Task<void> startReply(std::shared_ptr<Turn> turn);
  void onCaptured(const std::shared_ptr<Turn>& turn, const QByteArray& chunk);
  void onTick();
  void stopCapture(Turn& turn);
  void resetTurnCounters(Turn& turn);
  // Stops the reply player without draining; it is released once its stop has run.
  void dropPlayer();

  Audio audio_;
  Callbacks callbacks_;
  VoiceInteractorState state_ = VoiceInteractorState::idle;
  std::optional<std::int64_t> boundKeyId_;
  std::optional<QString> countdownText_;
  std::optional<QByteArray> spectrum_;
  std::chrono::milliseconds elapsed_{0};
  std::shared_ptr<Turn> turn_;
  std::uint64_t nextTurnId_ = 1;
  QTimer tick_;
  std::shared_ptr<audio_kit::client::AudioPlayer> player_;
  std::unique_ptr<audio_kit::client::SpectrumTransformer> replySpectrum_;
  EventStream<QByteArray>::Subscription playedSubscription_;
  bool replyInputFull_ = false;
  bool disposed_ = false;
};

}  // namespace solvane::app
