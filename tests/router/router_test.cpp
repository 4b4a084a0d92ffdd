/*
 * Checks the path from a location to a page: the redirect hook runs first, then the result is
 * matched against the route table, and the matching builder gives the page that the router's
 * navigator shows. Resolving is tested alone with table rows, while go, push, replace and the
 * error page run in a window. A last test feeds an observer by hand and reads the breadcrumbs it
 * leaves in a crash reporter.
 */
#include "toolkit/router/router.h"
#include "tests/router/router_fixture.h"
#include "tests/support/wait.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/router/crash_breadcrumb_observer.h"
#include "toolkit/router/route_error_page.h"

#include <QPushButton>
#include <QTemporaryDir>

namespace solvane::router {
namespace {

using testing::opaquePage;

// Routes "/home" (initial), "/login" and "/keyed" (keyed by "r"); the hook strips one leading
// "/x" per redirect and sends "/a" and "/b" to each other.
RouterConfig testConfig() {
  RouterConfig config;
  config.initialLocation = "/home";
  for (const QString name : {"home", "login"}) {
    // The name is captured by value because the builder runs long after the loop variable is gone.
    config.routes.push_back({"/" + name, name, [name](const RouteState&) {
                               PageDefinition definition = opaquePage(name);
                               // With the key left empty, the router puts in its own; for "/login"
                               // that is the path itself.
                               definition.key.clear();  // the router's page key
                               return definition;
                             }});
  }
  config.routes.push_back({"/keyed", "keyed", [](const RouteState& state) {
                             PageDefinition definition = opaquePage("keyed");
                             // The key follows the query, so the same path with another "r" counts
                             // as another page; without "r" the key is "init".
                             definition.key = state.queryParameters.value("r", "init");
                             return definition;
                           }});
  config.redirect = [](const RouteState& state) -> std::optional<QString> {
    const QString path = state.matchedLocation;
    if (path == "/a") return QString("/b");
    if (path == "/b") return QString("/a");
    if (!path.startsWith("/x")) return std::nullopt;
    // The path comes without its query, so the query has to be added back: "/x/keyed?r=3" becomes
    // "/keyed" plus "?r=3". Otherwise a redirect would lose the parameters.
    return path.mid(2) + (state.location.hasQuery() ? "?" + state.location.query() : QString());
  };
  return config;
}

// The router is built but not started, so its stack has no page until a test calls start or go.
class RouterTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    router_ = new Router(testConfig(), window_.get());
    router_->navigator().setTransitionsEnabled(false);
    layout_->addWidget(router_);
    showWindow();
  }

  QString topName() const {
    auto route = router_->navigator().topRoute();
    return route && route->name ? *route->name : QStringLiteral("null");
  }
  // Needs a route on the stack, as the top route is read without a check.
  QString topKey() const { return router_->navigator().topRoute()->key; }
  bool showsErrorPage() const {
    return qobject_cast<RouteErrorPage*>(router_->navigator().topPage()) != nullptr;
  }

  Router* router_ = nullptr;
};

struct ResolveRow {
  const char* name;
  QString location;
  QString route;  // empty: no route
  int redirects;
  // The location after the last redirect that was applied, which is also filled in when resolving
  // fails.
  QString finalLocation;
};

class RouterResolveTest : public ::testing::TestWithParam<ResolveRow> {};

TEST_P(RouterResolveTest, AppliesRedirectsWithinTheLimitThenMatchesByPath) {
  const ResolveRow& row = GetParam();
  Router router(testConfig());
  const Resolution resolution = router.resolve(row.location);
  EXPECT_EQ(resolution.ok(), !row.route.isEmpty()) << resolution.error.toStdString();
  if (resolution.ok()) {
    EXPECT_EQ(resolution.route->name, row.route);
  }
  EXPECT_EQ(resolution.redirects, row.redirects);
  EXPECT_EQ(resolution.state.location.toString(), row.finalLocation);
}

