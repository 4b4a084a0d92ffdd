/*
 * Turns location texts and route names into page definitions and hands them to the one navigator
 * it owns, which holds the whole page stack. A location passes through resolve(), which follows
 * redirects and looks up the route, and then pageFor(), which yields the route's page or an error
 * page. Failures therefore become pages as well, and go, push and replace need no error path of
 * their own.
 */
#include "toolkit/router/router.h"

#include "toolkit/router/route_error_page.h"

#include <QResizeEvent>

#include <algorithm>

namespace solvane::router {
namespace {

const QString kNoRoute = QStringLiteral("没有与该地址对应的页面");
const QString kTooManyRedirects = QStringLiteral("重定向次数过多");
const QString kRedirectLoop = QStringLiteral("重定向形成循环");
const QString kErrorKey = QStringLiteral("error");

}  // namespace

Router::Router(RouterConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), navigator_(new Navigator(this)) {
  setObjectName(QStringLiteral("router"));
  navigator_->setObjectName(QStringLiteral("rootNavigator"));
  // Observers are added before start() shows the first page, so they hear of that one too.
  for (const auto& observer : config_.observers) navigator_->addObserver(observer);
}

// Only the first call has an effect, so a repeated start cannot throw away the stack built since.
// An empty route or "/" leads to the configured initial location.
void Router::start(const QString& platformRoute) {
  if (started_) return;
  started_ = true;
  const bool useInitial = platformRoute.isEmpty() || platformRoute == QStringLiteral("/");
  go(useInitial ? config_.initialLocation : platformRoute);
}

// Leaves the name unset, since no route has been matched yet; a redirect callback therefore sees a
// state without a name.
RouteState Router::stateOf(const Location& location) {
  RouteState state;
  state.location = location;
  state.matchedLocation = location.path();
  state.queryParameters = location.queryParameters();
  state.pageKey = location.path();
  return state;
}

// Asks the redirect callback again for each new location until it answers none, then looks up the
// route. With a limit of 2, two redirects are followed and a third request ends in an error. The
// callback must answer none for a location that is to be shown: returning the same location counts
// as a loop.
Resolution Router::resolve(const QString& text) const {
  Resolution resolution;
  Location current = Location::parse(text);
  // Whole locations are compared, not just paths, and the starting one is included: /a to /b to /a
  // is caught at the second redirect if the limit allows that many.
  std::vector<QString> seen{current.toString()};
  while (true) {
    resolution.state = stateOf(current);
    const std::optional<QString> next =
        config_.redirect ? config_.redirect(resolution.state) : std::nullopt;
    if (!next) break;
    if (resolution.redirects >= config_.redirectLimit) {
      resolution.error = kTooManyRedirects;
      return resolution;
    }
    ++resolution.redirects;
    current = Location::parse(*next);
    if (std::find(seen.begin(), seen.end(), current.toString()) != seen.end()) {
      resolution.state = stateOf(current);
      resolution.error = kRedirectLoop;
      return resolution;
    }
    seen.push_back(current.toString());
  }
  // Paths must match exactly, and the first matching route in the configured order wins.
  auto route = std::find_if(config_.routes.begin(), config_.routes.end(), [&](const auto& r) {
    return r.path == resolution.state.matchedLocation;
  });
  if (route == config_.routes.end()) {
    resolution.error = kNoRoute;
    return resolution;
  }
  // Points into config_.routes, so it holds only as long as that list stays unchanged.
  resolution.route = &*route;
  resolution.state.name = route->name;
  return resolution;
}

std::optional<QString> Router::namedLocation(const QString& name,
                                             const QMap<QString, QString>& parameters) const {
  auto route = std::find_if(config_.routes.begin(), config_.routes.end(),
                            [&](const auto& r) { return r.name == name; });
  if (route == config_.routes.end()) return std::nullopt;
  return Location::withQuery(route->path, parameters).toString();
}

PageDefinition Router::pageFor(const QString& location) const {
  const Resolution resolution = resolve(location);
  if (!resolution.ok()) return errorPage(resolution);
  PageDefinition definition =
      resolution.route->page ? resolution.route->page(resolution.state) : PageDefinition{};
  definition.name = resolution.route->name;
  // The fallback key is the path alone. Replacing /a?x=1 with /a?x=2 thus keeps the existing
  // widget unless the route's page sets a key of its own.
  if (definition.key.isEmpty()) definition.key = resolution.state.pageKey;
  return definition;
}

PageDefinition Router::errorPage(const Resolution& resolution) const {
  PageDefinition definition;
  definition.key = kErrorKey;
  definition.transition = PageTransition::fade;
  // Only the path is shown: a link's query may carry a sign-in code.
  const QString location = resolution.state.location.path();
  const QString reason = resolution.error;
  // The callback runs long after this const call, so it holds a guarded pointer that turns null
  // once the router is destroyed. The const is cast away because going back changes the stack.
  const QPointer<Router> self(const_cast<Router*>(this));
  definition.build = [self, location, reason] {
    return new RouteErrorPage(location, reason, [self] {
      if (self) self->goBackFromError();
    });
  };
  return definition;
}

// The navigator refuses to pop its last route, so an error page standing alone is replaced by the
// initial location instead.
void Router::goBackFromError() {
  if (navigator_->canPop()) {
    navigator_->pop();
  } else {
    go(config_.initialLocation);
  }
}

void Router::go(const QString& location) {
  PageDefinition page = pageFor(location);
  // A page that shows what lies under it (a panel over a dimmed page) never stands alone: the
  // initial location goes under it, so that closing it leaves a page to return to.
  if (!page.opaque && location != config_.initialLocation) {
    navigator_->resetTo(pageFor(config_.initialLocation));
    // The task is dropped because nobody waits for this page's result; the push has already
    // happened when the call returns.
    navigator_->push(std::move(page));
    return;
  }
  navigator_->resetTo(std::move(page));
}

QCoro::Task<RouteResult> Router::push(QString location) {
  return navigator_->push(pageFor(location));
}

// An unknown name still pushes a page, the error page, so the caller's await completes once that
// page goes away.
QCoro::Task<RouteResult> Router::pushNamed(QString name, QMap<QString, QString> parameters) {
  const std::optional<QString> location = namedLocation(name, parameters);
  if (!location) {
    Resolution unknown;
    unknown.error = kNoRoute;
    return navigator_->push(errorPage(unknown));
  }
  return navigator_->push(pageFor(*location));
}

QWidget* Router::replace(const QString& location) {
  return navigator_->replaceTop(pageFor(location));
}

QWidget* Router::replaceNamed(const QString& name, const QMap<QString, QString>& parameters) {
  const std::optional<QString> location = namedLocation(name, parameters);
  if (!location) {
    Resolution unknown;
    unknown.error = kNoRoute;
    return navigator_->replaceTop(errorPage(unknown));
  }
  return replace(*location);
}

// Aims at the route that shows `current` rather than the top one, so a page can replace itself
// even while others lie over it.
QWidget* Router::replaceNamed(const QWidget* current, const QString& name,
                              const QMap<QString, QString>& parameters) {
  const std::optional<QString> location = namedLocation(name, parameters);
  if (!location) {
    Resolution unknown;
    unknown.error = kNoRoute;
    return navigator_->replaceRoute(current, errorPage(unknown));
  }
  return navigator_->replaceRoute(current, pageFor(*location));
}

// The search starts at the widget itself, so a router passed in is its own answer; otherwise the
// nearest one up the parent chain is.
Router* Router::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* router = qobject_cast<Router*>(const_cast<QWidget*>(w))) return router;
  }
  return nullptr;
}

void Router::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The navigator is in no layout, so its size follows the router's only through this call.
  navigator_->setGeometry(rect());
}

}  // namespace solvane::router
