#include "packages/permission_manager/linux/settings_opener.h"

#include "toolkit/logging/logger.h"

#include <QProcess>
#include <QStandardPaths>

namespace solvane::permission_manager {

DesktopSettingsOpener::DesktopSettingsOpener()
    : candidates_{
          {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
          {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
          {QStringLiteral("systemsettings5"), {QStringLiteral("kcm_pulseaudio")}},
          {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
      } {}

bool DesktopSettingsOpener::open(SettingsPane /*pane*/) {
  // Linux desktops have no privacy panes: every pane leads to the sound settings, where
  // the input device is chosen.
  for (const Program& program : candidates_) {
    const QString path = QStandardPaths::findExecutable(program.executable);
    if (path.isEmpty()) continue;
    if (QProcess::startDetached(path, program.arguments)) return true;
    logging::Logger::get("permission_manager").warning("Could not start " + path.toStdString());
  }
  return false;
}

}  // namespace solvane::permission_manager
