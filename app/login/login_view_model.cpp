/*
 * Runs the sign-ins and the code request of the login page as commands over the account store and
 * the Huawei client, and holds the list of saved users. The three sign-in commands use the same
 * ticket, so one withdrawal reaches them all. A change in any command comes out as
 * commandsChanged, a change of the list as savedUsersChanged.
 */
#include "app/login/login_view_model.h"

#include "app/account/auth_repository.h"
#include "app/login/sign_in_with_huawei.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

#include <QPointer>

namespace solvane::app {
namespace {

// Runs on after the view model is gone: it touches only the account store.
QCoro::Task<> removeStoredUser(AuthRepository& auth, std::int64_t userId) {
  auto removal = auth.removeSavedUser(userId);
  const VoidResult removed = co_await std::move(removal);
  if (!removed) {
    logging::appLogger().error("Failed to remove saved user: " + removed.error()->toString());
  }
}

}  // namespace

// The lambdas read ticket_ only when a command runs, so it does not matter that ticket_ is
// declared, and thus constructed, after the commands. Capturing auth and huawei by reference
// refers to the services themselves, not to the constructor's parameters.
LoginViewModel::LoginViewModel(AuthRepository& auth, HuaweiLoginService& huawei)
    : huaweiSignInCommand(
          [this, &auth, &huawei] { return signInWithHuawei(huawei, auth, ticket_); }),
      sendCodeCommand([&auth](QString phone) { return auth.sendSmsCode(std::move(phone)); }),
      loginCommand([this, &auth](LoginCredentials credentials) {
        return auth.login(std::move(credentials), ticket_);
      }),
      quickLoginCommand(
          [this, &auth](QString token) { return auth.quickLogin(std::move(token), ticket_); }),
      auth_(auth) {
  // The commands have different types, so the list names their common base for one loop to serve
  // them all.
  for (Notifier* command : std::initializer_list<Notifier*>{&huaweiSignInCommand, &sendCodeCommand,
                                                            &loginCommand, &quickLoginCommand}) {
    command->addListener([this] { emit commandsChanged(); });
  }
}

// Members go in reverse order of declaration, so ticket_ and the list would be gone before the
// commands. Disposing of the commands here happens while both still exist.
LoginViewModel::~LoginViewModel() {
  huaweiSignInCommand.dispose();
  sendCodeCommand.dispose();
  loginCommand.dispose();
  quickLoginCommand.dispose();
}

QCoro::Task<> LoginViewModel::loadSavedUsers() {
  QPointer<LoginViewModel> self(this);
  auto load = auth_.loadSavedUsers();
  Result<std::vector<AuthUser>> users = co_await std::move(load);
  // The view model can be destroyed while the load is suspended; no member may be touched before
  // this check.
  if (!self) co_return;
  if (users) {
    savedUsers_ = std::move(users).value();
  } else {
    logging::appLogger().error("Failed to load saved users: " + users.error()->toString());
    savedUsers_.clear();
  }
  emit savedUsersChanged();
}

// The list is shortened before the signal, so listeners already read the new one. The store's
// removal runs as a task of its own that is given no pointer to this object.
void LoginViewModel::removeSavedUser(std::int64_t userId) {
  std::erase_if(savedUsers_, [userId](const AuthUser& user) { return user.id == userId; });
  emit savedUsersChanged();
  crash::spawn(removeStoredUser(auth_, userId), "removing a saved user");
}

// The pointer leads into savedUsers_, so a later load or removal can leave it dangling. With
// duplicate ids the first entry is found.
const AuthUser* LoginViewModel::savedUser(std::int64_t userId) const {
  const auto found = std::find_if(savedUsers_.begin(), savedUsers_.end(),
                                  [userId](const AuthUser& user) { return user.id == userId; });
  return found == savedUsers_.end() ? nullptr : &*found;
}

bool LoginViewModel::isBusy() const {
  return loginCommand.running() || huaweiSignInCommand.running() || quickLoginCommand.running();
}

bool LoginViewModel::takeSignInNotKept() { return auth_.takeSignInNotKept(); }

}  // namespace solvane::app
