/*
 * Chooses the web engine's environment variables and writes them. The choice is a function of
 * three flags alone, while prepareWebEngine() gathers those flags from the process and applies the
 * result.
 */
#include "app/legal/web_engine_setup.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace solvane::app {
namespace {

constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* kSandboxVariable = "QTWEBENGINE_DISABLE_SANDBOX";

}  // namespace

WebEngineEnvironment webEngineEnvironment(bool runningAsRoot, bool flagsGiven, bool sandboxGiven) {
  WebEngineEnvironment environment;
  if (!flagsGiven) environment.chromiumFlags = QByteArrayLiteral("--disable-gpu --disable-pinch");
  // For root with the variable already present this stays false, so the existing value is kept.
  environment.disableSandbox = runningAsRoot && !sandboxGiven;
  return environment;
}

void prepareWebEngine() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const WebEngineEnvironment environment =
      webEngineEnvironment(geteuid() == 0, qEnvironmentVariableIsSet(kFlagsVariable),
                           qEnvironmentVariableIsSet(kSandboxVariable));
  if (environment.chromiumFlags) qputenv(kFlagsVariable, *environment.chromiumFlags);
  if (environment.disableSandbox) qputenv(kSandboxVariable, "1");
}

}  // namespace solvane::app
