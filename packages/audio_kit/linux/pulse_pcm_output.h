#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "packages/audio_kit/linux/pulse_stream.h"

#include <pulse/mainloop-api.h>

#include <atomic>
#include <deque>
#include <functional>

namespace solvane::audio_kit {

// A playback stream with a small target buffer. Chunks wait here until the server asks for
// data, so the server holds only tens of milliseconds and a stop silences at once. A chunk
// counts as played once the stream's clock (the server's timing, interpolated) has passed
// its end.
class PulsePcmOutput final : public PulseStream, public PcmOutput {
 public:
  PulsePcmOutput(std::shared_ptr<PulseEngine> engine, StreamFormat format, std::string device,
                 StreamEvents events);
  ~PulsePcmOutput() override;

  bool schedule(QByteArray pcm, std::function<void()> played) override;
  void stop() override { close(); }

  // Times the stream ran dry while it played.
  int underruns() const { return underruns_.load(); }

 private:
  struct Chunk {
    QByteArray data;
    qsizetype written = 0;      // bytes handed to the server
    std::int64_t endFrame = 0;  // stream frames up to the end of this chunk
    std::function<void()> played;
  };

  pa_stream* create(pa_context* context, const char* device, pa_stream_flags_t flags) override;
  void onReady() override;
  void onEnded() override;

  void writeMore();
  void checkPlayed();
  void runClock();
  static void onWritable(pa_stream* stream, std::size_t bytes, void* self);
  static void onUnderflow(pa_stream* stream, void* self);
  static void onClockTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                          void* self);

  const StreamFormat format_;
  std::deque<Chunk> unwritten_;  // not yet (fully) handed to the server
  std::deque<Chunk> unplayed_;   // handed over, waiting for the played clock
  std::int64_t scheduledFrames_ = 0;
  std::int64_t writtenFrames_ = 0;
  // Ran dry since the last write: everything handed over has gone to the device, which plays
  // it out within its own latency. The stream's clock stops short of the end by that latency
  // (the device goes on with silence), so the end counts as played once it has passed.
  bool dry_ = false;
  pa_usec_t drainedAt_ = 0;  // when what was handed over has surely been played
  std::int64_t drainedFrames_ = 0;
  pa_time_event* clock_ = nullptr;
  bool clockRunning_ = false;
  std::atomic<int> underruns_{0};
};

}  // namespace solvane::audio_kit
