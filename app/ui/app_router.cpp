/*
 * Assembles the router's configuration: the routes with their looks and content, the deep-link
 * mapping and the observers. config() moves the page factories into one shared, immutable object
 * that the route lambdas capture. When a route's lambda runs, it picks a preset look and attaches
 * a build closure, so no widget exists until that closure is called. The closures hold plain
 * pointers to the registry and the platform clients, so both must stay alive as long as the
 * closures can run.
 */
#include "app/ui/app_router.h"

#include "app/ui/platform_clients.h"
#include "app/ui/route_log_observer.h"
#include "app/ui/settings_dialog.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/router/crash_breadcrumb_observer.h"

#include <memory>

namespace solvane::app {
namespace {

constexpr std::chrono::milliseconds kTransition{300};

const QString kDeepLinkPrefix = QStringLiteral("/app");
const QString kWeChatPrefix = QStringLiteral("/wechat");

void debug(const QString& line) { logging::appLogger().debug(line.toStdString()); }

}  // namespace

// Strips the prefixes in a fixed order, so "/wechat" is removed only straight after "/app". With a
// matched location of "/app/wechat/classroom" and a query of "r=7", the first cut leaves
// "/wechat/classroom", the second "/classroom", and the result is "/classroom?r=7".
std::optional<QString> AppRouter::redirect(const router::RouteState& state) {
  const QString& matched = state.matchedLocation;
  debug(QStringLiteral("matched location: ") + matched);
  QString mapped = matched;
  if (matched.startsWith(kDeepLinkPrefix)) {
    mapped = matched.mid(kDeepLinkPrefix.size());
    if (mapped.startsWith(kWeChatPrefix)) mapped = mapped.mid(kWeChatPrefix.size());
    // The result replaces the whole location, so the query and fragment have to be put back, each
    // with the separator that its getter leaves out.
    if (state.location.hasQuery()) mapped += QLatin1Char('?') + state.location.query();
    if (state.location.hasFragment()) mapped += QLatin1Char('#') + state.location.fragment();
    debug(QStringLiteral("Convert deep link ") + matched + QStringLiteral(" -> ") + mapped);
  }
  // A location without the prefix answers none, so a link that was already converted, such as
  // "/classroom", is not redirected again.
  if (mapped == matched) return std::nullopt;
  return mapped;
}

QString AppRouter::classroomKey(const router::RouteState& state) {
  return state.queryParameters.value(QStringLiteral("r"), QStringLiteral("init"));
}

router::PageDefinition AppRouter::modalRoutePage(bool opaque) {
  router::PageDefinition definition;
  definition.transition = router::PageTransition::slideUp;
  definition.transitionDuration = kTransition;
  definition.opaque = opaque;
  definition.barrier = router::PageBarrier::modal;
  definition.barrierDismissible = true;
  return definition;
}

router::PageDefinition AppRouter::fadeRoutePage() {
  router::PageDefinition definition;
  definition.transition = router::PageTransition::fade;
  definition.transitionDuration = kTransition;
  definition.opaque = true;
  return definition;
}

router::PageDefinition AppRouter::defaultPage() {
  router::PageDefinition definition;
  definition.transition = router::PageTransition::slideFromRight;
  definition.transitionDuration = kTransition;
  definition.opaque = true;
  return definition;
}

router::RouterConfig AppRouter::config(ServiceRegistry& registry, PlatformClients& platform,
                                       AppPages pages) {
  auto shared = std::make_shared<const AppPages>(std::move(pages));
  ServiceRegistry* services = &registry;
  PlatformClients* clients = &platform;
  using Factory = AppPages::Factory;
  // The factory and the state are captured by value because the closure can run after the route
  // lambda has returned, when its `state` reference may no longer be valid.
  auto content = [services, clients](router::PageDefinition definition, Factory factory,
                                     const router::RouteState& state) {
    definition.build = [services, clients, factory, state] {
      return buildPage(factory, PageContext{*services, *clients, state});
    };
    return definition;
  };

  router::RouterConfig config;
  config.initialLocation = initialLocation();
  config.redirect = &AppRouter::redirect;
  config.redirectLimit = kRedirectLimit;
  config.routes = {
      {QStringLiteral("/login"), QStringLiteral("login"),
       [content, shared](const router::RouteState& state) {
         return content(modalRoutePage(true), shared->login, state);
       }},
      {QStringLiteral("/classroom"), QStringLiteral("classroom"),
       [content, shared](const router::RouteState& state) {
         router::PageDefinition definition = content(fadeRoutePage(), shared->classroom, state);
         // The key follows the query: "?r=7" gives "7", and a location without "r" gives "init".
         definition.key = classroomKey(state);
         return definition;
       }},
      {QStringLiteral("/settings"), QStringLiteral("settings"),
       [services, clients, shared](const router::RouteState& state) {
         // Settings does not go through `content`, because the dialog takes the complete set of
         // factories instead of a single one.
         router::PageDefinition definition = modalRoutePage(false);
         definition.build = [services, clients, shared, state] {
           return new SettingsDialog(PageContext{*services, *clients, state}, *shared);
         };
         return definition;
       }},
      {QStringLiteral("/terms"), QStringLiteral("terms"),
       [content, shared](const router::RouteState& state) {
         return content(defaultPage(), shared->terms, state);
       }},
      {QStringLiteral("/privacy"), QStringLiteral("privacy"),
       [content, shared](const router::RouteState& state) {
         return content(defaultPage(), shared->privacy, state);
       }},
  };
  config.observers.push_back(std::make_shared<RouteLogObserver>());
  config.observers.push_back(
      std::make_shared<router::CrashBreadcrumbObserver>(platform.crashReporter()));
  return config;
}

}  // namespace solvane::app
