/*
 * Carries written bytes to the output in stages: a write is posted to the serial queue, buffered,
 * cut into chunks and scheduled, and each completion advances the frame position and reports it.
 * Jobs on the queue keep the order of the writes.
 */
#include "packages/audio_kit/linux/audio_player.h"

namespace solvane::audio_kit {

AudioPlayer::AudioPlayer(std::string id, StreamFormat format, std::int64_t bufferSize)
    : id_(std::move(id)), format_(format), bufferSize_(bufferSize), queue_(kQueuePrefix + id_) {}

void AudioPlayer::writeData(QByteArray bytes, Progress progress) {
  // The player must be owned by a shared_ptr, or the weak pointer is empty and the job does
  // nothing. Bytes still queued when the player goes away are dropped.
  queue_.post([weak = weak_from_this(), bytes = std::move(bytes), progress = std::move(progress)] {
    const auto self = weak.lock();
    if (!self) return;
    self->buffer_.append(bytes);
    // With a bufferSize of 4, writes of 6 and 3 bytes each yield one chunk, and 1 byte is left for
    // writeDone().
    while (self->buffer_.unread() >= self->bufferSize_) {
      const auto chunk = self->buffer_.dequeue(self->bufferSize_);
      if (!chunk) break;
      self->scheduleChunk(*chunk, progress);
    }
  });
}

void AudioPlayer::writeDone(Progress progress) {
  queue_.post([weak = weak_from_this(), progress = std::move(progress)] {
    const auto self = weak.lock();
    if (!self) return;
    // The tail is shorter than a full chunk, so writeData() alone would never schedule it.
    if (const auto rest = self->buffer_.dequeue(-1)) self->scheduleChunk(*rest, progress);
  });
}

void AudioPlayer::scheduleChunk(const QByteArray& chunk, const Progress& progress) {
  const qsizetype bytesPerFrame = static_cast<qsizetype>(format_.bytesPerFrame());
  if (chunk.size() < bytesPerFrame) return;  // less than one frame: nothing to play
  // At 4 bytes per frame, a 10-byte chunk holds 2 frames, so 8 bytes are scheduled.
  const qsizetype frames = chunk.size() / bytesPerFrame;
  // The bytes of an incomplete last frame are dropped.
  QByteArray pcm = chunk.left(frames * bytesPerFrame);
  const qsizetype byteCount = chunk.size();
  // A stopped output refuses the chunk, so nothing is scheduled after "stop".
  output_->schedule(std::move(pcm), [weak = weak_from_this(), byteCount, progress] {
    if (const auto self = weak.lock()) self->onChunkDone(byteCount, progress);
  });
}

void AudioPlayer::onChunkDone(qsizetype byteCount, const Progress& progress) {
  // fetch_add returns the old position, so the chunk's frames are added again: 100 plus 2 reports
  // 102.
  const std::int64_t position =
      currentFramePosition_.fetch_add(byteCount / format_.bytesPerFrame()) +
      byteCount / format_.bytesPerFrame();
  progress(position);
}

void AudioPlayer::stop() {
  // The output is null until setOutput() has been called.
  if (output_) output_->stop();
}

}  // namespace solvane::audio_kit
