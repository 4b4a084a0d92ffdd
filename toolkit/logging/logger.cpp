/*
 * Keeps a process-wide tree of named loggers, where dots in a name separate parent from child. A
 * record is checked once against the effective level of the logger it was made at, then passed to
 * the listeners of that logger and of its ancestors up to the root. Loggers are created on first
 * request and stay for the life of the process, so references to them remain valid.
 */
#include "toolkit/logging/logger.h"

namespace solvane::logging {
namespace {

// The hierarchy is process-wide, like the loggers of any logging library; it is guarded by
// one mutex so that native threads may log too.
struct Hierarchy {
  // Recursive because get calls itself for the parent while holding it.
  std::recursive_mutex mutex;
  std::map<std::string, std::unique_ptr<Logger>> byName;
};

Hierarchy& hierarchy() {
  static auto* instance = new Hierarchy;  // never destroyed: loggers may log during exit
  return *instance;
}

}  // namespace

Logger& Logger::root() { return get(""); }

Logger& Logger::get(const std::string& name) {
  Hierarchy& h = hierarchy();
  std::lock_guard lock(h.mutex);
  auto it = h.byName.find(name);
  if (it != h.byName.end()) return *it->second;
  Logger* parent = nullptr;
  if (!name.empty()) {
    const auto dot = name.rfind('.');
    // Asking for "a.b" first creates "a", which in turn creates the root "", so a logger's parent
    // exists before it does.
    parent = &get(dot == std::string::npos ? std::string() : name.substr(0, dot));
  }
  auto logger = std::unique_ptr<Logger>(new Logger(name, parent));
  if (!parent) logger->level_ = level::kInfo;
  Logger& ref = *logger;
  h.byName.emplace(name, std::move(logger));
  return ref;
}

void Logger::setLevel(std::optional<int> level) {
  std::lock_guard lock(hierarchy().mutex);
  if (!parent_ && !level) level = level::kInfo;  // the root always has a level
  level_ = level;
}

int Logger::effectiveLevel() const {
  std::lock_guard lock(hierarchy().mutex);
  for (const Logger* logger = this; logger; logger = logger->parent_) {
    if (logger->level_) return *logger->level_;
  }
  return level::kInfo;
}

Logger::ListenerId Logger::listen(Listener listener) {
  std::lock_guard lock(hierarchy().mutex);
  const ListenerId id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void Logger::unlisten(ListenerId id) {
  std::lock_guard lock(hierarchy().mutex);
  listeners_.erase(id);
}

void Logger::log(int level, const std::string& message, AppErrorPtr error) {
  if (!isLoggable(level)) return;
  LogRecord record{level, name_, message, std::move(error), std::chrono::system_clock::now()};
  for (Logger* logger = this; logger; logger = logger->parent_) logger->publish(record);
}

void Logger::publish(const LogRecord& record) {
  std::vector<Listener> targets;
  {
    // The listeners are copied and then called without the lock, so one may log, listen or
    // unlisten itself. A listener removed meanwhile can still receive this record.
    std::lock_guard lock(hierarchy().mutex);
    for (const auto& [id, listener] : listeners_) targets.push_back(listener);
  }
  for (const Listener& listener : targets) listener(record);
}

}  // namespace solvane::logging