// Five redirects are the limit. Six "/x" prefixes therefore stop at "/x/login" with a count of 5
// and an error. "/a" goes to "/b" and back to "/a", and the loop is caught there, after 2
// redirects and well before the limit.
INSTANTIATE_TEST_SUITE_P(
    Locations, RouterResolveTest,
    ::testing::Values(ResolveRow{"Direct", "/login", "login", 0, "/login"},
                      ResolveRow{"KeepsQuery", "/x/keyed?r=3", "keyed", 1, "/keyed?r=3"},
                      ResolveRow{"FiveRedirectsAreAllowed", "/x/x/x/x/x/login", "login", 5,
                                 "/login"},
                      ResolveRow{"ASixthIsTooMany", "/x/x/x/x/x/x/login", "", 5, "/x/login"},
                      ResolveRow{"LoopIsAnError", "/a", "", 2, "/a"},
                      ResolveRow{"UnknownPath", "/nowhere", "", 0, "/nowhere"},
                      ResolveRow{"EmptyLocation", "", "", 0, ""},
                      ResolveRow{"TrailingSlashIsAnotherPath", "/login/", "", 0, "/login/"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RouterTest, StartsAtTheInitialLocationUnlessThePlatformNamesAnotherRoute) {
  router_->start();
  EXPECT_EQ(topName(), "home");

  Router fromPlatform(testConfig());
  fromPlatform.navigator().setTransitionsEnabled(false);
  // A location from the platform passes through the redirect hook like any other, so "/x" is
  // stripped before the match.
  fromPlatform.start("/x/keyed?r=5");
  EXPECT_EQ(fromPlatform.navigator().topRoute()->key, "5");

  Router fromSlash(testConfig());
  fromSlash.navigator().setTransitionsEnabled(false);
  // No route has the path "/", yet this is no error: start treats it as no particular wish and
  // uses the initial location.
  fromSlash.start("/");
  EXPECT_EQ(*fromSlash.navigator().topRoute()->name, "home");
}

TEST_F(RouterTest, PushedLocationCanBeAwaitedForItsResult) {
  router_->start();
  auto login = router_->push("/login");
  EXPECT_EQ(topName(), "login");
  EXPECT_EQ(topKey(), "/login");
  router_->pop(QVariant(true));
  const RouteResult result = solvane::testing::await(std::move(login));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->toBool());
  EXPECT_EQ(topName(), "home");
}

TEST_F(RouterTest, ReplaceNamedWithQueryRebuildsOnlyForANewKey) {
  // No "r" is given, so the builder falls back to "init" and the first replacement below must
  // bring a new key.
  router_->go("/keyed");
  EXPECT_EQ(topKey(), "init");
  QPointer<QWidget> initial = router_->navigator().topPage();

  QPointer<QWidget> reloaded = router_->replaceNamed("keyed", {{"r", "1700000000000001"}});
  EXPECT_EQ(topKey(), "1700000000000001");
  EXPECT_NE(reloaded, initial);
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return initial.isNull(); }));

  // The same "r" gives the same key, so the page on show is returned and not built again.
  EXPECT_EQ(router_->replaceNamed("keyed", {{"r", "1700000000000001"}}), reloaded);
  EXPECT_EQ(router_->navigator().depth(), 1);
}

TEST_F(RouterTest, AnUnknownLocationShowsTheErrorPageWhoseButtonLeadsBack) {
  router_->go("/nowhere?x=1");
  ASSERT_TRUE(showsErrorPage());
  auto* detail = router_->navigator().topPage()->findChild<QLabel*>("routeErrorDetail");
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->text().contains("/nowhere"));
  EXPECT_FALSE(detail->text().contains("x=1")) << "the query is not shown";
  // Plain text keeps markup in a mistyped location from being rendered by the label.
  EXPECT_EQ(detail->textFormat(), Qt::PlainText);

  auto* back = router_->navigator().topPage()->findChild<QPushButton*>("routeErrorBack");
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  // Nothing was started before, so no page lies under the error page and its button goes to the
  // initial location.
  EXPECT_EQ(topName(), "home");
}

TEST_F(RouterTest, AnErrorPagePushedOverAPageLeadsBackByClosingItself) {
  router_->start();
  auto missing = router_->pushNamed("noSuchRoute");
  ASSERT_TRUE(showsErrorPage());
  QTest::mouseClick(router_->navigator().topPage()->findChild<QPushButton*>("routeErrorBack"),
                    Qt::LeftButton);
  EXPECT_EQ(topName(), "home");
  // A depth of 1 shows that the error page was closed, and not that a second home was put on top
  // of it.
  EXPECT_EQ(router_->navigator().depth(), 1);
}

TEST_F(RouterTest, RouterIsFoundFromAnyPage) {
  router_->start();
  EXPECT_EQ(Router::of(router_->navigator().topPage()), router_);
  // The search goes upwards from the widget, and the window lies above the router, so nothing is
  // found.
  EXPECT_EQ(Router::of(window_.get()), nullptr);
}

TEST(CrashBreadcrumbObserverTest, LeavesOneNavigationBreadcrumbPerChange) {
  QTemporaryDir outbox;
  crash::CrashReporter reporter;
  reporter.init([&](crash::CrashOptions& options) { options.outboxDirectory = outbox.path(); },
                [] {});
  CrashBreadcrumbObserver observer(reporter);
  const RouteInfo classroom{QString("classroom"), "init"};
  const RouteInfo settings{QString("settings"), "/settings"};
  // A route without a name, as dialogs have.
  const RouteInfo alert{std::nullopt, "alert"};
  observer.didPush(settings, &classroom);
  observer.didPush(alert, &settings);
  observer.didPop(settings, &classroom);

  const auto crumbs = reporter.breadcrumbs();
  ASSERT_EQ(crumbs.size(), 3u);
  EXPECT_EQ(crumbs[0].category, "navigation");
  EXPECT_EQ(crumbs[0].message, "didPush");
  // The dumps are compared as text, so the order of the fields counts as well.
  EXPECT_EQ(crumbs[0].data.dump(), R"({"state":"didPush","from":"classroom","to":"settings"})");
  // The unnamed alert has no name to give, so "to" is left out instead of being written as null.
  EXPECT_EQ(crumbs[1].data.dump(), R"({"state":"didPush","from":"settings"})");
  // For a pop the direction turns round: "from" is the route that closed and "to" the one that
  // shows again.
  EXPECT_EQ(crumbs[2].data.dump(), R"({"state":"didPop","from":"settings","to":"classroom"})");
}

}  // namespace
}  // namespace solvane::router
