#pragma once

#include <QString>

#include <optional>

namespace solvane::router {

// What an observer learns about a route. Dialog routes have no name.
struct RouteInfo {
  std::optional<QString> name;
  QString key;

  bool operator==(const RouteInfo&) const = default;
  QString toString() const {
    return QStringLiteral("RouteInfo(name: %1, key: %2)")
        .arg(name.value_or(QStringLiteral("null")), key);
  }
};

// Told about every change of a navigator's stack, after the change. `previous` is the route
// under the one that changed (none at the bottom of the stack).
class NavigatorObserver {
 public:
  virtual ~NavigatorObserver() = default;
  virtual void didPush(const RouteInfo& route, const RouteInfo* previous) = 0;
  virtual void didPop(const RouteInfo& route, const RouteInfo* previous) = 0;
  virtual void didRemove(const RouteInfo& route, const RouteInfo* previous) = 0;
  virtual void didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) = 0;
};

}  // namespace solvane::router
