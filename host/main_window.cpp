#include "host/main_window.h"

#include "host/plugin_setup.h"

#include <QGuiApplication>
#include <QScreen>

namespace solvane::host {

MainWindow::MainWindow(channels::ChannelMessenger& messenger, channels::PluginRegistry& plugins,
                       const app::AppLaunchOptions& launch, QString frameSettingsFile) {
  setWindowTitle(QStringLiteral("Solvane"));
  QRect initial(QPoint(0, 0), kInitialSize);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    initial.moveCenter(screen->availableGeometry().center());
  }
  setGeometry(initial);

  // App fills its container; the window then gets its noted frame back, so the root view's
  // own size hint does not decide the window's size.
  auto* container = new QWidget;
  container->setObjectName(QStringLiteral("appContainer"));
  QPalette palette = container->palette();
  palette.setColor(QPalette::Window, Qt::white);
  container->setPalette(palette);
  container->setAutoFillBackground(true);
  app_ = app::runApp(messenger, *container, launch);

  const QRect frame = geometry();
  setCentralWidget(container);
  setGeometry(frame);
  setMinimumSize(kMinimumSize);

  autosave_ =
      new FrameAutosave(*this, QString::fromLatin1(kAutosaveName), std::move(frameSettingsFile));
  autosave_->restore();

  registerPlugins(plugins);
}

}  // namespace solvane::host
