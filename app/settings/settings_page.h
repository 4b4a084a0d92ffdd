#pragma once

#include "app/settings/settings_view_model.h"
#include "app/settings/sign_out.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace solvane::app {

class SettingsRow;
class ToggleSwitch;
class VoiceKeyField;

// The settings panel's first page: the signed-in pupil, the physical voice key (on or off and
// which key), the update check, the ways to About and the diagnostics, and logout. A press
// anywhere on the page first takes the keyboard focus away (ending a key capture).
class SettingsPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsPage)

 public:
  // A logout waits for the board's saves with `waitForBoardSaves` before signing out.
  SettingsPage(AuthRepository& auth, PreferencesRepository& preferences,
               app_update::client::AppUpdateService& updates, BoardSavesWait waitForBoardSaves = {},
               QWidget* parent = nullptr);
  ~SettingsPage() override;

  SettingsViewModel& viewModel() const { return *viewModel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildUserCard(const std::optional<AuthUser>& user);
  void showPreferences();
  void showUpdateCheck();
  void openNested(const QString& route);
  void confirmLogout();

  AuthRepository& auth_;
  BoardSavesWait waitForBoardSaves_;
  std::unique_ptr<SettingsViewModel> viewModel_;
  ToggleSwitch* physicalKey_ = nullptr;
  VoiceKeyField* keyField_ = nullptr;
  SettingsRow* updateRow_ = nullptr;
};

}  // namespace solvane::app
