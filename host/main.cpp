#include "host/main_window.h"
#include "solvane/version.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"

#include "host/guarded_application.h"
#include "host/single_instance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// One name for everything: the folders become ~/.config/Solvane and ~/.local/share/Solvane (an
// organisation of the same name would double them).
void nameTheApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Solvane"));
  QCoreApplication::setApplicationVersion(
      QStringLiteral("%1 (%2)").arg(QString::fromUtf8(solvane::build::kVersion),
                                    QString::fromUtf8(solvane::build::kBuildNumber)));
}

// Reads the command line: --help and --version answer and end the program here, as does a
// malformed line. Returns the deep link to open, if one was given.
QString readCommandLine(const QCoreApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Solvane: a spoken lesson with an AI teacher."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("location"),
      QStringLiteral("A deep link to open, such as /app/wechat?code=… (optional)."),
      QStringLiteral("[location]"));
  parser.process(application);
  return parser.positionalArguments().isEmpty() ? QString() : parser.positionalArguments().first();
}

// Whether memory this thread allocates is left out of the leak check (in a build with it).
void setLeakCheckPaused(bool paused) {
#if defined(__SANITIZE_ADDRESS__)
  paused ? __lsan_disable() : __lsan_enable();
#else
  (void)paused;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the user's file-size limit (ulimit -f) fails with "File too large", which
  // every writer of ours handles (the atomic ones keep the old file), instead of ending the
  // program with SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  solvane::app::prepareBeforeApplication();
  // The command line is read before any window system is needed, so that --help and --version
  // work without a display.
  // So is the one copy per user and data folder: a later start hands its location to the running
  // copy and ends here, having opened no window.
  solvane::app::AppLaunchOptions launch;
  std::unique_ptr<solvane::host::SingleInstance> instance;
  {
    QCoreApplication commandLine(argc, argv);
    nameTheApplication();
    launch.deepLink = readCommandLine(commandLine);
    instance = std::make_unique<solvane::host::SingleInstance>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    switch (instance->claim(launch.deepLink)) {
      case solvane::host::SingleInstance::Role::first:
        // Without its lock (a full disk, a read-only data folder) the app still opens.
        if (!instance->lockHeld()) {
          std::fprintf(stderr, "solvane: %s\n", qPrintable(instance->error()));
        }
        break;
      case solvane::host::SingleInstance::Role::handedOver: return 0;
      case solvane::host::SingleInstance::Role::failed:
        std::fprintf(stderr, "solvane: %s\n", qPrintable(instance->error()));
        return 1;
    }
  }

  // Building the application loads the OpenGL driver that the web engine shares, and the driver
  // keeps memory from its start-up that it never frees before it is unloaded at the end: not ours
  // to find, so a build with the leak checker leaves this step out of its check.
  setLeakCheckPaused(true);
  solvane::host::GuardedApplication application(argc, argv);
  setLeakCheckPaused(false);
  nameTheApplication();
  QApplication::setApplicationDisplayName(QStringLiteral("Solvane"));
  // The desktop matches the window to the installed menu entry and its icon.
  QApplication::setDesktopFileName(QStringLiteral("solvane"));
  // The app's one mark, drawn at whatever size the desktop asks for.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/host/solvane.svg")));
  QApplication::setQuitOnLastWindowClosed(true);

  // The messenger outlives the plug-ins, and both outlive the window that hosts App.
  solvane::channels::ChannelMessenger messenger;
  solvane::channels::PluginRegistry plugins(messenger);
  solvane::host::MainWindow window(messenger, plugins, launch);
  QObject::connect(instance.get(), &solvane::host::SingleInstance::locationHandedOver, &window,
                   &solvane::host::MainWindow::showLocation);
  if (!instance->listen()) {
    std::fprintf(stderr, "solvane: later starts cannot reach this one: %s\n",
                 qPrintable(instance->error()));
  }
  window.show();
  const int exitCode = application.exec();
  // App's pages close and the work they leave is waited for here, with the event loop ended
  // and every window still whole.
  window.closeApp();
  instance.reset();  // its socket closes while the application still exists
  return exitCode;
}
