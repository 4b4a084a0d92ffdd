#include "packages/audio_kit/client/audio_player.h"

#include "packages/audio_kit/client/audio_channels.h"
#include "packages/audio_kit/client/audio_kit_exception.h"
#include "toolkit/channels/channel_args.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/logging/logger.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace solvane::audio_kit::client {

namespace {

logging::Logger& log() { return logging::Logger::get("audio_kit.AudioPlayer"); }

}  // namespace

std::string toString(AudioPlayerState state) {
  switch (state) {
    case AudioPlayerState::idle: return "AudioPlayerState.idle";
    case AudioPlayerState::starting: return "AudioPlayerState.starting";
    case AudioPlayerState::started: return "AudioPlayerState.started";
    case AudioPlayerState::stopping: return "AudioPlayerState.stopping";
  }
  return "AudioPlayerState.?";
}

AudioPlayer::AudioPlayer(channels::ChannelMessenger& messenger,
                         std::chrono::milliseconds drainSlack, QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()),
      drainSlack_(drainSlack),
      channel_(messenger, kPlayerChannel, channels::ChannelSide::app) {
  stallTimer_.setSingleShot(true);
  stallTimer_.setInterval(kStallTimeout);
  connect(&stallTimer_, &QTimer::timeout, this, &AudioPlayer::onStalled);
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) {
        handleNative(call, result);
      });
}

AudioPlayer::~AudioPlayer() {
  // While starting, the "start" is already on its way: the channel keeps the order, so this
  // "stop" reaches the native end after it. Nobody is left to hear the answer.
  if (state_ != AudioPlayerState::idle && !stopSent_) {
    channel_.invokeMethod("stop", channels::ChannelMap{{"id", id_}});
  }
}

QCoro::Task<VoidResult> AudioPlayer::start() {
  const WorkInFlight::Token working;
  if (state_ != AudioPlayerState::idle) {
    co_return VoidResult::error(makeAppError<AudioKitException>(
        AudioKitException::kInvalidState, "AudioPlayer is already started or stopped"));
  }
  state_ = AudioPlayerState::starting;
  QPointer<AudioPlayer> self(this);
  // Tasks are named before they are awaited: g++ 12 mishandles temporaries that live across
  // a co_await.
  auto call = channel_.call("start", channels::ChannelMap{
                                         {"id", id_},
                                         {"sampleFormat", kSampleFormatPcm16},
                                         {"sampleRate", kSampleRate},
                                         {"channelCount", kChannelCount},
                                         {"channelLayout", kChannelLayoutMono},
                                         {"bufferSize", kPlayerBufferSize},
                                         {"androidAudioAttributes",
                                          channels::ChannelMap{{"usage", kAndroidAudioUsageMedia}}},
                                         {"ohosAudioStreamUsage", kOhosAudioStreamUsageMusic},
                                         {"ohosAudioVolumeMode", kOhosAudioVolumeModeSystemGlobal},
                                         {"ohosAudioPrivacyType", kOhosAudioPrivacyTypePublic},
                                     });
  const channels::MethodReply reply = co_await std::move(call);
  if (!self) co_return VoidResult::ok();
  if (AppErrorPtr error = audioErrorOf(reply, "start", kPlayerChannel)) {
    state_ = AudioPlayerState::idle;
    stopRequested_ = false;
    release();
    co_return VoidResult::error(std::move(error));
  }
  state_ = AudioPlayerState::started;
  // What arrived while starting goes out now, in order.
  std::vector<QByteArray> held;
  held.swap(held_);
  for (const QByteArray& chunk : held) sendWrite(chunk);
  if (stopRequested_) {
    stopRequested_ = false;
    auto finishing = finish(drainRequested_);
    co_return co_await std::move(finishing);
  }
  co_return VoidResult::ok();
}

