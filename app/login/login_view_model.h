#pragma once

#include "app/account/auth_user.h"
#include "app/account/login_credentials.h"
#include "app/account/sign_in_ticket.h"
#include "toolkit/core/async_command.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace solvane::app {

class AuthRepository;
class HuaweiLoginService;

// What the login page runs and shows: its four commands and the saved users. Both services
// are the registry's and outlive it. Whoever runs a command keeps the view model alive until
// the command ends (the page hands it around as a shared pointer), so a result is never lost
// with a page that closed meanwhile. Every sign-in it runs carries the page's ticket: once the
// page has gone (withdrawSignIn), a sign-in still under way keeps nothing.
class LoginViewModel final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LoginViewModel)

 public:
  LoginViewModel(AuthRepository& auth, HuaweiLoginService& huawei);
  ~LoginViewModel() override;

  AsyncCommand<bool> huaweiSignInCommand;
  AsyncCommand1<QString, void> sendCodeCommand;
  AsyncCommand1<LoginCredentials, void> loginCommand;
  AsyncCommand1<QString, void> quickLoginCommand;

  const std::vector<AuthUser>& savedUsers() const { return savedUsers_; }
  // The saved user with `userId`, or null.
  const AuthUser* savedUser(std::int64_t userId) const;
  // Fills the saved users once from the account store; an unreadable list counts as empty.
  QCoro::Task<> loadSavedUsers();
  // Drops every saved user with `userId` from the list at once, then from the store; a failed
  // write is logged, and the list stays shortened.
  void removeSavedUser(std::int64_t userId);

  // Login, Huawei sign-in or quick login is running (sending a code does not count).
  bool isBusy() const;

  // The page has gone without a sign-in: one under way, or started later, is dropped, and the
  // pupil stays signed out. For good: this view model signs nobody in afterwards.
  void withdrawSignIn() { ticket_.withdraw(); }
  // Whether the pupil is still owed the notice that this sign-in is not kept for the next start.
  bool takeSignInNotKept();

 signals:
  // A command started or ended.
  void commandsChanged();
  void savedUsersChanged();

 private:
  AuthRepository& auth_;
  SignInTicket ticket_;
  std::vector<AuthUser> savedUsers_;
};

}  // namespace solvane::app
