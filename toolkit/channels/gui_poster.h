#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace solvane::channels {

// Posts work from any thread to the thread of a target QObject, for as long as that object
// lives. The owner calls `close()` in its destructor; work posted later is dropped, and work
// already queued for the destroyed object is discarded by Qt. Copies share one gate, so
// tasks on other threads can keep a copy without keeping the target alive.
class GuiPoster {
 public:
  explicit GuiPoster(QObject* target);

  // Returns whether the work was queued.
  bool post(std::function<void()> work) const;
  void close() const;

 private:
  struct Gate {
    std::mutex mutex;
    QObject* target;
  };
  std::shared_ptr<Gate> gate_;
};

}  // namespace solvane::channels
