#pragma once

#include "app/account/auth_repository.h"
#include "app/account/preferences.h"
#include "app/account/preferences_repository.h"
#include "app/ui/logical_keys.h"
#include "packages/app_update/client/app_update_service.h"
#include "toolkit/core/async_command.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/notifier.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace solvane::app {

// The settings page's state: the signed-in pupil's voice-key preferences (a copy of its own,
// loaded once) and the interactive update check.
class SettingsViewModel final : public Notifier {
 public:
  SettingsViewModel(AuthRepository& auth, PreferencesRepository& preferences,
                    app_update::client::AppUpdateService& updates);
  ~SettingsViewModel() override;

  // None until loaded (and for good when nobody is signed in or the stored text is unreadable).
  const std::optional<Preferences>& preferences() const { return preferences_; }
  AsyncCommand<void>& checkForUpdateCommand() { return checkForUpdateCommand_; }

  // Loads the preferences of the user signed in now; without one nothing is loaded.
  QCoro::Task<void> loadPreferences();
  // Shows the changed copy at once, then saves it under the user it was loaded for while that
  // user is still the one signed in (otherwise nothing is saved). The save's outcome is not
  // shown. Nothing happens while the preferences are absent.
  void updatePreferences(std::optional<bool> physicalPttEnabled,
                         std::optional<LogicalKeyId> pttKeyboardKeyId);
  // An interactive update check.
  QCoro::Task<VoidResult> checkForUpdate();

  void dispose() override;

 private:
  AuthRepository& auth_;
  PreferencesRepository& repository_;
  app_update::client::AppUpdateService& updates_;
  std::optional<Preferences> preferences_;
  std::optional<std::int64_t> loadedFor_;
  AsyncCommand<void> checkForUpdateCommand_;
  // Ended by dispose() as well as by destruction.
  Lifetime lifetime_;
};

}  // namespace solvane::app
