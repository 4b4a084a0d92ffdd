/*
 * Builds the router's configuration: the routes, how each page appears, and the rewriting of deep
 * links. Each route pairs a presentation preset with a page factory, and the page itself is made
 * only when the spec's build function is called. The route functions share one immutable set of
 * factories and a plain pointer to the service registry, which must therefore outlive the
 * configuration and whatever uses it.
 */
#include "app/shell/ui/app_router.h"

#include "app/shell/ui/route_log_observer.h"
#include "app/shell/ui/settings_dialog.h"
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

// Strips the deep-link prefixes and returns the new location, or nothing when no rewrite is
// needed. For example "/app/wechat/classroom?r=5" becomes "/classroom?r=5", and a further call on
// that path returns nothing, so the redirecting comes to rest.
std::optional<QString> AppRouter::redirect(const router::RouteState& state) {
  const QString& matched = state.matchedLocation;
  debug(QStringLiteral("matched location: ") + matched);
  QString mapped = matched;
  if (matched.startsWith(kDeepLinkPrefix)) {
    mapped = matched.mid(kDeepLinkPrefix.size());
    if (mapped.startsWith(kWeChatPrefix)) mapped = mapped.mid(kWeChatPrefix.size());
    // The mapped text was cut from the matched location, so the query and fragment are put back
    // from the full one; without this the "r" of a classroom link would be lost.
    if (state.location.hasQuery()) mapped += QLatin1Char('?') + state.location.query();
    if (state.location.hasFragment()) mapped += QLatin1Char('#') + state.location.fragment();
    debug(QStringLiteral("Convert deep link ") + matched + QStringLiteral(" -> ") + mapped);
  }
  if (mapped == matched) return std::nullopt;
  return mapped;
}

// The key follows the "r" parameter: "/classroom?r=7" gives "7", and a location without it gives
// "init". Two classroom locations with the same "r" therefore get the same key, whatever else
// differs.
QString AppRouter::classroomKey(const router::RouteState& state) {
  return state.queryParameters.value(QStringLiteral("r"), QStringLiteral("init"));
}

// The login page passes true for opaque and the settings panel false; the rest of the presentation
// is the same for both.
router::PageSpec AppRouter::modalRoutePage(bool opaque) {
  router::PageSpec spec;
  spec.transition = router::PageTransition::slideUp;
  spec.transitionDuration = kTransition;
  spec.opaque = opaque;
  spec.barrier = router::PageBarrier::modal;
  spec.barrierDismissible = true;
  return spec;
}

router::PageSpec AppRouter::fadeRoutePage() {
  router::PageSpec spec;
  spec.transition = router::PageTransition::fade;
  spec.transitionDuration = kTransition;
  spec.opaque = true;
  return spec;
}

router::PageSpec AppRouter::defaultPage() {
  router::PageSpec spec;
  spec.transition = router::PageTransition::slideFromRight;
  spec.transitionDuration = kTransition;
  spec.opaque = true;
  return spec;
}

router::RouterConfig AppRouter::config(ServiceRegistry& registry,
                                       crash::CrashReporter* crashReporter, AppPages pages) {
  // The route functions below hold this pointer, so the factories stay alive after config() has
  // returned and are not copied for each route.
  auto shared = std::make_shared<const AppPages>(std::move(pages));
  ServiceRegistry* services = &registry;
  using Factory = AppPages::Factory;
  auto content = [services](router::PageSpec spec, Factory factory,
                            const router::RouteState& state) {
    // The factory and state are captured by value because the build function is kept in the spec
    // and may run after this call's arguments are gone.
    spec.build = [services, factory, state] { return factory(PageContext{*services, state}); };
    return spec;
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
         router::PageSpec spec = content(fadeRoutePage(), shared->classroom, state);
         spec.key = classroomKey(state);
         return spec;
       }},
      {QStringLiteral("/settings"), QStringLiteral("settings"),
       [services, shared](const router::RouteState& state) {
         // Does not go through the content helper, because the dialog takes the whole set of pages
         // rather than one factory.
         router::PageSpec spec = modalRoutePage(false);
         spec.build = [services, shared, state] {
           return new SettingsDialog(PageContext{*services, state}, *shared);
         };
         return spec;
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
  // The reporter is optional; without one, only the route log observes navigation.
  if (crashReporter) {
    config.observers.push_back(std::make_shared<router::CrashBreadcrumbObserver>(*crashReporter));
  }
  return config;
}

}  // namespace solvane::app
