#pragma once

#include "toolkit/core/app_error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace solvane::logging {

// Numeric levels of the hierarchical loggers.
namespace level {
inline constexpr int kAll = 0;
inline constexpr int kFinest = 300;
inline constexpr int kFiner = 400;
inline constexpr int kFine = 500;
inline constexpr int kConfig = 700;
inline constexpr int kInfo = 800;
inline constexpr int kWarning = 900;
inline constexpr int kSevere = 1000;
inline constexpr int kShout = 1200;
inline constexpr int kOff = 2000;
}  // namespace level

struct LogRecord {
  int level = level::kInfo;
  std::string loggerName;
  std::string message;
  AppErrorPtr error;
  std::chrono::system_clock::time_point time;
};

// A named logger in a dot-separated hierarchy ("audio_kit.AudioPlayer" is a child of
// "audio_kit", which is a child of the root ""). A logger without a level of its own uses
// its nearest ancestor's. Records go to the listeners of the logger and of every ancestor.
// Loggers live for the whole process; `Logger::get` is safe from any thread.
class Logger {
 public:
  using Listener = std::function<void(const LogRecord&)>;
  using ListenerId = std::uint64_t;

  static Logger& root();
  static Logger& get(const std::string& name);

  const std::string& name() const { return name_; }
  Logger* parent() const { return parent_; }

  void setLevel(std::optional<int> level);
  int effectiveLevel() const;
  bool isLoggable(int level) const { return level >= effectiveLevel(); }

  ListenerId listen(Listener listener);
  void unlisten(ListenerId id);

  void log(int level, const std::string& message, AppErrorPtr error = nullptr);
  void finest(const std::string& m) { log(level::kFinest, m); }
  void fine(const std::string& m) { log(level::kFine, m); }
  void config(const std::string& m) { log(level::kConfig, m); }
  void info(const std::string& m) { log(level::kInfo, m); }
  void warning(const std::string& m, AppErrorPtr e = nullptr) { log(level::kWarning, m, e); }
  void severe(const std::string& m, AppErrorPtr e = nullptr) { log(level::kSevere, m, e); }
  void shout(const std::string& m, AppErrorPtr e = nullptr) { log(level::kShout, m, e); }

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}
  void publish(const LogRecord& record);

  std::string name_;
  Logger* parent_;
  std::optional<int> level_;
  std::map<ListenerId, Listener> listeners_;
  ListenerId nextId_ = 1;
};

}  // namespace solvane::logging
