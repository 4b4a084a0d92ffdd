#include "host/main_window.h"

#include "host/plugin_setup.h"
#include "host/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace solvane::host {

MainWindow::MainWindow(channels::ChannelMessenger& messenger, channels::PluginRegistry& plugins,
                       const app::AppLaunchOptions& launch, QString frameSettingsFile) {
  setWindowTitle(QStringLiteral("Solvane"));
  QRect initial(QPoint(0, 0), kInitialSize);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    initial = centredInside(kInitialSize, screen->availableGeometry(), kMinimumSize);
  }
  placeFrame(initial);

  // App fills its container; the window then gets its noted frame back, so the root view's
  // own size hint does not decide the window's size.
  auto* container = new QWidget;
  container->setObjectName(QStringLiteral("appContainer"));
  QPalette palette = container->palette();
  palette.setColor(QPalette::Window, Qt::white);
  container->setPalette(palette);
  container->setAutoFillBackground(true);
  app_ = app::runApp(messenger, *container, launch);

  setCentralWidget(container);
  placeFrame(initial);
  setMinimumSize(kMinimumSize);

  autosave_ =
      new FrameAutosave(*this, QString::fromLatin1(kAutosaveName), std::move(frameSettingsFile));
  if (autosave_->restore()) keepOnScreen();

  registerPlugins(plugins);
}

void MainWindow::keepOnScreen() {
  // A frame stored on a screen that has gone, or grown larger than this one, comes back inside.
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = frameGeometry();
  const QRect placed = placeInside(frame, screen->availableGeometry(), kMinimumSize);
  if (placed != frame) placeFrame(placed);
}

void MainWindow::placeFrame(const QRect& frame) {
  // Moved by its frame, not its contents, so the title bar is where the frame says.
  resize(frame.size());
  move(frame.topLeft());
}

}  // namespace solvane::host
