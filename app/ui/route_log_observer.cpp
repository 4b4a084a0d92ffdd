/*
 * Formats navigator events as single lines of route names and sends them to the app logger at
 * debug level, keeping no state.
 */
#include "app/ui/route_log_observer.h"

#include "toolkit/logging/app_logger.h"

namespace solvane::app {
namespace {

void log(const QString& line) { logging::appLogger().debug(line.toStdString()); }

}  // namespace

QString RouteLogObserver::nameOf(const router::RouteInfo* route) {
  // A missing route and a route without a name both read "null", so the log does not tell them
  // apart.
  return route && route->name ? *route->name : QStringLiteral("null");
}

void RouteLogObserver::didPush(const router::RouteInfo& route, const router::RouteInfo* previous) {
  log(QStringLiteral("didPush: ") + nameOf(previous) + QStringLiteral(" -> ") + nameOf(&route));
}

void RouteLogObserver::didPop(const router::RouteInfo& route, const router::RouteInfo* previous) {
  // The arrow points at the route returned to: popping "b" off "a" gives "didPop: a <- b".
  log(QStringLiteral("didPop: ") + nameOf(previous) + QStringLiteral(" <- ") + nameOf(&route));
}

void RouteLogObserver::didRemove(const router::RouteInfo& route,
                                 const router::RouteInfo* previous) {
  log(QStringLiteral("didRemove: ") + nameOf(&route) + QStringLiteral(", previous: ") +
      nameOf(previous));
}

void RouteLogObserver::didReplace(const router::RouteInfo* newRoute,
                                  const router::RouteInfo* oldRoute) {
  // Written old to new, the reverse of the parameter order.
  log(QStringLiteral("didReplace: ") + nameOf(oldRoute) + QStringLiteral(" -> ") +
      nameOf(newRoute));
}

}  // namespace solvane::app
