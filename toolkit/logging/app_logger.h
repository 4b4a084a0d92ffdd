#pragma once

#include "toolkit/core/app_error.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace solvane::logging {

enum class AppLogLevel { trace, debug, info, warning, error, fatal };

const char* toString(AppLogLevel level);

// The one application logger. It pretty-prints events in lines of at most 80 columns to a
// sink (stderr by default) and passes events only in development builds. Secrets (token
// values, "authorization" headers) are masked before anything is printed.
class AppLogger {
 public:
  static constexpr int kLineLength = 80;

  using Sink = std::function<void(std::string_view line)>;

  static AppLogger& instance();

  void trace(const std::string& message) { log(AppLogLevel::trace, message); }
  void debug(const std::string& message) { log(AppLogLevel::debug, message); }
  void info(const std::string& message) { log(AppLogLevel::info, message); }
  void warning(const std::string& message, AppErrorPtr error = nullptr) {
    log(AppLogLevel::warning, message, std::move(error));
  }
  void error(const std::string& message, AppErrorPtr error = nullptr) {
    log(AppLogLevel::error, message, std::move(error));
  }
  void fatal(const std::string& message) { log(AppLogLevel::fatal, message); }

  void log(AppLogLevel level, const std::string& message, AppErrorPtr error = nullptr);

  // For tests: where lines go, and whether events pass at all (default: development builds).
  void setSink(Sink sink);
  void setEnabled(bool enabled);
  bool enabled() const;

  static bool enabledByDefault();
  // Formats one event into its printed lines (without trailing newlines).
  static std::vector<std::string> format(AppLogLevel level, const std::string& message,
                                         const AppError* error);
  // Masks secrets in a text that is about to be logged.
  static std::string redact(std::string text);

 private:
  AppLogger();

  mutable std::mutex mutex_;
  Sink sink_;
  bool enabled_;
};

inline AppLogger& appLogger() { return AppLogger::instance(); }

}  // namespace solvane::logging
