#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "packages/audio_kit/linux/byte_buffer.h"
#include "packages/audio_kit/linux/serial_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace solvane::audio_kit {

// One started PCM stream: cuts the bytes written to it into chunks of `bufferSize` bytes on
// its own serial queue, schedules them on its output, and reports the position (in stream
// frames) each time a chunk has been played.
//
// Shared: work queued on its serial queue and chunk completions on the engine's thread hold it
// weakly and keep it alive while they run, so the manager may drop it on the GUI thread at any
// moment.
class AudioPlayer final : public std::enable_shared_from_this<AudioPlayer> {
 public:
  // Called with the new position; runs on the output's thread.
  using Progress = std::function<void(std::int64_t framePosition)>;

  static constexpr const char* kQueuePrefix = "com.audioKit.audio_player_";

  AudioPlayer(std::string id, StreamFormat format, std::int64_t bufferSize);
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  const std::string& id() const { return id_; }

  // Set once, right after construction and before any write.
  void setOutput(std::shared_ptr<PcmOutput> output) { output_ = std::move(output); }
  // Why the output ended, when it did; a failed player plays nothing more.
  const AppErrorPtr& failure() const { return failure_; }
  void setFailure(AppErrorPtr failure) { failure_ = std::move(failure); }

  void writeData(QByteArray bytes, Progress progress);
  void writeDone(Progress progress);
  // Stops the output: nothing unplayed is played or reported, and nothing is scheduled after.
  void stop();

  SerialQueue& queue() { return queue_; }

 private:
  void scheduleChunk(const QByteArray& chunk, const Progress& progress);
  void onChunkDone(qsizetype byteCount, const Progress& progress);

  const std::string id_;
  const StreamFormat format_;
  const std::int64_t bufferSize_;
  std::shared_ptr<PcmOutput> output_;
  AppErrorPtr failure_;  // touched on the GUI thread only
  SerialQueue queue_;
  ByteBuffer buffer_;  // touched only on `queue_`
  std::atomic<std::int64_t> currentFramePosition_{0};
};

}  // namespace solvane::audio_kit
