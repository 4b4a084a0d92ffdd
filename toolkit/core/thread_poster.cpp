/*
 * Queues work onto another object's thread and logs what that work throws. `ThreadPoster` puts a
 * shared, mutex-guarded gate in front of this. Closing the gate nulls its target, which
 * `postToThreadOf` then refuses.
 */
#include "toolkit/core/thread_poster.h"

#include "toolkit/logging/logger.h"

#include <QMetaObject>

#include <exception>

namespace solvane {

bool postToThreadOf(QObject* target, std::function<void()> work, const std::string& logName) {
  if (target == nullptr || !work) return false;
  return QMetaObject::invokeMethod(
      target,
      [work = std::move(work), logName] {
        // Caught inside the queued task, because the caller of `postToThreadOf` has moved on by
        // the time it runs.
        try {
          work();
        } catch (const std::exception& e) {
          logging::Logger::get(logName).severe(std::string("A posted task threw: ") + e.what());
        } catch (...) {
          logging::Logger::get(logName).severe("A posted task threw");
        }
      },
      Qt::QueuedConnection);
}

ThreadPoster::ThreadPoster(QObject* target, std::string logName) : gate_(std::make_shared<Gate>()) {
  gate_->target = target;
  gate_->logName = std::move(logName);
}

bool ThreadPoster::post(std::function<void()> work) const {
  // Held while queuing, so `close` on the target's thread cannot slip between the check and
  // the post.
  std::lock_guard lock(gate_->mutex);
  return postToThreadOf(gate_->target, std::move(work), gate_->logName);
}

void ThreadPoster::close() const {
  std::lock_guard lock(gate_->mutex);
  // Stops later posts only; work already queued still runs if the target lives long enough.
  gate_->target = nullptr;
}

bool ThreadPoster::isOpen() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->target != nullptr;
}

}  // namespace solvane
