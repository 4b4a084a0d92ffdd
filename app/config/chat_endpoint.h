#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace solvane::app {

// Where the lesson socket connects and how it learns the authorization header value. The
// account store installs the header callback when it is created; until then there is none.
struct ChatEndpoint {
  using AuthorizationHeader = std::function<std::optional<QString>()>;

  QUrl socketBase;
  QString origin;
  AuthorizationHeader authorizationHeader;

  std::optional<QString> currentAuthorization() const {
    return authorizationHeader ? authorizationHeader() : std::nullopt;
  }
};

}  // namespace solvane::app
