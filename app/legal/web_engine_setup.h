#pragma once

#include <QByteArray>

#include <optional>

namespace solvane::app {

// The web engine's settings for this process, read by its helper processes from the
// environment. Values the environment already holds are kept as they are.
struct WebEngineEnvironment {
  // QTWEBENGINE_CHROMIUM_FLAGS, when it is to be set.
  std::optional<QByteArray> chromiumFlags;
  // Whether QTWEBENGINE_DISABLE_SANDBOX is to be set.
  bool disableSandbox = false;
};

// The legal pages are plain documents: the engine draws them without the GPU, so that they show
// on any display, a virtual X server or a machine without GPU access included, and pinching does
// not zoom them. The engine's sandbox stays on, except for a process running as root, where it
// cannot start.
WebEngineEnvironment webEngineEnvironment(bool runningAsRoot, bool flagsGiven, bool sandboxGiven);

// What the web view's engine needs before the application object exists: OpenGL contexts shared
// with the engine, and the environment above.
void prepareWebEngine();

}  // namespace solvane::app
