#pragma once

#include "app/ui/app_pages.h"
#include "toolkit/router/router.h"

#include <optional>

namespace solvane {
class ServiceRegistry;
}

namespace solvane::app {

// The configuration of the app's one URL router: five routes, the initial location, the
// deep-link redirect and the observers.
class AppRouter final {
 public:
  static constexpr int kRedirectLimit = 5;

  static QString initialLocation() { return QStringLiteral("/classroom"); }

  // Maps a deep link that begins with "/app" (and then "/wechat") onto the app's own locations,
  // keeping query and fragment; answers none to stay.
  static std::optional<QString> redirect(const router::RouteState& state);

  // The classroom page is identified by its "r" parameter, or "init" without one.
  static QString classroomKey(const router::RouteState& state);

  // A page that slides up from the bottom over a dismissible modal barrier.
  static router::PageDefinition modalRoutePage(bool opaque);
  // A page that fades in and out.
  static router::PageDefinition fadeRoutePage();
  // The router's default page.
  static router::PageDefinition defaultPage();

  // Pages are built from `registry` and `platform`, which outlive the router; the platform's
  // crash reporter collects a breadcrumb for every change of route.
  static router::RouterConfig config(ServiceRegistry& registry, PlatformClients& platform,
                                     AppPages pages);
};

}  // namespace solvane::app
