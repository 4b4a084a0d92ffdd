#pragma once

#include "toolkit/router/router.h"

#include <QWidget>

#include <functional>

namespace solvane {
class ServiceRegistry;
}

namespace solvane::app {

// What the pages of a route are built from.
struct PageContext {
  ServiceRegistry& registry;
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

}  // namespace solvane::app
