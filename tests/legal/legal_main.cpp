#include "app/legal/web_engine_setup.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

// The web engine frees some of its objects with another size than it made them with, and it and
// the font set-up it starts keep some memory to the end of the process: all of it theirs (every
// frame of those stacks lies in their libraries). This program leaves those to them and checks
// everything else.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

// The web view's engine is set up before the application object exists, as the app does; its
// sandbox is off here, as test machines and containers often cannot start it.
int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  solvane::app::prepareWebEngine();
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("SolvaneTests"));
  QApplication::setApplicationName(QStringLiteral("solvane-legal-tests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
