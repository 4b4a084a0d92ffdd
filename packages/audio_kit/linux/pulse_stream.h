#pragma once

#include "packages/audio_kit/linux/audio_backend.h"

#include <pulse/context.h>
#include <pulse/stream.h>

#include <memory>
#include <string>

namespace solvane::audio_kit {

class PulseEngine;

// What playback and capture streams share: connecting once the server is there, the stream's
// life and its end. Everything runs with the engine's lock held. A stream connects to the
// server's default device unless a device is named, and then follows the default as it
// changes; a named device is kept, and its stream ends when it goes away.
//
// Shared: each sound-server callback holds the stream for as long as it runs, since what it
// calls may drop the owner's last reference.
class PulseStream : public std::enable_shared_from_this<PulseStream> {
 public:
  PulseStream(std::shared_ptr<PulseEngine> engine, std::string device, StreamEvents events);
  virtual ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Creates and connects the stream on a ready context.
  void connectTo(pa_context* context);
  // Ends the stream with `message`, once; nothing more plays or is delivered.
  void fail(const std::string& message);
  // Ends the stream without telling anyone (stop, shutdown).
  void release();

 protected:
  // Makes the stream and connects it; returns null (with the context's error set) on failure.
  virtual pa_stream* create(pa_context* context, const char* device, pa_stream_flags_t flags) = 0;
  virtual void onReady() {}
  // The stream has ended: drop what is held.
  virtual void onEnded() {}

  // Stops the stream from any thread (at once, or as soon as it has connected).
  void close();
  bool isEnded() const { return ended_; }
  bool isReady() const { return stream_ != nullptr && !ended_ && ready_; }
  pa_stream* stream() const { return stream_; }
  PulseEngine& engine() const { return *engine_; }
  // The flags every stream shares: small buffers, exact timing, and (for a named device) no
  // moving.
  pa_stream_flags_t baseFlags() const;

 private:
  static void onState(pa_stream* stream, void* self);

  std::shared_ptr<PulseEngine> engine_;
  std::string device_;
  StreamEvents events_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool ended_ = false;
};

// A new voice stream of `spec` in the default channel layout, named `name` in the desktop's sound
// settings and carrying the media role the sound server routes voice calls by; null when the
// server refuses it.
pa_stream* newVoiceStream(pa_context* context, const char* name, const pa_sample_spec& spec);

// Buffering the server chooses for every field; a stream sets the one field it cares about.
pa_buffer_attr serverChosenBuffering();

}  // namespace solvane::audio_kit
