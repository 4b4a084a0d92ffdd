#include "host/main_window.h"

#include "host/plugin_setup.h"
#include "host/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace solvane::host {

MainWindow::MainWindow(channels::ChannelMessenger& messenger, channels::PluginRegistry& plugins,
                       const app::AppLaunchOptions& launch, QString frameSettingsFile) {
  setWindowTitle(QStringLiteral("Solvane"));
  QRect initial(QPoint(0, 0), kInitialSize);
  QSize minimum = kMinimumSize;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    minimum = minimumInside(kMinimumSize, screen->availableGeometry(), windowFrame());
    initial = centredInside(kInitialSize, screen->availableGeometry(), minimum);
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
  setMinimumSize(minimum);

  autosave_ =
      new FrameAutosave(*this, QString::fromLatin1(kAutosaveName), std::move(frameSettingsFile));
  if (autosave_->restore()) keepOnScreen();

  registerPlugins(plugins);
}

MainWindow::~MainWindow() { closeApp(); }

void MainWindow::closeApp() {
  // No screen change may fit the window while App's pages go.
  if (watchingScreen_ && windowHandle()) windowHandle()->disconnect(this);
  if (app_) app_->shutDown();
  delete app_.data();
}

void MainWindow::showLocation(const QString& location) {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
  if (location.isEmpty() || !app_) return;
  app_->openLocation(location);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (watchingScreen_ || !windowHandle()) return;
  watchingScreen_ = true;
  connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitToScreen(); });
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // The window manager tells the frame's size only once the window is shown: the window was
  // fitted without it, and is fitted again when it is known.
  if (windowFrame() != fittedFrame_) fitToScreen();
}

QScreen* MainWindow::currentScreen() const {
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  return screen ? screen : QGuiApplication::primaryScreen();
}

QMargins MainWindow::windowFrame() const {
  return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void MainWindow::fitToScreen() {
  QScreen* screen = currentScreen();
  if (!screen) return;
  fittedFrame_ = windowFrame();
  setMinimumSize(minimumInside(kMinimumSize, screen->availableGeometry(), fittedFrame_));
  keepOnScreen();
}

void MainWindow::keepOnScreen() {
  // A frame stored on a screen that has gone, or grown larger than this one, comes back inside.
  QScreen* screen = currentScreen();
  if (!screen) return;
  const QRect frame = frameGeometry();
  const QRect placed =
      placeInside(frame, screen->availableGeometry(), minimumSize().grownBy(windowFrame()));
  if (placed != frame) placeFrame(placed);
}

void MainWindow::placeFrame(const QRect& frame) {
  // Moved by its frame, not its contents, so the title bar is where the frame says.
  resize(frame.size().shrunkBy(windowFrame()));
  move(frame.topLeft());
}

}  // namespace solvane::host
