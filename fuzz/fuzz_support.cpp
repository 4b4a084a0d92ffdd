#include "fuzz/fuzz_support.h"

#include "toolkit/logging/app_logger.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

namespace solvane::fuzz {
namespace {

// What the loaders log is not under test, and masking secrets in each line costs more than
// the reading itself.
void quietLogs() { logging::appLogger().setEnabled(false); }

}  // namespace

void startGuiApplication(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication application(*argc, *argv);
  quietLogs();
}

void startCoreApplication(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  quietLogs();
}

}  // namespace solvane::fuzz
