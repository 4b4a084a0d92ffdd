/*
 * Awaits the board wait if one was given, then the logout, and goes on whatever result either of
 * them returns.
 */
#include "app/settings/sign_out.h"

namespace solvane::app {

QCoro::Task<void> signOutAfterBoardSaves(AuthRepository* auth, BoardSavesWait waitForSaves) {
  if (waitForSaves) {
    auto saving = waitForSaves();
    [[maybe_unused]] const bool landed = co_await saving;
  }
  auto logout = auth->logout(LogoutReason::userInitiated);
  [[maybe_unused]] const VoidResult done = co_await logout;
}

}  // namespace solvane::app
