/*
 * Records float samples from the server and regroups them into blocks of exactly the requested
 * frame count. The server's read callback drains what is readable, and take() fills a pending
 * block and passes it to the sink when full. Samples that do not fill a block are not delivered
 * when the capture ends.
 */
#include "packages/audio_kit/linux/pulse_capture_source.h"

#include "packages/audio_kit/linux/pulse_engine.h"

#include <pulse/timeval.h>

namespace solvane::audio_kit {

namespace {

// How much the server gathers before it hands captured audio over.
constexpr pa_usec_t kFragmentUsec = 10 * PA_USEC_PER_MSEC;
constexpr const char* kStreamName = "麦克风";

}  // namespace

PulseCaptureSource::PulseCaptureSource(std::shared_ptr<PulseEngine> engine, StreamFormat format,
                                       std::int64_t blockFrames, AudioBackend::BlockSink blocks,
                                       std::string device, StreamEvents events)
    : PulseStream(std::move(engine), std::move(device), std::move(events)),
      format_(format),
      blockSamples_(static_cast<std::size_t>(blockFrames * format.channelCount)),
      blocks_(std::move(blocks)) {
  pending_.reserve(blockSamples_);
}

// Closing here, not only in the base class, happens while the pending block and the sink still
// exist.
PulseCaptureSource::~PulseCaptureSource() { close(); }

pa_stream* PulseCaptureSource::create(pa_context* context, const char* device,
                                      pa_stream_flags_t flags) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                            static_cast<std::uint8_t>(format_.channelCount)};
  pa_stream* stream = newVoiceStream(context, kStreamName, spec);
  if (stream == nullptr) return nullptr;
  pa_buffer_attr attr = serverChosenBuffering();
  // Ten milliseconds of 48000 Hz stereo is 480 frames of 8 bytes, so 3840 bytes.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  pa_stream_set_read_callback(stream, &PulseCaptureSource::onReadable, this);
  if (pa_stream_connect_record(stream, device, &attr, flags) < 0) {
    pa_stream_unref(stream);
    return nullptr;
  }
  return stream;
}

void PulseCaptureSource::onReadable(pa_stream* stream, std::size_t, void* userdata) {
  auto* raw = static_cast<PulseCaptureSource*>(userdata);
  // The lock keeps the object alive through the callback even if a block's handler drops the last
  // other reference; it yields null once destruction has begun.
  const auto keep = raw->weak_from_this().lock();
  if (!keep || stream != raw->stream()) return;
  raw->readAvailable();
}

void PulseCaptureSource::readAvailable() {
  while (isReady() && pa_stream_readable_size(stream()) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means nothing was there to read, and such a peek must not be followed by a drop.
    // A hole has null data but a nonzero length, and does need one.
    if (pa_stream_peek(stream(), &data, &bytes) < 0 || bytes == 0) return;
    const std::size_t count = bytes / sizeof(float);
    if (data == nullptr) {
      // A hole: the server lost audio here. Silence keeps the timing.
      const std::vector<float> silence(count, 0.0F);
      take(silence.data(), count);
    } else {
      take(static_cast<const float*>(data), count);
    }
    if (stream() == nullptr) return;  // stopped by what a block ran
    pa_stream_drop(stream());
  }
}

void PulseCaptureSource::take(const float* samples, std::size_t count) {
  while (count > 0 && !isEnded()) {
    // With 1024-frame stereo blocks of 2048 samples and pieces of 960, the third piece gives 128
    // to finish the block and 832 to start the next.
    const std::size_t n = std::min(count, blockSamples_ - pending_.size());
    pending_.insert(pending_.end(), samples, samples + n);
    samples += n;
    count -= n;
    if (pending_.size() == blockSamples_) {
      CaptureBlock block = std::move(pending_);
      // The pending block is made fresh before the sink runs, since a moved-from vector's contents
      // are unspecified.
      pending_ = CaptureBlock();
      pending_.reserve(blockSamples_);
      blocks_(std::move(block));
    }
  }
}

}  // namespace solvane::audio_kit
