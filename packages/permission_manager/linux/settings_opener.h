#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace solvane::permission_manager {

// Which settings page fits a permission.
enum class SettingsPane { general, camera, microphone };

// Opens the desktop's settings for a pane; answers whether it could.
class SettingsOpener {
 public:
  virtual ~SettingsOpener() = default;
  virtual bool open(SettingsPane pane) = 0;
};

// Starts the first installed sound-settings program of a fixed list, detached, with fixed
// arguments (no shell, nothing from the caller on its command line).
class DesktopSettingsOpener final : public SettingsOpener {
 public:
  struct Program {
    QString executable;
    QStringList arguments;
  };

  DesktopSettingsOpener();  // the known desktop sound-settings programs
  explicit DesktopSettingsOpener(std::vector<Program> candidates)
      : candidates_(std::move(candidates)) {}

  bool open(SettingsPane pane) override;

 private:
  std::vector<Program> candidates_;
};

}  // namespace solvane::permission_manager
