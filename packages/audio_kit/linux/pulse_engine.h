#pragma once

#include "toolkit/core/app_error.h"

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace solvane::audio_kit {

class PulseStream;

// The connection to the sound server and the audio thread (libpulse's threaded main loop) on
// which every stream callback runs. Streams and the context are touched only with the loop's
// lock held; `withLock` takes it from any other thread. The audio thread never waits for
// another thread.
class PulseEngine final {
 public:
  // `server` empty: the session's sound server (PULSE_SERVER or the client configuration).
  explicit PulseEngine(std::string server);
  ~PulseEngine();
  PulseEngine(const PulseEngine&) = delete;
  PulseEngine& operator=(const PulseEngine&) = delete;

  // Ends every stream without events, disconnects and stops the audio thread. Later calls of
  // `withLock` do nothing.
  void shutDown();

  bool isConnected() const { return connected_.load(); }
  bool onAudioThread() const { return std::this_thread::get_id() == threadId_; }
  // Runs `work` with the lock held (directly when already on the audio thread); returns false,
  // without running it, once the engine has shut down.
  bool withLock(const std::function<void()>& work);

  // With the lock held: opens `stream` as soon as the server is connected (at once when it
  // is), connecting first when needed; a server that cannot be reached fails it.
  void open(const std::shared_ptr<PulseStream>& stream);
  pa_context* context() const { return context_; }
  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }

 private:
  static void onContextState(pa_context* context, void* self);
  void connect();
  void failWaiting(const std::string& message);

  std::string server_;
  std::mutex lifeMutex_;  // held by `withLock` from other threads and by `shutDown`
  pa_threaded_mainloop* loop_ = nullptr;
  std::thread::id threadId_;
  pa_context* context_ = nullptr;
  std::atomic<bool> connected_{false};
  std::vector<std::weak_ptr<PulseStream>> waiting_;  // for the connection
  std::vector<std::weak_ptr<PulseStream>> streams_;  // every stream opened, for shutdown
};

// The error text of libpulse's error number.
std::string pulseErrorText(int error);

}  // namespace solvane::audio_kit
