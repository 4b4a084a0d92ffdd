#pragma once

#include "toolkit/router/navigator_observer.h"

namespace solvane::app {

// Writes one debug line through the app logger for every change of the root navigator.
class RouteLogObserver final : public router::NavigatorObserver {
 public:
  void didPush(const router::RouteInfo& route, const router::RouteInfo* previous) override;
  void didPop(const router::RouteInfo& route, const router::RouteInfo* previous) override;
  void didRemove(const router::RouteInfo& route, const router::RouteInfo* previous) override;
  void didReplace(const router::RouteInfo* newRoute, const router::RouteInfo* oldRoute) override;

  // The name as the lines write it: the route's name, or "null".
  static QString nameOf(const router::RouteInfo* route);
};

}  // namespace solvane::app
