#pragma once

#include "app/account/api_client.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

namespace solvane::app {

// Account deletion; it keeps no state of its own.
class AccountService final {
 public:
  explicit AccountService(ApiClient& api) : api_(api) {}
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  // What the service answers to DELETE /user/.
  QCoro::Task<VoidResult> deleteAccount() { return api_.deleteAccount(); }

 private:
  ApiClient& api_;
};

}  // namespace solvane::app
