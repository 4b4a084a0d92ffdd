#include "packages/audio_kit/linux/pulse_pcm_output.h"

#include "packages/audio_kit/linux/pulse_engine.h"
#include "toolkit/logging/logger.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <vector>

namespace solvane::audio_kit {

namespace {

// What the server holds ahead of the device: enough for a busy machine, small enough that a
// reply is heard without delay and a stop silences at once.
constexpr pa_usec_t kTargetBufferUsec = 30 * PA_USEC_PER_MSEC;
// How often the played clock is read while chunks wait for it.
constexpr pa_usec_t kClockTickUsec = 10 * PA_USEC_PER_MSEC;
// A device latency beyond this is not believed when a stream has run dry.
constexpr pa_usec_t kMaxDeviceLatencyUsec = 500 * PA_USEC_PER_MSEC;
constexpr const char* kStreamName = "老师的声音";

}  // namespace

PulsePcmOutput::PulsePcmOutput(std::shared_ptr<PulseEngine> engine, StreamFormat format,
                               std::string device, StreamEvents events)
    : PulseStream(std::move(engine), std::move(device), std::move(events)), format_(format) {}

PulsePcmOutput::~PulsePcmOutput() { close(); }

pa_stream* PulsePcmOutput::create(pa_context* context, const char* device,
                                  pa_stream_flags_t flags) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(format_.sampleRate),
                            static_cast<std::uint8_t>(format_.channelCount)};
  pa_stream* stream = newVoiceStream(context, kStreamName, spec);
  if (stream == nullptr) return nullptr;
  pa_buffer_attr attr = serverChosenBuffering();
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetBufferUsec, &spec));
  pa_stream_set_write_callback(stream, &PulsePcmOutput::onWritable, this);
  pa_stream_set_underflow_callback(stream, &PulsePcmOutput::onUnderflow, this);
  if (pa_stream_connect_playback(stream, device, &attr, flags, nullptr, nullptr) < 0) {
    pa_stream_unref(stream);
    return nullptr;
  }
  return stream;
}

bool PulsePcmOutput::schedule(QByteArray pcm, std::function<void()> played) {
  bool kept = false;
  engine().withLock([&] {
    if (isEnded()) return;
    scheduledFrames_ += pcm.size() / format_.bytesPerFrame();
    unwritten_.push_back(Chunk{std::move(pcm), 0, scheduledFrames_, std::move(played)});
    kept = true;
    writeMore();
  });
  return kept;
}

void PulsePcmOutput::onReady() { writeMore(); }

void PulsePcmOutput::onEnded() {
  if (clock_ != nullptr) {
    engine().api()->time_free(clock_);
    clock_ = nullptr;
  }
  clockRunning_ = false;
  unwritten_.clear();
  unplayed_.clear();
}

void PulsePcmOutput::writeMore() {
  if (!isReady()) return;
  std::size_t room = pa_stream_writable_size(stream());
  if (room == static_cast<std::size_t>(-1)) return;
  const auto bytesPerFrame = static_cast<std::size_t>(format_.bytesPerFrame());
  bool wrote = false;
  while (!unwritten_.empty()) {
    Chunk& chunk = unwritten_.front();
    std::size_t n = std::min(room, static_cast<std::size_t>(chunk.data.size() - chunk.written));
    n -= n % bytesPerFrame;
    if (n == 0) break;
    if (pa_stream_write(stream(), chunk.data.constData() + chunk.written, n, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0) {
      fail("The audio stream failed: " +
           pulseErrorText(pa_context_errno(pa_stream_get_context(stream()))));
      return;
    }
    chunk.written += static_cast<qsizetype>(n);
    room -= n;
    wrote = true;
    if (chunk.written == chunk.data.size()) {
      writtenFrames_ = chunk.endFrame;
      unplayed_.push_back(std::move(chunk));
      unwritten_.pop_front();
    }
  }
  if (!wrote) return;
  dry_ = false;
  if (unwritten_.empty()) {
    // Everything there is has been handed over: play it now rather than wait for the server's
    // start threshold, which the end of a reply may never reach.
    if (pa_operation* op = pa_stream_trigger(stream(), nullptr, nullptr)) pa_operation_unref(op);
  }
  runClock();
}

void PulsePcmOutput::checkPlayed() {
  if (!isReady() || unplayed_.empty()) return;
  pa_usec_t usec = 0;
  std::int64_t playedFrames = 0;
  if (pa_stream_get_time(stream(), &usec) >= 0) {
    // Never ahead of what the server was given, however the clock is interpolated.
    playedFrames =
        std::min(static_cast<std::int64_t>(usec * static_cast<pa_usec_t>(format_.sampleRate) /
                                           PA_USEC_PER_SEC),
                 writtenFrames_);
  }
  if (dry_ && pa_rtclock_now() >= drainedAt_) playedFrames = std::max(playedFrames, drainedFrames_);
  std::vector<std::function<void()>> done;
  // One frame of tolerance for the clock's rounding.
  while (!unplayed_.empty() && unplayed_.front().endFrame <= playedFrames + 1) {
    done.push_back(std::move(unplayed_.front().played));
    unplayed_.pop_front();
  }
  for (auto& played : done) {
    if (played) played();
  }
}

void PulsePcmOutput::runClock() {
  if (clockRunning_ || unplayed_.empty() || isEnded()) return;
  const pa_usec_t at = pa_rtclock_now() + kClockTickUsec;
  pa_context* context = pa_stream_get_context(stream());
  if (clock_ == nullptr) {
    clock_ = pa_context_rttime_new(context, at, &PulsePcmOutput::onClockTick, this);
  } else {
    pa_context_rttime_restart(context, clock_, at);
  }
  clockRunning_ = clock_ != nullptr;
}

void PulsePcmOutput::onWritable(pa_stream* stream, std::size_t, void* userdata) {
  auto* raw = static_cast<PulsePcmOutput*>(userdata);
  const auto keep = raw->weak_from_this().lock();
  if (!keep || stream != raw->stream()) return;
  raw->writeMore();
}

void PulsePcmOutput::onUnderflow(pa_stream* stream, void* userdata) {
  auto* raw = static_cast<PulsePcmOutput*>(userdata);
  const auto keep = raw->weak_from_this().lock();
  if (!keep || stream != raw->stream()) return;
  raw->dry_ = true;
  raw->drainedFrames_ = raw->writtenFrames_;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  const pa_usec_t deviceLatency =
      timing != nullptr ? std::min(timing->sink_usec, kMaxDeviceLatencyUsec) : 0;
  raw->drainedAt_ = pa_rtclock_now() + deviceLatency;
  const int count = ++raw->underruns_;
  logging::Logger::get("audio_kit.engine")
      .info("Playback ran dry (" + std::to_string(count) + " times so far)");
}

void PulsePcmOutput::onClockTick(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void* userdata) {
  auto* raw = static_cast<PulsePcmOutput*>(userdata);
  const auto keep = raw->weak_from_this().lock();
  if (!keep) return;
  raw->clockRunning_ = false;
  raw->checkPlayed();
  if (raw->dry_ && raw->isReady() && !raw->unplayed_.empty()) {
    // The server stopped the clock when the stream ran dry; fresh timing moves it on to the
    // end of what the device has played since.
    if (pa_operation* op = pa_stream_update_timing_info(raw->stream(), nullptr, nullptr)) {
      pa_operation_unref(op);
    }
  }
  raw->runClock();
}

}  // namespace solvane::audio_kit
