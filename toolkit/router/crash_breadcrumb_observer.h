#pragma once

#include "toolkit/router/navigator_observer.h"

namespace solvane::crash {
class CrashReporter;
}

namespace solvane::router {

// Leaves a "navigation" breadcrumb in the crash reporter's scope for every stack change, so a
// report tells which pages the pupil went through.
class CrashBreadcrumbObserver final : public NavigatorObserver {
 public:
  explicit CrashBreadcrumbObserver(crash::CrashReporter& reporter) : reporter_(reporter) {}

  void didPush(const RouteInfo& route, const RouteInfo* previous) override;
  void didPop(const RouteInfo& route, const RouteInfo* previous) override;
  void didRemove(const RouteInfo& route, const RouteInfo* previous) override;
  void didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) override;

 private:
  void record(const char* state, const RouteInfo* from, const RouteInfo* to);

  crash::CrashReporter& reporter_;
};

}  // namespace solvane::router
