#pragma once

#include "toolkit/router/location.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/navigator_observer.h"
#include "toolkit/router/page_definition.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::router {

// The state of one location as the router sees it while matching and building.
struct RouteState {
  Location location;        // the full location (after redirects)
  QString matchedLocation;  // its path
  std::optional<QString> name;
  QMap<QString, QString> queryParameters;
  QString pageKey;  // the router's own key for the page: the matched path
};

struct RouteDefinition {
  QString path;
  QString name;
  // Describes the page for a location of this route. A description without a key gets the router's
  // page key; its name is always the route's name.
  std::function<PageDefinition(const RouteState&)> page;
};

struct RouterConfig {
  std::vector<RouteDefinition> routes;
  QString initialLocation = QStringLiteral("/");
  // Called with each location being matched; answers a new location, or none to stay.
  std::function<std::optional<QString>(const RouteState&)> redirect;
  int redirectLimit = 5;
  std::vector<std::shared_ptr<NavigatorObserver>> observers;
};

// Where a location leads: a route, or an error (no route, too many redirects, a loop).
struct Resolution {
  RouteState state;
  const RouteDefinition* route = nullptr;
  QString error;
  int redirects = 0;

  bool ok() const { return route != nullptr; }
};

// A URL router over one root navigator: named routes matched by path, a redirect hook with a
// limit, observers on the root navigator and an initial location. A location that names no
// route shows an error page with a way back.
class Router final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(Router)

 public:
  explicit Router(RouterConfig config, QWidget* parent = nullptr);

  // Shows the first page: `platformRoute` when the platform reports one other than "/" (an
  // empty route counts as "/"), else the configured initial location.
  void start(const QString& platformRoute = {});
  bool started() const { return started_; }

  // Applies redirects and matches a route; builds nothing.
  Resolution resolve(const QString& location) const;
  // The location of a named route with `parameters` as its query; none for an unknown name.
  std::optional<QString> namedLocation(const QString& name,
                                       const QMap<QString, QString>& parameters = {}) const;

  // Makes the location's page the whole stack.
  void go(const QString& location);
  // Pushes the location's page and completes with the value it is closed with.
  QCoro::Task<RouteResult> push(QString location);
  QCoro::Task<RouteResult> pushNamed(QString name, QMap<QString, QString> parameters = {});
  // Replaces the top page by the location's page (kept when its key is unchanged).
  QWidget* replace(const QString& location);
  QWidget* replaceNamed(const QString& name, const QMap<QString, QString>& parameters = {});
  // Replaces the page that shows `current` rather than the top one (a page reloading itself
  // while another page lies over it). Returns null when no route shows `current`.
  QWidget* replaceNamed(const QWidget* current, const QString& name,
                        const QMap<QString, QString>& parameters = {});
  bool canPop() const { return navigator_->canPop(); }
  bool pop(RouteResult result = std::nullopt) { return navigator_->pop(std::move(result)); }

  Navigator& navigator() const { return *navigator_; }
  const RouterConfig& config() const { return config_; }

  // The router that holds `widget`.
  static Router* of(const QWidget* widget);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  PageDefinition pageFor(const QString& location) const;
  PageDefinition errorPage(const Resolution& resolution) const;
  void goBackFromError();
  static RouteState stateOf(const Location& location);

  RouterConfig config_;
  QPointer<Navigator> navigator_;
  bool started_ = false;
};

}  // namespace solvane::router
