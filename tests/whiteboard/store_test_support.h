/*
 * Lets a test block on a coroutine and read back what was logged meanwhile. The two overloads of
 * finish turn a task into a plain value by hooking a continuation on it and spinning the event
 * loop until that has run. LogCapture puts itself in as the application logger's sink and rebuilds
 * events from the lines it is handed, under a mutex.
 */
#pragma once

#include "tests/support/wait.h"
#include "toolkit/logging/app_logger.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace solvane::whiteboard::testing {

// Runs a task to its end while the event loop spins, within a bound; none when it did not end.
template <class T>
std::optional<T> finish(QCoro::Task<T> task,
                        std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  // Shared with the continuation instead of being a local it refers to: after a timeout the task
  // can still end later and must find live memory to write to.
  auto outcome = std::make_shared<std::optional<T>>();
  auto chained = task.then([outcome](T value) { *outcome = std::move(value); });
  solvane::testing::waitUntil([outcome] { return outcome->has_value(); }, bound);
  return *outcome;
}

inline bool finish(QCoro::Task<void> task,
                   std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  auto done = std::make_shared<bool>(false);
  auto chained = task.then([done] { *done = true; });
  return solvane::testing::waitUntil([done] { return *done; }, bound);
}

// Collects the application log's events (level and message, wrapped lines joined again) while
// it lives.
class LogCapture {
 public:
  struct Event {
    std::string level;
    std::string text;
  };

  LogCapture() {
    auto& logger = logging::appLogger();
    wasEnabled_ = logger.enabled();
    logger.setEnabled(true);
    logger.setSink([this](std::string_view line) { add(std::string(line)); });
  }
  ~LogCapture() {
    auto& logger = logging::appLogger();
    // The sink holds this object's address, so it has to go before the members do.
    logger.setSink(nullptr);
    logger.setEnabled(wasEnabled_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool contains(const std::string& level, const std::string& part) const {
    for (const Event& e : events()) {
      if (e.level == level && e.text.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  void add(const std::string& line) {
    static const std::regex head(R"(^\d\d:\d\d:\d\d\.\d\d\d (\w+) )");
    std::lock_guard lock(mutex_);
    std::smatch match;
    if (std::regex_search(line, match, head)) {
      // For "12:34:56.789 ERROR Disk full" the head is 19 characters long, and a following line
      // without a head loses its first 19.
      headLength_ = static_cast<std::size_t>(match.length(0));
      events_.push_back({match[1].str(), line.substr(headLength_)});
    } else if (!events_.empty()) {
      // A line shorter than the head adds nothing; without the clamp substr would throw.
      events_.back().text += line.substr(std::min(headLength_, line.size()));
    }
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::size_t headLength_ = 0;
  bool wasEnabled_ = false;
};

}  // namespace solvane::whiteboard::testing
