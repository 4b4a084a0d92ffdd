#pragma once

#include "toolkit/channels/method_channel.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace solvane::audio_kit::client {

enum class AudioPlayerState { idle, starting, started, stopping };
std::string toString(AudioPlayerState state);  // "AudioPlayerState.idle"

// Plays one stream of 16-bit PCM (16 kHz mono) on the native player: one object per reply.
// Creating it installs its handler for the native progress reports, in place of the previous
// player's. Everything runs on the GUI thread.
class AudioPlayer final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(AudioPlayer)

 public:
  static constexpr qsizetype kInitialHistory = 960000;  // 30 s of the stream
  static constexpr int kBytesPerFrame = 2;
  // How long a drain waits for the next progress report beyond the unplayed audio's own
  // playing time before it gives up and stops the native player.
  static constexpr std::chrono::milliseconds kDefaultDrainSlack{2000};

  explicit AudioPlayer(channels::ChannelMessenger& messenger,
                       std::chrono::milliseconds drainSlack = kDefaultDrainSlack,
                       QObject* parent = nullptr);
  // A player dropped while it is not idle still stops its native player, which would
  // otherwise play out everything it holds and keep its device.
  ~AudioPlayer() override;

  const std::string& id() const { return id_; }
  AudioPlayerState state() const { return state_; }
  std::int64_t framePosition() const { return framePosition_; }
  qsizetype written() const { return written_; }
  qsizetype historyCapacity() const { return historyCapacity_; }

  QCoro::Task<VoidResult> start();
  // Adds a chunk of the stream; chunks are played in order. Chunks that come before the
  // player has started are held and written once it has.
  void addInput(const QByteArray& chunk);
  // Ends the stream. With `drain`, waits until everything written has been reported played
  // (with a deadline), then stops the native player. A stop while starting is carried out,
  // draining as asked (a stop without draining wins), as soon as the start completes; a stop
  // without draining while a drain runs ends the drain at once.
  QCoro::Task<VoidResult> stop(bool drain = true);

  // The audio the native end reports as played, in order. Never closed.
  EventStream<QByteArray>& playedAudio() { return playedAudio_; }

 signals:
  void progressed();
  void drainCutShort();

 private:
  void handleNative(const channels::MethodCall& call, const channels::MethodResult& result);
  void onFrameProgress(std::int64_t framePosition);
  void sendWrite(const QByteArray& chunk);
  QCoro::Task<VoidResult> finish(bool drain);
  // The bytes of the stream up to a reported frame position, never beyond what was written.
  qsizetype writtenBytesUpTo(std::int64_t framePosition) const;
  bool allPlayed() const;

  std::string id_;
  std::chrono::milliseconds drainSlack_;
  channels::MethodChannel channel_;
  AudioPlayerState state_ = AudioPlayerState::idle;
  QByteArray history_;
  qsizetype historyCapacity_ = kInitialHistory;
  qsizetype written_ = 0;
  std::int64_t framePosition_ = 0;
  std::vector<QByteArray> held_;
  bool inputClosed_ = false;
  bool stopRequested_ = false;
  bool drainRequested_ = false;  // how the stop asked for while starting ends the stream
  bool stopSent_ = false;        // "stop" went out for this stream
  bool drainCut_ = false;        // a stop without draining came while a drain ran
  EventStream<QByteArray> playedAudio_;
};

}  // namespace solvane::audio_kit::client
