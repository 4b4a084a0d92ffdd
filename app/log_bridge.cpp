/*
 * Carries records from the root logger to the application logger, translating numeric levels on
 * the way. setUpLogging() installs a listener that hands each record to forward().
 */
#include "app/log_bridge.h"

#include <mutex>

namespace solvane::app {

using logging::AppLogLevel;

AppLogLevel LogBridge::levelFor(int recordLevel) {
  // Each threshold is a lower bound, tested from the highest down: 1199 is an error, 800 is info,
  // 799 is trace.
  if (recordLevel >= 1200) return AppLogLevel::fatal;
  if (recordLevel >= 1000) return AppLogLevel::error;
  if (recordLevel >= 900) return AppLogLevel::warning;
  if (recordLevel >= 800) return AppLogLevel::info;
  if (recordLevel >= 700) return AppLogLevel::trace;
  return AppLogLevel::debug;
}

// Levels 1000 to 1199 pass; forward() gives the target a null error for the others.
bool LogBridge::passesError(int recordLevel) { return levelFor(recordLevel) == AppLogLevel::error; }

void LogBridge::forward(const logging::LogRecord& record) const {
  const std::string message = "[" + record.loggerName + "] " + record.message;
  target_.log(levelFor(record.level), message, passesError(record.level) ? record.error : nullptr);
}

void setUpLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    logging::Logger& root = logging::Logger::root();
    root.setLevel(logging::level::kInfo);
    root.listen([bridge = LogBridge(logging::appLogger())](const logging::LogRecord& record) {
      bridge.forward(record);
    });
  });
}

}  // namespace solvane::app