void AudioPlayer::addInput(const QByteArray& chunk) {
  if (inputClosed_) {
    log().warning("A chunk after the end of the stream was dropped");
    return;
  }
  unplayed_.append(chunk);
  written_ += chunk.size();
  if (state_ == AudioPlayerState::started) {
    sendWrite(chunk);
  } else {
    held_.push_back(chunk);
  }
  if (!stalled_ && unplayedBytes() >= kFullAt) setFull(true);
}

qsizetype AudioPlayer::keptCapacity() const {
  qsizetype held = 0;
  for (const QByteArray& chunk : held_) held += chunk.capacity();
  return unplayed_.capacity() + held;
}

void AudioPlayer::sendWrite(const QByteArray& chunk) {
  // Nobody waits for the reply; an error of this call changes no state of the stream. The
  // native player has ended, though, and will report nothing more: the writer need not hold
  // back for it.
  channel_.invokeMethod(
      "writeData",
      channels::ChannelMap{{"id", id_}, {"data", channels::ChannelValue::fromBytes(chunk)}},
      [self = QPointer<AudioPlayer>(this)](const channels::MethodReply& reply) {
        if (AppErrorPtr error = audioErrorOf(reply, "writeData", kPlayerChannel)) {
          log().severe("Error adding data to buffer", error);
          if (self) {
            self->stalled_ = true;
            self->setFull(false);
          }
        }
      });
}

void AudioPlayer::setFull(bool full) {
  if (full_ == full) return;
  full_ = full;
  if (full) {
    stallTimer_.start();
  } else {
    stallTimer_.stop();
  }
  emit fullChanged(full);
}

void AudioPlayer::onStalled() {
  if (!full_) return;
  log().warning("Nothing was reported played for a while; the writer no longer holds back");
  stalled_ = true;
  setFull(false);
}

void AudioPlayer::release() {
  unplayed_ = QByteArray();
  unplayedStart_ = 0;
  playedBytes_ = written_;
  held_ = {};
  stalled_ = false;
  setFull(false);
}

void AudioPlayer::handleNative(const channels::MethodCall& call,
                               const channels::MethodResult& result) {
  if (call.method != "onFrameProgress") {
    result.error("error",
                 "Unsupported operation: Unknown method " + call.method + " called on AudioPlayer");
    return;
  }
  // The report comes from outside: its types are checked before anything is sliced.
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto id = args ? channels::getString(*args, "id") : std::nullopt;
  const auto position = args ? channels::getInt(*args, "framePosition") : std::nullopt;
  if (!id || !position) {
    result.error("error", "Invalid arguments for onFrameProgress");
    return;
  }
  result.success();
  if (*id != id_ || state_ == AudioPlayerState::idle) return;
  onFrameProgress(*position);
}

void AudioPlayer::onFrameProgress(std::int64_t framePosition) {
  if (framePosition == framePosition_) return;
  if (framePosition < framePosition_) {
    log().warning("A progress report went backwards and was ignored");
    return;
  }
  const qsizetype to = writtenBytesUpTo(framePosition);
  // Reports that come after the stream was let go slice nothing.
  const qsizetype count = std::max<qsizetype>(0, to - playedBytes_);
  const QByteArray slice = unplayed_.mid(unplayedStart_, count);
  log().fine("progress: " + std::to_string(slice.size()) + " - " + std::to_string(to) + "/" +
             std::to_string(written_));
  framePosition_ = framePosition;
  // What was played is let go; the storage is compacted once the played part is half of it,
  // so each byte is moved at most a few times.
  playedBytes_ += count;
  unplayedStart_ += count;
  if (unplayedStart_ * 2 >= unplayed_.size()) {
    unplayed_.remove(0, unplayedStart_);
    unplayedStart_ = 0;
    if (unplayed_.capacity() > 2 * std::max(unplayed_.size(), kFullAt)) unplayed_.squeeze();
  }
  playedAudio_.publish(slice);
  const QPointer<AudioPlayer> self(this);
  emit progressed();
  if (!self) return;
  stalled_ = false;
  if (full_ && unplayedBytes() < kRoomBelow) {
    setFull(false);
  } else if (full_) {
    stallTimer_.start();
  } else if (unplayedBytes() >= kFullAt) {
    setFull(true);
  }
}

