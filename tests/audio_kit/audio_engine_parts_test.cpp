/*
 * Exercises the audio parts that need no device: the byte buffer, the sample conversions and the
 * task queue. The buffer tests follow the read offset through dequeue, append and compaction. The
 * conversion tests run floats through gain and 16-bit packing and check the resulting bytes. The
 * queue tests record what the tasks do and look at the record once the queue is idle or the task
 * has signalled.
 */
#include "packages/audio_kit/linux/byte_buffer.h"
#include "packages/audio_kit/linux/pcm_convert.h"
#include "packages/audio_kit/linux/serial_queue.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <mutex>
#include <vector>

namespace solvane::audio_kit {
namespace {

// Bytes count up from start, so a slice can be named by its first value: seq(6, 4) is 4 to 9, what
// remains of seq(10) after four bytes are taken.
QByteArray seq(int n, char start = 0) {
  QByteArray out;
  for (int i = 0; i < n; ++i) out.append(static_cast<char>(start + i));
  return out;
}

TEST(ByteBufferTest, DequeueGivesExactSizesOrNothing) {
  ByteBuffer buffer;
  buffer.append(seq(10));
  EXPECT_FALSE(buffer.dequeue(11)) << "too few unread bytes";
  EXPECT_EQ(buffer.unread(), 10);
  EXPECT_EQ(buffer.dequeue(0), QByteArray());
  EXPECT_EQ(buffer.dequeue(4), seq(4));
  EXPECT_EQ(buffer.offset(), 4);
  EXPECT_EQ(buffer.dequeue(-1), seq(6, 4)) << "negative takes all unread";
  EXPECT_EQ(buffer.offset(), 0);
  EXPECT_FALSE(buffer.dequeue(-1)) << "nothing unread";
}

TEST(ByteBufferTest, AppendAfterEverythingReadStartsOverKeepingCapacity) {
  ByteBuffer buffer;
  const qsizetype capacity = buffer.capacity();
  EXPECT_GE(capacity, ByteBuffer::kInitialCapacity);
  buffer.append(seq(8));
  ASSERT_TRUE(buffer.dequeue(8));
  // An exact read of everything leaves the offset at the end; the next append is what resets it.
  EXPECT_EQ(buffer.offset(), 8);
  buffer.append(seq(2, 20));
  EXPECT_EQ(buffer.offset(), 0);
  EXPECT_EQ(buffer.dequeue(-1), seq(2, 20));
  EXPECT_GE(buffer.capacity(), capacity);
}

TEST(ByteBufferTest, CompactsOnlyAtTheThreshold) {
  // The second argument is the compaction threshold: an offset of 7 stays, and reading one more
  // byte reaches 8 and moves the unread bytes to the front.
  ByteBuffer buffer(16, 8);
  buffer.append(seq(12));
  ASSERT_TRUE(buffer.dequeue(7));
  EXPECT_EQ(buffer.offset(), 7) << "below the threshold";
  ASSERT_TRUE(buffer.dequeue(1));
  EXPECT_EQ(buffer.offset(), 0) << "compacted at the threshold";
  EXPECT_EQ(buffer.dequeue(-1), seq(4, 8));
}

struct GainRow {
  const char* name;
  float sample;
  float gain;
  int expected;
};

class GainAndClipping : public ::testing::TestWithParam<GainRow> {};

TEST_P(GainAndClipping, SaturatesInsteadOfWrapping) {
  std::vector<float> samples{GetParam().sample};
  scaleVolume(samples, GetParam().gain);
  const QByteArray pcm = floatToInt16(samples);
  ASSERT_EQ(pcm.size(), 2);
  // The low byte comes first. Going through uint8_t stops a negative char from sign-extending over
  // the other byte.
  const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[0]) |
                                               (static_cast<std::uint8_t>(pcm[1]) << 8));
  EXPECT_EQ(value, GetParam().expected);
}

// Full scale is 32768: 0.25 * 2 * 32768 gives 16384, while 0.9 * 2 = 1.8 lies beyond full scale
// and clips to 32767.
INSTANTIATE_TEST_SUITE_P(Rows, GainAndClipping,
                         ::testing::Values(GainRow{"positiveOverflow", 0.9f, 2.0f, 32767},
                                           GainRow{"negativeOverflow", -0.9f, 2.0f, -32768},
                                           GainRow{"quarterDoubled", 0.25f, 2.0f, 16384},
                                           GainRow{"halved", 0.5f, 0.5f, 8192},
                                           GainRow{"fullScaleNegative", -1.0f, 1.0f, -32768},
                                           GainRow{"justBelowFullScale", 32767.0f / 32768.0f, 1.0f,
                                                   32767},
                                           GainRow{"nanIsSilence", NAN, 1.0f, 0},
                                           GainRow{"infinityClips", INFINITY, 1.0f, 32767}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PcmConvertTest, Int16RoundTripsThroughFloat) {
  // The explicit length is needed because the data contains zero bytes. The pairs are -32768,
  // 32767 and 1, followed by one stray byte.
  const QByteArray pcm("\x00\x80\xff\x7f\x01\x00\x07", 7);
  const std::vector<float> samples = int16ToFloat(pcm);
  ASSERT_EQ(samples.size(), 3u) << "the trailing odd byte is ignored";
  EXPECT_EQ(samples[0], -1.0f);
  EXPECT_EQ(floatToInt16(samples), pcm.left(6));
}

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrder) {
  SerialQueue queue("com.audioKit.audio_player_test");
  std::mutex mutex;
  std::vector<int> seen;
  int running = 0;
  int maxRunning = 0;
  for (int i = 0; i < 200; ++i) {
    queue.post([&, i] {
      {
        std::lock_guard lock(mutex);
        // The lock is released before running is decremented, so an overlapping task could get in
        // and raise the maximum to 2.
        maxRunning = std::max(maxRunning, ++running);
        seen.push_back(i);
      }
      std::lock_guard lock(mutex);
      --running;
    });
  }
  // The tasks hold references to these locals, and the checks below read them without the lock, so
  // the queue must be idle first.
  queue.waitIdle();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(maxRunning, 1);
}

TEST(SerialQueueTest, MayBeDestroyedWhileATaskRuns) {
  // Declared outside the block so that it outlives the queue, as the task may still write to it
  // after the queue is gone.
  std::atomic<bool> ran{false};
  {
    SerialQueue queue("short");
    queue.post([&ran] {
      QThread::msleep(20);
      ran = true;
    });
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
}

}  // namespace
}  // namespace solvane::audio_kit
