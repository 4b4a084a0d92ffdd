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

// The content of each route of the app, one factory per page. The shell fills in what exists;
// a page that does not exist yet is an UnavailablePage.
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

  // The pages of this build.
  static AppPages standard();
};

}  // namespace solvane::app
