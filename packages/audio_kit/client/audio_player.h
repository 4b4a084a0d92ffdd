#pragma once

#include "toolkit/channels/method_channel.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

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
  static constexpr int kBytesPerFrame = 2;
  // The audio written and not yet reported played that makes the player full: a few seconds
  // of the stream beyond what is playing. Its writer is asked to hold back (fullChanged) until
  // playing has brought it under kRoomBelow. A writer that goes on anyway is still taken.
  static constexpr qsizetype kFullAt = 4 * 32000;
  static constexpr qsizetype kRoomBelow = 2 * 32000;
  // A full player whose native end reports no progress for this long stops asking its writer
  // to hold back (a stalled device must not stall the writer for ever) until progress comes.
  static constexpr std::chrono::milliseconds kStallTimeout{5000};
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
  // Written and not yet reported played; only these bytes are kept.
  qsizetype unplayedBytes() const { return written_ - playedBytes_; }
  // The memory the kept audio takes.
  qsizetype keptCapacity() const;
  // Whether the writer should hold back (see kFullAt).
  bool isFull() const { return full_; }
  void setStallTimeout(std::chrono::milliseconds timeout) { stallTimer_.setInterval(timeout); }

  QCoro::Task<VoidResult> start();
  // Adds a chunk of the stream; chunks are played in order. Chunks that come before the
  // player has started are held and written once it has. Only the audio not yet played is
  // kept (for the played-audio slices); a stopped player keeps nothing.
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
  // The player became full, or has room again.
  void fullChanged(bool full);

 private:
  void handleNative(const channels::MethodCall& call, const channels::MethodResult& result);
  void onFrameProgress(std::int64_t framePosition);
  void sendWrite(const QByteArray& chunk);
  void setFull(bool full);
  void onStalled();
  // Drops all kept audio: the stream is over.
  void release();
  QCoro::Task<VoidResult> finish(bool drain);
  // The bytes of the stream up to a reported frame position, never beyond what was written.
  qsizetype writtenBytesUpTo(std::int64_t framePosition) const;
  bool allPlayed() const;

  std::string id_;
  std::chrono::milliseconds drainSlack_;
  channels::MethodChannel channel_;
  AudioPlayerState state_ = AudioPlayerState::idle;
  // The unplayed audio: bytes playedBytes_ … written_ of the stream, from unplayedStart_ on.
  QByteArray unplayed_;
  qsizetype unplayedStart_ = 0;
  qsizetype playedBytes_ = 0;
  qsizetype written_ = 0;
  bool full_ = false;
  bool stalled_ = false;
  QTimer stallTimer_;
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
