/*
 * Turns exceptions that reach a boundary into a log line and, with a reporter active, a crash
 * report: runGuarded does so for plain calls, guardTask for coroutines.
 */
#include "toolkit/crash/guarded.h"

#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"

namespace solvane::crash {

void reportEscapedException(std::exception_ptr exception, const std::string& where) noexcept {
  try {
    std::string description = "unknown exception";
    try {
      // Rethrowing is how an exception_ptr shows its contents; it must not be null, which holds
      // for callers inside a catch block.
      std::rethrow_exception(exception);
    } catch (const std::exception& e) {
      description = e.what();
      if (CrashReporter* reporter = CrashReporter::active()) {
        reporter->captureException(e, where);
      }
    } catch (...) {
      if (CrashReporter* reporter = CrashReporter::active()) {
        reporter->captureFatal("unknown exception in " + where);
      }
    }
    logging::appLogger().error("Uncaught exception in " + where + ": " + description);
  } catch (...) {
    // Reporting must never throw out of a boundary itself.
  }
}

bool runGuarded(const std::function<void()>& body, const std::string& where) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    reportEscapedException(std::current_exception(), where);
    return false;
  }
}

namespace detail {
// Both arguments come by value so that they live in the coroutine's frame while it is suspended,
// after the caller has returned.
QCoro::Task<> guardTask(QCoro::Task<> task, std::string where) {
  try {
    co_await task;
  } catch (...) {
    reportEscapedException(std::current_exception(), where);
  }
}
}  // namespace detail

}  // namespace solvane::crash
