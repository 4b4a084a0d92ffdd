#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace solvane::audio_kit {

// A byte FIFO that hands out bytes by moving a read offset and compacts only once the
// offset reaches a threshold.
class ByteBuffer final {
 public:
  static constexpr qsizetype kInitialCapacity = 131072;
  static constexpr qsizetype kOptimizeThreshold = 524288;

  explicit ByteBuffer(qsizetype initialCapacity = kInitialCapacity,
                      qsizetype optimizeThreshold = kOptimizeThreshold);

  void append(const QByteArray& bytes);
  // size ≥ 0: exactly `size` bytes, or nothing (and no change) when fewer are unread.
  // size < 0: every unread byte, or nothing when none is unread.
  std::optional<QByteArray> dequeue(qsizetype size);
  void optimize();

  qsizetype unread() const { return buffer_.size() - offset_; }
  qsizetype offset() const { return offset_; }
  qsizetype capacity() const { return buffer_.capacity(); }

 private:
  void clearKeepingCapacity();

  QByteArray buffer_;
  qsizetype optimizeThreshold_;
  qsizetype offset_ = 0;
};

}  // namespace solvane::audio_kit
