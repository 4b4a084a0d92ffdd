/*
 * Takes a stream from connecting to its end on behalf of the playback and capture classes.
 * `connectTo` lets the subclass's `create` make the libpulse stream, `onState` turns its states
 * into `onReady` and the owner's events, and both `fail` and `close` end in `release`. `ended_` is
 * never reset, so an object serves one stream and ignores a connection that comes after its end.
 * The loop's lock must be held throughout; `close` takes it by itself.
 */
#include "packages/audio_kit/linux/pulse_stream.h"

#include "packages/audio_kit/linux/pulse_engine.h"
#include "toolkit/logging/logger.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

namespace solvane::audio_kit {

namespace {

// Takes over a stream that was closed while the server was still creating it: it is
// disconnected as soon as it exists, and let go once it has ended.
void closeWhenCreated(pa_stream* stream, void*) {
  // Runs once per state change: READY asks for the disconnect, and the TERMINATED that follows
  // drops the reference `release` left behind. It uses no user data, since the PulseStream may be
  // gone by then.
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: pa_stream_disconnect(stream); break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_unref(stream);
      break;
    default: break;
  }
}

// Why a stream ended that nobody stopped; `wasOpen` tells a device that went away from one
// that never opened.
std::string endText(pa_stream* stream, bool wasOpen) {
  pa_context* context = pa_stream_get_context(stream);
  // Checked first because a lost connection ends its streams too, whatever their own error says.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    return "The connection to the sound server was lost";
  }
  const int error = pa_context_errno(context);
  if (!wasOpen) return "The audio device could not be opened: " + pulseErrorText(error);
  // With PA_ERR_KILLED, a stream that had been ready reports a device that went away; one that had
  // not was already answered above as never opened.
  if (error == PA_ERR_KILLED || error == PA_ERR_NOENTITY || error == 0) {
    return "The audio device went away";
  }
  return "The audio stream failed: " + pulseErrorText(error);
}

}  // namespace

pa_stream* newVoiceStream(pa_context* context, const char* name, const pa_sample_spec& spec) {
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
  pa_stream* stream = pa_stream_new_with_proplist(context, name, &spec, &map, props);
  // The stream keeps its own copy of the properties, so the list is freed whether or not creation
  // worked.
  pa_proplist_free(props);
  return stream;
}

pa_buffer_attr serverChosenBuffering() {
  constexpr auto kServerChooses = static_cast<std::uint32_t>(-1);
  return pa_buffer_attr{kServerChooses, kServerChooses, kServerChooses, kServerChooses,
                        kServerChooses};
}

PulseStream::PulseStream(std::shared_ptr<PulseEngine> engine, std::string device,
                         StreamEvents events)
    : engine_(std::move(engine)), device_(std::move(device)), events_(std::move(events)) {}

// Does not close the stream: a subclass's `onEnded` can no longer be reached from here, so the
// subclass has to call `close` in its own destructor.
PulseStream::~PulseStream() = default;

pa_stream_flags_t PulseStream::baseFlags() const {
  auto flags = static_cast<unsigned>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                     PA_STREAM_AUTO_TIMING_UPDATE);
  if (!device_.empty()) flags |= PA_STREAM_DONT_MOVE;
  return static_cast<pa_stream_flags_t>(flags);
}

void PulseStream::connectTo(pa_context* context) {
  if (ended_ || stream_ != nullptr) return;
  pa_stream* stream = create(context, device_.empty() ? nullptr : device_.c_str(), baseFlags());
  if (stream == nullptr) {
    fail("The audio stream could not be opened: " + pulseErrorText(pa_context_errno(context)));
    return;
  }
  stream_ = stream;
  // Set after connecting has begun, yet READY or FAILED cannot be missed: the loop handles no
  // reply while the lock is held here.
  pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
}

void PulseStream::onState(pa_stream* stream, void* userdata) {
  auto* raw = static_cast<PulseStream*>(userdata);
  // Kept alive to the end of the callback: what it runs may drop the last owner.
  const auto self = raw->weak_from_this().lock();
  if (!self || stream != self->stream_) return;
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      self->ready_ = true;
      self->onReady();
      if (self->events_.opened) self->events_.opened();
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: self->fail(endText(stream, self->ready_)); break;
    default: break;
  }
}

void PulseStream::fail(const std::string& message) {
  if (ended_) return;
  logging::Logger::get("audio_kit.engine").warning("A sound stream ended: " + message);
  // Released before the event, so the owner's handler already sees an ended stream.
  release();
  if (events_.failed) events_.failed(makeAppError<AudioEngineError>(message));
}

void PulseStream::release() {
  const bool wasEnded = ended_;
  // Set before `onEnded`, so anything that runs while held data is dropped finds the stream ended.
  ended_ = true;
  ready_ = false;
  if (!wasEnded) onEnded();
  if (stream_ == nullptr) return;
  pa_stream* stream = std::exchange(stream_, nullptr);
  // These callbacks carry a raw pointer to this object, so they must be off before it can be
  // destroyed.
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
    // It cannot be disconnected before the server has made it.
    pa_stream_set_state_callback(stream, &closeWhenCreated, nullptr);
    return;
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

void PulseStream::close() {
  engine_->withLock([this] { release(); });
}

}  // namespace solvane::audio_kit
