/*
 * Keeps one libpulse context on a threaded main loop and hands it to streams once it is ready. The
 * constructor starts the loop, learns its thread's id and begins connecting; `open` connects a
 * stream at once or parks it in `waiting_`, which `onContextState` empties on success and on
 * failure. The loop's lock guards the context and both lists, while `lifeMutex_` keeps the loop
 * from being freed under a caller on another thread. The lists hold weak pointers, so being listed
 * does not keep a stream alive.
 */
#include "packages/audio_kit/linux/pulse_engine.h"

#include "packages/audio_kit/linux/pulse_stream.h"
#include "toolkit/logging/logger.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

namespace solvane::audio_kit {

namespace {

constexpr const char* kApplicationName = "Solvane";
constexpr const char* kApplicationId = "solvane";
constexpr const char* kIconName = "solvane";

logging::Logger& log() { return logging::Logger::get("audio_kit.engine"); }

struct ThreadProbe {
  pa_threaded_mainloop* loop;
  std::thread::id* id;
};

}  // namespace

std::string pulseErrorText(int error) {
  const char* text = pa_strerror(error);
  return text != nullptr ? text : "Unknown error";
}

PulseEngine::PulseEngine(std::string server) : server_(std::move(server)) {
  loop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_set_name(loop_, "audio");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    // A null `loop_` marks an engine that cannot run: `withLock` returns false and `shutDown`
    // returns early.
    loop_ = nullptr;
    log().severe("The audio thread could not be started");
    return;
  }
  pa_threaded_mainloop_lock(loop_);
  // Learn the audio thread's id from the thread itself.
  ThreadProbe probe{loop_, &threadId_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  // The callback needs the loop's lock, which is given up only inside the wait below, so its
  // signal cannot come too early. `probe` can live on this stack because the constructor stays
  // here until the id is written.
  api->defer_new(
      api,
      [](pa_mainloop_api* a, pa_defer_event* event, void* userdata) {
        auto* p = static_cast<ThreadProbe*>(userdata);
        *p->id = std::this_thread::get_id();
        // A defer event fires on every loop iteration until it is disabled or freed.
        a->defer_free(event);
        pa_threaded_mainloop_signal(p->loop, 0);
      },
      &probe);
  while (threadId_ == std::thread::id()) pa_threaded_mainloop_wait(loop_);
  // Connected ahead of the first stream, so a start rarely waits for the server.
  connect();
  pa_threaded_mainloop_unlock(loop_);
}

PulseEngine::~PulseEngine() { shutDown(); }

void PulseEngine::shutDown() {
  std::lock_guard life(lifeMutex_);
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  // Streams go before the context: `release` takes off their callbacks, so the disconnect below is
  // not reported to them as a failure.
  for (const auto& weak : streams_) {
    if (const auto stream = weak.lock()) stream->release();
  }
  streams_.clear();
  waiting_.clear();
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  connected_ = false;
  pa_threaded_mainloop_unlock(loop_);
  // Stopping joins the audio thread, so the lock must be free by now and the caller must be
  // another thread.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

bool PulseEngine::withLock(const std::function<void()>& work) {
  // The audio thread already holds the loop's lock in its callbacks. Taking `lifeMutex_` here
  // could deadlock with `shutDown`, which holds it while it waits for this thread.
  if (onAudioThread()) {
    work();
    return true;
  }
  std::lock_guard life(lifeMutex_);
  if (loop_ == nullptr) return false;
  pa_threaded_mainloop_lock(loop_);
  // On this path `work` must not call `withLock` again, as `lifeMutex_` is not recursive.
  work();
  pa_threaded_mainloop_unlock(loop_);
  return true;
}

void PulseEngine::open(const std::shared_ptr<PulseStream>& stream) {
  // Forget streams that have gone, so the list does not grow with every reply.
  std::erase_if(streams_, [](const std::weak_ptr<PulseStream>& s) { return s.expired(); });
  streams_.push_back(stream);
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
    stream->connectTo(context_);
    return;
  }
  // Queued before `connect`, whose immediate failures are reported to whatever is in `waiting_`.
  waiting_.push_back(stream);
  if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) connect();
}

void PulseEngine::connect() {
  if (context_ != nullptr) {
    // A context that failed cannot connect again: a new one takes its place.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kApplicationName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, kApplicationId);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, kIconName);
  context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kApplicationName, props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    failWaiting("Could not connect to the sound server");
    return;
  }
  pa_context_set_state_callback(context_, &PulseEngine::onContextState, this);
  // Never spawns a sound server of its own: the desktop session runs one.
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    failWaiting("Could not connect to the sound server: " +
                pulseErrorText(pa_context_errno(context_)));
  }
}

void PulseEngine::onContextState(pa_context* context, void* userdata) {
  auto* self = static_cast<PulseEngine*>(userdata);
  if (context != self->context_) return;
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      self->connected_ = true;
      // Taken out of the member first: a stream that fails here runs its owner's handler, which
      // may call `open` and add to `waiting_` during the loop.
      auto waiting = std::exchange(self->waiting_, {});
      for (const auto& weak : waiting) {
        if (const auto stream = weak.lock()) stream->connectTo(context);
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
      const bool wasConnected = self->connected_.exchange(false);
      if (wasConnected) log().warning("The connection to the sound server was lost");
      // Streams of this context end through their own state callbacks.
      self->failWaiting("Could not connect to the sound server: " +
                        pulseErrorText(pa_context_errno(context)));
      break;
    }
    default: break;
  }
}

void PulseEngine::failWaiting(const std::string& message) {
  auto waiting = std::exchange(waiting_, {});
  for (const auto& weak : waiting) {
    if (const auto stream = weak.lock()) stream->fail(message);
  }
}

}  // namespace solvane::audio_kit
