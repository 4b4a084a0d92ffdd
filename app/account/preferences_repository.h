#pragma once

#include "app/account/local_store.h"
#include "app/account/preferences.h"
#include "toolkit/core/lifetime.h"
#include "toolkit/core/notifier.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace solvane::app {

// Loads and saves a user's Preferences; tells its listeners after every save.
class PreferencesRepository final : public Notifier {
 public:
  explicit PreferencesRepository(LocalStore& store);
  ~PreferencesRepository() override;

  // The stored preferences, or the defaults when none are stored.
  QCoro::Task<Result<Preferences>> load(std::int64_t userId);
  // Writes, then notifies whether the write succeeded or not, and answers the write's Result.
  QCoro::Task<VoidResult> save(Preferences preferences, std::int64_t userId);

 private:
  LocalStore& store_;
  Lifetime lifetime_;
};

}  // namespace solvane::app
