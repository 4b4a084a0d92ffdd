#pragma once

#include "toolkit/router/router.h"

#include <QWidget>

#include <functional>

namespace solvane {
class ServiceRegistry;
}

namespace solvane::app {

class PlatformClients;

// What the pages of a route are built from: the long-lived services (read them in the page's
// constructor), the clients of the native plug-ins and the crash reporter, and the route's state.
struct PageContext {
  ServiceRegistry& registry;
  PlatformClients& platform;
  router::RouteState state;
};

// The content of each route of the app, one factory per page. The composition root fills in
// what exists (see app/route_table.h).
struct AppPages {
  using Factory = std::function<QWidget*(const PageContext&)>;

  Factory login;
  Factory classroom;
  Factory terms;
  Factory privacy;
  // The settings panel's own stack.
  Factory settingsHome;
  Factory settingsAbout;
  Factory settingsAccountDeletion;
  Factory settingsDiagnostic;
};

// Builds a page with `factory`. A page that reads a service the composition root never
// registered is a fault of this build: it is logged, reported to the crash reporter, and an
// unavailable page (with a way back) stands in for it.
QWidget* buildPage(const AppPages::Factory& factory, const PageContext& context);

}  // namespace solvane::app
