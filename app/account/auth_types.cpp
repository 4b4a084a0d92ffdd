/*
 * Gives the account enums their qualified text forms, the enum's name followed by the value's
 * name.
 */
#include "app/account/auth_types.h"

namespace solvane::app {

std::string toString(AuthRepositoryEvent event) {
  switch (event) {
    case AuthRepositoryEvent::loggedIn: return "AuthRepositoryEvent.loggedIn";
    case AuthRepositoryEvent::loggedOut: return "AuthRepositoryEvent.loggedOut";
  }
  // Reached only by a value outside the two enumerators, for instance one cast from an integer.
  return "AuthRepositoryEvent.unknown";
}

std::string toString(LogoutReason reason) {
  switch (reason) {
    case LogoutReason::userInitiated: return "LogoutReason.userInitiated";
    case LogoutReason::kickedByOtherClient: return "LogoutReason.kickedByOtherClient";
  }
  return "LogoutReason.unknown";
}

}  // namespace solvane::app