qsizetype AudioPlayer::writtenBytesUpTo(std::int64_t framePosition) const {
  // Compared in frames first: a position far beyond the stream must not overflow as bytes.
  if (framePosition > static_cast<std::int64_t>(written_ / kBytesPerFrame)) return written_;
  return static_cast<qsizetype>(framePosition * kBytesPerFrame);
}

bool AudioPlayer::allPlayed() const {
  // Whole frames: an odd trailing byte can never be reported and must not hold the drain.
  return framePosition_ >= written_ / kBytesPerFrame;
}

QCoro::Task<VoidResult> AudioPlayer::stop(bool drain) {
  if (state_ == AudioPlayerState::starting) {
    // Held audio is written once the start completes; a draining stop must not cut it off.
    drainRequested_ = stopRequested_ ? drainRequested_ && drain : drain;
    stopRequested_ = true;
    co_return VoidResult::ok();
  }
  if (state_ == AudioPlayerState::stopping) {
    // A stop without draining ends a drain that is running: the stream is cut off now.
    if (!drain && !drainCut_) {
      drainCut_ = true;
      emit drainCutShort();
    }
    co_return VoidResult::ok();
  }
  if (state_ != AudioPlayerState::started) co_return VoidResult::ok();
  auto finishing = finish(drain);
  co_return co_await std::move(finishing);
}

QCoro::Task<VoidResult> AudioPlayer::finish(bool drain) {
  const WorkInFlight::Token working;
  state_ = AudioPlayerState::stopping;
  inputClosed_ = true;
  QPointer<AudioPlayer> self(this);
  auto writeDone = channel_.call("writeDone", channels::ChannelMap{{"id", id_}});
  const channels::MethodReply done = co_await std::move(writeDone);
  if (!self) co_return VoidResult::ok();
  if (AppErrorPtr error = audioErrorOf(done, "writeDone", kPlayerChannel)) {
    // The native player ended (its device or the sound server went away); it is still
    // stopped, so nothing of it stays behind on the native side.
    stopSent_ = true;
    channel_.invokeMethod("stop", channels::ChannelMap{{"id", id_}});
    state_ = AudioPlayerState::idle;
    release();
    co_return VoidResult::error(std::move(error));
  }
  while (drain && !drainCut_ && !allPlayed()) {
    const auto unplayedFrames = written_ / kBytesPerFrame - framePosition_;
    const auto deadline =
        std::chrono::milliseconds(unplayedFrames * 1000 / kSampleRate) + drainSlack_;
    // The wait runs on a timer of this coroutine, not on the player's own signal: a player
    // destroyed meanwhile would otherwise leave the wait (and whoever awaits the stop)
    // suspended for ever.
    QTimer wake;
    wake.setSingleShot(true);
    bool reported = false;
    connect(this, &AudioPlayer::progressed, &wake, [&wake, &reported] {
      reported = true;
      wake.start(0);
    });
    connect(this, &QObject::destroyed, &wake, [&wake] { wake.start(0); });
    connect(this, &AudioPlayer::drainCutShort, &wake, [&wake] { wake.start(0); });
    wake.start(deadline);
    co_await wake;
    if (!self) co_return VoidResult::ok();
    if (drainCut_) break;
    if (!reported) {
      log().warning("The rest of the stream was not reported played in time; stopping");
      break;
    }
  }
  stopSent_ = true;
  // Nothing more of the stream plays once "stop" is on its way.
  release();
  auto stopping = channel_.call("stop", channels::ChannelMap{{"id", id_}});
  const channels::MethodReply stopped = co_await std::move(stopping);
  if (!self) co_return VoidResult::ok();
  state_ = AudioPlayerState::idle;
  if (AppErrorPtr error = audioErrorOf(stopped, "stop", kPlayerChannel)) {
    co_return VoidResult::error(std::move(error));
  }
  co_return VoidResult::ok();
}

}  // namespace solvane::audio_kit::client
