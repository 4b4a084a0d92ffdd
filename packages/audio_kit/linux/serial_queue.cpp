/*
 * Runs posted tasks one at a time on Qt's global thread pool. A post starts a drain only when none
 * is running, and the drain works until it finds the deque empty. Both decide under the same
 * mutex, so a new task is either seen by the current drain or starts another, and none is left
 * behind.
 */
#include "packages/audio_kit/linux/serial_queue.h"

#include "toolkit/logging/logger.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace solvane::audio_kit {

struct SerialQueue::State {
  std::string label;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> tasks;
  bool running = false;
};

namespace {

void drain(const std::shared_ptr<SerialQueue::State>& state);

}  // namespace

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::post(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->tasks.push_back(std::move(task));
  if (state_->running) return;
  state_->running = true;
  QThreadPool::globalInstance()->start([state = state_] { drain(state); });
}

void SerialQueue::waitIdle() {
  std::unique_lock lock(state_->mutex);
  // A task must not wait on its own queue: running stays true until that task has returned.
  state_->idle.wait(lock, [this] { return !state_->running && state_->tasks.empty(); });
}

namespace {

void drain(const std::shared_ptr<SerialQueue::State>& state) {
  for (;;) {
    // Declared inside the loop so that a task's captures are released outside the lock and before
    // the next task starts.
    std::function<void()> task;
    {
      std::lock_guard lock(state->mutex);
      if (state->tasks.empty()) {
        state->running = false;
        state->idle.notify_all();
        return;
      }
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    // Exceptions end here; one that escaped would leave running set and later tasks would never
    // start.
    try {
      task();
    } catch (const std::exception& e) {
      logging::Logger::get("audio_kit").severe(state->label + ": a task threw: " + e.what());
    } catch (...) {
      logging::Logger::get("audio_kit").severe(state->label + ": a task threw");
    }
  }
}

}  // namespace

}  // namespace solvane::audio_kit
