/*
 * Creates playback and capture streams on one shared PulseEngine and hands each to the engine to
 * open. The stream is returned without waiting for the device; the outcome arrives through the
 * caller's StreamEvents.
 */
#include "packages/audio_kit/linux/pulse_audio_backend.h"

#include "packages/audio_kit/linux/pulse_capture_source.h"
#include "packages/audio_kit/linux/pulse_engine.h"
#include "packages/audio_kit/linux/pulse_pcm_output.h"

namespace solvane::audio_kit {

namespace {

// Opens the stream under the engine's lock, but reports a shut-down engine only after the lock is
// released, so the handler does not run while it is held. The caller gets the stream object even
// then, and learns of the failure from the event alone.
template <class Stream>
std::shared_ptr<Stream> opened(PulseEngine& engine, std::shared_ptr<Stream> stream,
                               const StreamEvents& events) {
  const bool running = engine.withLock([&] { engine.open(stream); });
  if (!running && events.failed) {
    events.failed(makeAppError<AudioEngineError>("The audio engine has shut down"));
  }
  return stream;
}

}  // namespace

PulseAudioBackend::PulseAudioBackend(Options options)
    : options_(std::move(options)), engine_(std::make_shared<PulseEngine>(options_.server)) {}

// Streams share ownership of the engine, so releasing this pointer would not end it while one is
// still held; it is shut down explicitly.
PulseAudioBackend::~PulseAudioBackend() { engine_->shutDown(); }

bool PulseAudioBackend::isConnected() const { return engine_->isConnected(); }

std::shared_ptr<PcmOutput> PulseAudioBackend::openOutput(StreamFormat format, StreamEvents events) {
  // The events are copied into the stream, not moved, because opened() still needs them.
  auto output = std::make_shared<PulsePcmOutput>(engine_, format, options_.sinkName, events);
  return opened(*engine_, std::move(output), events);
}

std::shared_ptr<CaptureSource> PulseAudioBackend::openCapture(StreamFormat format,
                                                              std::int64_t blockFrames,
                                                              BlockSink blocks,
                                                              StreamEvents events) {
  auto capture = std::make_shared<PulseCaptureSource>(
      engine_, format, blockFrames, std::move(blocks), options_.sourceName, events);
  return opened(*engine_, std::move(capture), events);
}

}  // namespace solvane::audio_kit
