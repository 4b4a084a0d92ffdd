#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace solvane {

// Runs `work` on the thread of `target`, from that thread's event loop, never inside this call.
// Callable from any thread. The work is dropped if `target` is destroyed before it runs. A task
// that throws is reported to the logger named `logName`; nothing it throws reaches the event
// loop. Returns whether the work was queued (false for a null target).
bool postToThreadOf(QObject* target, std::function<void()> work,
                    const std::string& logName = "toolkit");

// The same for an owner whose work may be posted by other threads after the owner is gone: the
// owner closes the poster in its destructor, and work posted later is dropped instead of reaching
// a destroyed object. Copies share one gate, so a worker can keep a copy without keeping the
// target alive.
class ThreadPoster {
 public:
  explicit ThreadPoster(QObject* target, std::string logName = "toolkit");

  // Returns whether the work was queued.
  bool post(std::function<void()> work) const;
  void close() const;
  bool isOpen() const;

 private:
  struct Gate {
    std::mutex mutex;
    QObject* target = nullptr;
    std::string logName;
  };
  std::shared_ptr<Gate> gate_;
};

}  // namespace solvane
