/*
 * Turns navigator stack changes into breadcrumbs that say which route was left and which was
 * reached, by mapping the arguments of each callback onto from and to.
 */
#include "toolkit/router/crash_breadcrumb_observer.h"

#include "toolkit/crash/crash_reporter.h"

namespace solvane::router {
namespace {

nlohmann::ordered_json nameOf(const RouteInfo* route) {
  if (!route || !route->name) return nullptr;
  return route->name->toStdString();
}

}  // namespace

void CrashBreadcrumbObserver::didPush(const RouteInfo& route, const RouteInfo* previous) {
  record("didPush", previous, &route);
}

// The popped route is the one being left, so it becomes "from" and the uncovered one "to", the
// reverse of didPush.
void CrashBreadcrumbObserver::didPop(const RouteInfo& route, const RouteInfo* previous) {
  record("didPop", &route, previous);
}

void CrashBreadcrumbObserver::didRemove(const RouteInfo& route, const RouteInfo* previous) {
  record("didRemove", &route, previous);
}

void CrashBreadcrumbObserver::didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) {
  record("didReplace", oldRoute, newRoute);
}

void CrashBreadcrumbObserver::record(const char* state, const RouteInfo* from,
                                     const RouteInfo* to) {
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  data["state"] = state;
  // A missing or unnamed route leaves its key out altogether, so a first push records only state
  // and, if named, "to".
  if (from && from->name) data["from"] = nameOf(from);
  if (to && to->name) data["to"] = nameOf(to);
  reporter_.addBreadcrumb("navigation", state, std::move(data));
}

}  // namespace solvane::router
