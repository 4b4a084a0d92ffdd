/*
 * Queues bytes at the tail of one array and serves reads from a moving offset, so taking a chunk
 * does not shift what remains. Consumed space is reclaimed when an append finds nothing unread,
 * when everything is taken at once, or when the offset reaches the threshold.
 */
#include "packages/audio_kit/linux/byte_buffer.h"

namespace solvane::audio_kit {

ByteBuffer::ByteBuffer(qsizetype initialCapacity, qsizetype optimizeThreshold)
    : optimizeThreshold_(optimizeThreshold) {
  buffer_.reserve(initialCapacity);
}

void ByteBuffer::clearKeepingCapacity() {
  buffer_.resize(0);  // keeps the allocation
  offset_ = 0;
}

void ByteBuffer::append(const QByteArray& bytes) {
  if (offset_ >= buffer_.size()) clearKeepingCapacity();
  buffer_.append(bytes);
}

std::optional<QByteArray> ByteBuffer::dequeue(qsizetype size) {
  if (size < 0) {
    if (unread() == 0) return std::nullopt;
    // Deep copies: a shared block would make the storage reallocate on its next write.
    QByteArray all(buffer_.constData() + offset_, unread());
    clearKeepingCapacity();
    return all;
  }
  // A size of zero passes this test and yields an empty chunk, not nullopt.
  if (unread() < size) return std::nullopt;
  QByteArray chunk(buffer_.constData() + offset_, size);
  offset_ += size;
  if (offset_ >= optimizeThreshold_) optimize();
  return chunk;
}

void ByteBuffer::optimize() {
  if (offset_ == 0) return;
  if (unread() > 0) {
    buffer_ = buffer_.mid(offset_);
    offset_ = 0;
  } else {
    clearKeepingCapacity();
  }
}

}  // namespace solvane::audio_kit
