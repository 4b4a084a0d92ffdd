/*
 * Keeps an editable copy of one user's preferences and writes changes back through the repository.
 * Loading fills the copy and records whose it is; an update changes the copy, notifies listeners
 * and only then starts a save that nobody awaits. Disposal ends the lifetime that guards a load
 * still under way.
 */
#include "app/settings/settings_view_model.h"

#include "toolkit/crash/guarded.h"

namespace solvane::app {
namespace {

// Runs on after the page has gone: the repository lives for the whole run.
QCoro::Task<void> saveInBackground(PreferencesRepository* repository, Preferences preferences,
                                   std::int64_t userId) {
  auto save = repository->save(preferences, userId);
  [[maybe_unused]] const VoidResult saved = co_await std::move(save);
}

}  // namespace

SettingsViewModel::SettingsViewModel(AuthRepository& auth, PreferencesRepository& preferences,
                                     app_update::client::AppUpdateService& updates)
    : auth_(auth),
      repository_(preferences),
      updates_(updates),
      checkForUpdateCommand_([this] { return checkForUpdate(); }) {}

SettingsViewModel::~SettingsViewModel() = default;

QCoro::Task<void> SettingsViewModel::loadPreferences() {
  // The id is copied out before the wait, because this reference follows whoever is signed in and
  // that may change while the load runs.
  const std::optional<AuthUser>& user = auth_.currentUser();
  if (!user) co_return;
  const std::int64_t userId = user->id;
  auto load = lifetime_.guard(repository_.load(userId));
  std::optional<Result<Preferences>> loaded = co_await load;
  // An empty outcome is checked before any member is touched; it and an error both leave the
  // earlier state as it was.
  if (!loaded || loaded->isError()) co_return;
  loadedFor_ = userId;
  preferences_ = std::move(*loaded).value();
  notifyListeners();
}

void SettingsViewModel::updatePreferences(std::optional<bool> physicalPttEnabled,
                                          std::optional<LogicalKeyId> pttKeyboardKeyId) {
  if (!preferences_ || !loadedFor_) return;
  Preferences changed = *preferences_;
  // An absent argument keeps its field: passing (true, nullopt) changes the switch and leaves the
  // key alone.
  if (physicalPttEnabled) changed.physicalPttEnabled = *physicalPttEnabled;
  if (pttKeyboardKeyId) changed.pttKeyboardKeyId = *pttKeyboardKeyId;
  preferences_ = changed;
  notifyListeners();
  const std::optional<AuthUser>& signedIn = auth_.currentUser();
  if (!signedIn || signedIn->id != *loadedFor_) return;
  crash::spawn(saveInBackground(&repository_, changed, *loadedFor_), "save the preferences");
}

QCoro::Task<VoidResult> SettingsViewModel::checkForUpdate() {
  return updates_.checkForUpdate(false);
}

void SettingsViewModel::dispose() {
  // Ended before the base is disposed, so that a pending load does not resume into a disposed
  // notifier.
  lifetime_.end();
  Notifier::dispose();
}

}  // namespace solvane::app
