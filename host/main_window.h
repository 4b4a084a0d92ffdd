#pragma once

#include "app/app_entry.h"
#include "host/frame_autosave.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>

namespace solvane::channels {
class ChannelMessenger;
class PluginRegistry;
}  // namespace solvane::channels

namespace solvane::host {

// The program's one window: it hosts App's root view, keeps a minimum size (or the whole screen,
// on a screen smaller than that) and its frame across launches, and registers the native
// plug-ins.
class MainWindow final : public QMainWindow {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(MainWindow)

 public:
  static constexpr QSize kMinimumSize{1200, 800};
  static constexpr QSize kInitialSize{1280, 860};
  static constexpr const char* kAutosaveName = "MainWindow";

  MainWindow(channels::ChannelMessenger& messenger, channels::PluginRegistry& plugins,
             const app::AppLaunchOptions& launch, QString frameSettingsFile = {});

  ~MainWindow() override;

  app::AppInstance* app() const { return app_; }

  // Ends App while this window is still whole: its pages close and the work they leave behind
  // is waited for (within a bound) before any of the window goes. The program calls it once its
  // event loop has returned; the destructor calls it for a window that never got that far.
  void closeApp();

  // Brings the window to the front (out of the task bar, if it was minimised) and, unless
  // `location` is empty, opens that deep link, as a second start of the program asks.
  void showLocation(const QString& location);

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  QScreen* currentScreen() const;
  QMargins windowFrame() const;
  // The minimum size for the screen the window is on, then keepOnScreen().
  void fitToScreen();
  void keepOnScreen();
  void placeFrame(const QRect& frame);

  QPointer<app::AppInstance> app_;
  FrameAutosave* autosave_ = nullptr;
  QMargins fittedFrame_;
  bool watchingScreen_ = false;
};

}  // namespace solvane::host
