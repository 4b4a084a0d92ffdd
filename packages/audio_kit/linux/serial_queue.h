#pragma once

#include <functional>
#include <memory>
#include <string>

namespace solvane::audio_kit {

// Runs tasks one after another, in the order posted, on a pool thread. The queue's state is
// shared with the running drain, so the queue may be destroyed while a task runs.
class SerialQueue final {
 public:
  explicit SerialQueue(std::string label);
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  void post(std::function<void()> task);
  // Blocks until every task posted so far has run (for tests and shutdown; never on the
  // GUI thread during normal work).
  void waitIdle();

  struct State;  // shared with the drain that runs on the pool

 private:
  std::shared_ptr<State> state_;
};

}  // namespace solvane::audio_kit
