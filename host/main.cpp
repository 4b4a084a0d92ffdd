#include "host/main_window.h"
#include "solvane/version.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"

#include "host/guarded_application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char** argv) {
  solvane::host::GuardedApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Solvane"));
  QApplication::setApplicationName(QStringLiteral("Solvane"));
  QApplication::setApplicationDisplayName(QStringLiteral("Solvane"));
  // The desktop matches the window to the installed menu entry and its icon.
  QApplication::setDesktopFileName(QStringLiteral("solvane"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/solvane.png")));
  QApplication::setApplicationVersion(
      QStringLiteral("%1 (%2)").arg(QString::fromUtf8(solvane::build::kVersion),
                                    QString::fromUtf8(solvane::build::kBuildNumber)));
  QApplication::setQuitOnLastWindowClosed(true);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Solvane: a spoken lesson with an AI teacher."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("location"),
      QStringLiteral("A deep link to open, such as /app/wechat?code=… (optional)."),
      QStringLiteral("[location]"));
  parser.process(application);

  solvane::app::AppLaunchOptions launch;
  if (!parser.positionalArguments().isEmpty())
    launch.deepLink = parser.positionalArguments().first();

  // The messenger outlives the plug-ins, and both outlive the window that hosts App.
  solvane::channels::ChannelMessenger messenger;
  solvane::channels::PluginRegistry plugins(messenger);
  solvane::host::MainWindow window(messenger, plugins, launch);
  window.show();
  return application.exec();
}
