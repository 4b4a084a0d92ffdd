#pragma once

#include "toolkit/logging/app_logger.h"
#include "toolkit/logging/logger.h"

namespace solvane::app {

// Forwards records of the hierarchical loggers to the application logger.
class LogBridge final {
 public:
  explicit LogBridge(logging::AppLogger& target) : target_(target) {}

  // The application logger level for a record level, and whether the record's error goes too.
  static logging::AppLogLevel levelFor(int recordLevel);
  static bool passesError(int recordLevel);

  void forward(const logging::LogRecord& record) const;

 private:
  logging::AppLogger& target_;
};

// Root level INFO and the bridge on the root logger's records; idempotent.
void setUpLogging();

}  // namespace solvane::app
