/*
 * Passes a user's settings between callers and the LocalStore, which it refers to but does not
 * own, so the store must outlive it.
 */
#include "app/account/preferences_repository.h"

namespace solvane::app {

PreferencesRepository::PreferencesRepository(LocalStore& store) : store_(store) {}

PreferencesRepository::~PreferencesRepository() = default;

QCoro::Task<Result<Preferences>> PreferencesRepository::load(std::int64_t userId) {
  auto stored = co_await store_.readPreferences(userId);
  if (!stored) co_return Result<Preferences>::error(stored.error());
  co_return Result<Preferences>::ok(stored.value().value_or(Preferences::defaults()));
}

QCoro::Task<VoidResult> PreferencesRepository::save(Preferences preferences, std::int64_t userId) {
  // The repository may be destroyed during the write; this watch is local to the coroutine, so it
  // can still be asked afterwards.
  const Lifetime::Watch alive = lifetime_.watch();
  VoidResult result = co_await store_.writePreferences(preferences, userId);
  if (!alive.ended()) notifyListeners();
  co_return result;
}

}  // namespace solvane::app
