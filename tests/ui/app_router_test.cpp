/*
 * Checks how links become pages, from a plain string rewrite up to the running application. The
 * first tests call AppRouter::redirect directly, the next ask a Router built from
 * AppRouter::config what a link resolves to, and the rest drive an AppRoot in a real window.
 * AppRootTest builds that root in SetUp but does not show it, so a test can still swap the pages
 * or hand over a deep link before startAndShow builds the first page. Later steps read the
 * navigator's stack, where the top route's name and key tell which page is open.
 */
#include "app/ui/app_router.h"
#include "app/app_root.h"
#include "app/route_table.h"
#include "app/ui/platform_clients.h"
#include "app/ui/route_log_observer.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/unavailable_page.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_fixture.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/registry/service_registry.h"
#include "toolkit/router/modal_barrier.h"
#include "toolkit/router/route_error_page.h"
#include "toolkit/router/router.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace solvane::app {
namespace {

using router::Location;
using router::RouteState;

// Fills in just the fields set here, with matchedLocation being the path alone:
// "/app/wechat/login?code=1" gives "/app/wechat/login", while the query is kept in location and
// queryParameters.
RouteState stateFor(const QString& location) {
  RouteState state;
  state.location = Location::parse(location);
  state.matchedLocation = state.location.path();
  state.queryParameters = state.location.queryParameters();
  return state;
}

struct RedirectRow {
  const char* name;
  QString location;
  // nullopt means the location stays as it is, whereas an empty string is a real redirect to an
  // empty location, as "/app" gives.
  std::optional<QString> expected;
};

class DeepLinkRedirectTest : public ::testing::TestWithParam<RedirectRow> {};

TEST_P(DeepLinkRedirectTest, MapsAppLinksOntoRoutesKeepingQueryAndFragment) {
  const RedirectRow& row = GetParam();
  EXPECT_EQ(AppRouter::redirect(stateFor(row.location)), row.expected);
}

// The prefix is cut off as text, with "/app/wechat" taking precedence over "/app", and whatever
// follows is kept unchanged. So "/apple" loses "/app" and leaves "le", and
// "/app/wechat/wechat/terms" loses one prefix and leaves "/wechat/terms". A result need not start
// with a slash or name a route; resolving it is the router's job.
INSTANTIATE_TEST_SUITE_P(
    Links, DeepLinkRedirectTest,
    ::testing::Values(
        RedirectRow{"ClassroomWithQueryAndFragment", "/app/classroom?r=1#f", "/classroom?r=1#f"},
        RedirectRow{"WeChatLogin", "/app/wechat/login", "/login"},
        RedirectRow{"WeChatReturnWithCode", "/app/wechat?code=abc&state=x", "?code=abc&state=x"},
        RedirectRow{"OrdinaryLocationStays", "/classroom?x=1", std::nullopt},
        RedirectRow{"PrefixIsTextNotSegment", "/apple", "le"},
        RedirectRow{"WeChatWithTrailingSlash", "/app/wechat/", "/"},
        RedirectRow{"BareApp", "/app", ""},
        RedirectRow{"EmptyQueryKept", "/app/settings?", "/settings?"},
        RedirectRow{"OnlyOneWeChatRemoved", "/app/wechat/wechat/terms", "/wechat/terms"}),
    [](const auto& row) { return std::string(row.param.name); });

// Resolves links without a window or an AppRoot. Members are built in the order they are declared,
// so messenger_ and reporter_ must stay above platform_, and registry_ and platform_ above
// router_.
class AppRouterResolveTest : public ::testing::Test {
 protected:
  channels::ChannelMessenger messenger_;
  crash::CrashReporter reporter_;
  PlatformClients platform_{messenger_, reporter_};
  ServiceRegistry registry_;
  router::Router router_{AppRouter::config(registry_, platform_, standardPages())};
};

TEST_F(AppRouterResolveTest, EveryRouteResolvesByItsPath) {
  for (const QString name : {"login", "classroom", "settings", "terms", "privacy"}) {
    const auto resolution = router_.resolve("/" + name);
    ASSERT_TRUE(resolution.ok()) << name.toStdString();
    EXPECT_EQ(resolution.route->name, name);
  }
}

// Each redirect removes one "/app", so five prefixes take five redirects to reach "/login". With
// six, the path would still be "/app/login" after the fifth, and the router gives up with an error
// instead of going on.
TEST_F(AppRouterResolveTest, FiveNestedDeepLinkPrefixesAreFollowedButNotSix) {
  const QString five = QString("/app").repeated(5) + "/login";
  const QString six = QString("/app").repeated(6) + "/login";
  const auto followed = router_.resolve(five);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.route->name, "login");
  EXPECT_EQ(followed.redirects, 5);
  EXPECT_FALSE(router_.resolve(six).ok());
}

// Some of these fail only after a redirect: "/app/wechat/" becomes "/", "/apple" becomes "le" and
// "/app?x=1" becomes "?x=1", none of which is a route. "/settings/../login" shows that dot
// segments are not folded into "/login".
TEST_F(AppRouterResolveTest, UnknownAndMalformedLinksNameNoRoute) {
  for (const QString link : {"/", "", "/app/wechat/", "/apple", "/app?x=1", "garbage\x01#%%",
                             "/settings/../login", "//classroom"}) {
    EXPECT_FALSE(router_.resolve(link).ok()) << link.toStdString();
  }
}

TEST(AppRouterLogTest, RedirectLogsTheMatchedLocationAndTheConversion) {
  // The capture has to exist before the redirect runs, since the test reads what was logged during
  // that call.
  testing::LogCapture log;
  AppRouter::redirect(stateFor("/app/wechat/login?code=1"));
  EXPECT_TRUE(log.contains("matched location: /app/wechat/login"));
  EXPECT_TRUE(log.contains("Convert deep link /app/wechat/login -> /login?code=1"));
}

// The second argument is the page underneath, which the log line puts on the left: pushing
// settings over classroom reads "classroom -> settings", and popping it turns the arrow round.
// Names are logged, not keys, so the route keyed "alert" appears as null, as does a missing
// previous route.
TEST(RouteLogObserverTest, WritesOneDebugLinePerChangeWithNullForMissingNames) {
  testing::LogCapture log;
  RouteLogObserver observer;
  const router::RouteInfo classroom{QString("classroom"), "init"};
  const router::RouteInfo settings{QString("settings"), "/settings"};
  const router::RouteInfo alert{std::nullopt, "alert"};
  observer.didPush(settings, &classroom);
  observer.didPush(alert, &settings);
  observer.didPop(settings, &classroom);
  observer.didRemove(alert, nullptr);
  observer.didReplace(&classroom, &classroom);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "didPush: classroom -> settings", "didPush: settings -> null",
                                "didPop: classroom <- settings", "didRemove: null, previous: null",
                                "didReplace: classroom -> classroom"}));
}

// The app's pages, the legal documents as plain stand-ins: those run the web engine, which has a
// test program of its own.
AppPages pagesWithoutWebEngine() {
  // Starting from the standard pages and overwriting two builders keeps every other page real in
  // the tests below.
  AppPages pages = standardPages();
  pages.terms = [](const PageContext&) { return new QLabel(QStringLiteral("用户协议")); };
  pages.privacy = [](const PageContext&) { return new QLabel(QStringLiteral("隐私政策")); };
  return pages;
}

// The application root in a window, with the shell's own pages and transitions off.
class AppRootTest : public testing::WindowFixture {
 protected:
  // The base SetUp comes first because makeRoot needs its window_ and layout_. The reporter is
  // pointed at a temporary directory before any page can fail, so that captured errors become
  // files a test can count.
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(outbox_.isValid());
    reporter_.init(
        [this](crash::CrashOptions& options) { options.outboxDirectory = outbox_.path(); }, [] {});
    makeRoot(pagesWithoutWebEngine());
  }

  // Can be called again to replace the root with one that has other pages. The old root is deleted
  // first, so the window holds one at a time; on the first call root_ is null and the delete does
  // nothing. The window is the parent and owns the root, while root_ merely tracks it.
  void makeRoot(AppPages pages) {
    delete root_;
    root_ = new AppRoot(registry_, platform_, std::move(pages), window_.get());
    // Without transitions a push or pop is complete when the call returns, so tests can check
    // depth, visibility and clicks on the next line.
    root_->router().navigator().setTransitionsEnabled(false);
    layout_->addWidget(root_);
  }

  // Runs events until the router has started. Anything meant to affect the first page, such as
  // openLocation or makeRoot, must come before this call.
  void startAndShow() {
    showWindow();
    ASSERT_TRUE(solvane::testing::waitUntil([this] { return root_->router().started(); }));
  }

  router::Navigator& navigator() const { return root_->router().navigator(); }
  // Gives "null" both for an empty stack and for a route without a name. topKey below has no such
  // fallback and needs a route on the stack.
  QString topName() const {
    auto route = navigator().topRoute();
    return route && route->name ? *route->name : QStringLiteral("null");
  }
  QString topKey() const { return navigator().topRoute()->key; }

  // The order matters here too: platform_ is built from messenger_ and reporter_, so both must be
  // declared above it.
  QTemporaryDir outbox_;
  crash::CrashReporter reporter_;
  channels::ChannelMessenger messenger_;
  PlatformClients platform_{messenger_, reporter_};
  ServiceRegistry registry_;
  QPointer<AppRoot> root_;
};

TEST_F(AppRootTest, StartsOnTheClassroomKeyedInitUnderTheTitleSolvane) {
  startAndShow();
  EXPECT_EQ(root_->windowTitle(), "Solvane");
  EXPECT_EQ(topName(), "classroom");
  EXPECT_EQ(topKey(), "init");
}

// The value of r becomes the page's key, "5" in place of "init". A depth of 1 shows that the
// default classroom was not opened underneath first.
TEST_F(AppRootTest, ADeepLinkGivenBeforeTheFirstPageIsTheFirstPage) {
  root_->openLocation("/app/classroom?r=5");
  startAndShow();
  EXPECT_EQ(topName(), "classroom");
  EXPECT_EQ(topKey(), "5");
  EXPECT_EQ(navigator().depth(), 1);
}

TEST_F(AppRootTest, AnUnknownDeepLinkShowsTheErrorPageAndItsButtonLeadsToTheClassroom) {
  // The redirect turns this into "/", which no route has, so the error page comes up in place of a
  // first page.
  root_->openLocation("/app/wechat/");
  startAndShow();
  ASSERT_NE(qobject_cast<router::RouteErrorPage*>(navigator().topPage()), nullptr);
  QTest::mouseClick(navigator().topPage()->findChild<QPushButton*>("routeErrorBack"),
                    Qt::LeftButton);
  EXPECT_EQ(topName(), "classroom");
}

// The stack is two deep, classroom and settings, when the link arrives. Afterwards login stands
// alone, so going back cannot reach the earlier pages.
TEST_F(AppRootTest, ADeepLinkAfterStartReplacesTheWholeStack) {
  startAndShow();
  auto settings = root_->router().push("/settings");
  root_->openLocation("/app/wechat/login?code=1");
  EXPECT_EQ(navigator().depth(), 1);
  EXPECT_EQ(topName(), "login");
}

TEST_F(AppRootTest, SettingsLeaveTheClassroomVisibleUnderADimmedBarrierThatClosesThem) {
  startAndShow();
  QPointer<QWidget> classroom = navigator().topPage();
  auto settings = root_->router().push("/settings");
  EXPECT_EQ(topName(), "settings");
  EXPECT_TRUE(classroom->isVisible());
  auto* dialog = qobject_cast<SettingsDialog*>(navigator().topPage());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->panel()->size(), QSize(380, 500));

  // This point lies outside the 380 by 500 panel, so the topmost widget there is the barrier.
  const QPoint corner(5, 5);
  auto* barrier = qobject_cast<router::ModalBarrier*>(window_->childAt(corner));
  ASSERT_NE(barrier, nullptr);
  // An alpha of 51 out of 255 is 20 percent.
  EXPECT_EQ(barrier->color().alpha(), 51);

  // childAt takes window coordinates, while mouseClick wants those of the widget it clicks, hence
  // the mapping to the window and back to the child that was found.
  const QPoint panelCentre =
      dialog->panel()->mapTo(window_.get(), dialog->panel()->rect().center());
  QWidget* inside = window_->childAt(panelCentre);
  QTest::mouseClick(inside, Qt::LeftButton, {}, inside->mapFrom(window_.get(), panelCentre));
  EXPECT_EQ(topName(), "settings") << "a click on the panel keeps it open";

  QTest::mouseClick(barrier, Qt::LeftButton, {}, corner);
  EXPECT_EQ(topName(), "classroom");
  // Closing through the barrier completes the push without a value, unlike a pop that is given
  // one.
  EXPECT_FALSE(solvane::testing::await(std::move(settings)).has_value());
}

TEST_F(AppRootTest, SettingsOpenedByADeepLinkLieOverTheClassroomAndTheBarrierClosesThem) {
  // The order of the two cases matters. The first starts the application and ends with the
  // classroom alone on the stack, which is the running state the second case needs.
  for (const bool beforeStart : {true, false}) {
    SCOPED_TRACE(beforeStart ? "before start" : "after start");
    if (beforeStart) {
      root_->openLocation("/app/settings");
      startAndShow();
    } else {
      root_->openLocation("/app/settings");
    }
    // The link names settings only, yet the classroom is put beneath it, so closing the dialog
    // leaves a page to return to.
    ASSERT_EQ(navigator().depth(), 2);
    EXPECT_EQ(topName(), "settings");
    EXPECT_EQ(navigator().routes().front().name, QString("classroom"));

    const QPoint corner(5, 5);
    auto* barrier = qobject_cast<router::ModalBarrier*>(window_->childAt(corner));
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, corner);
    EXPECT_EQ(topName(), "classroom");
    EXPECT_EQ(navigator().depth(), 1);
  }
}

TEST_F(AppRootTest, TheSettingsCardHasSmoothRoundedCorners) {
  startAndShow();
  auto settings = root_->router().push("/settings");
  auto* dialog = qobject_cast<SettingsDialog*>(navigator().topPage());
  ASSERT_NE(dialog, nullptr);
  solvane::testing::drainEvents();
  const QImage shot = window_->grab().toImage();
  // Widget coordinates are used directly as pixel positions in the screenshot, which holds at a
  // device pixel ratio of 1. The panel's corner pixel lies outside the rounding and shows the
  // background, while 20 pixels further in is the card itself.
  const QPoint corner = dialog->panel()->mapTo(window_.get(), QPoint(0, 0));
  const QRgb outside = shot.pixel(corner);
  const QRgb inside = shot.pixel(corner + QPoint(20, 20));
  ASSERT_NE(outside, inside);
  // Along the corner's diagonal the edge passes through pixels that are only partly covered.
  int blended = 0;
  // The arc of a corner with radius r cuts the diagonal about 0.29 r from the corner, so twelve
  // steps reach it for radii up to about 40 pixels. Antialiasing leaves at least one pixel there
  // whose colour is neither the background nor the card.
  for (int d = 0; d < 12; ++d) {
    const QRgb pixel = shot.pixel(corner + QPoint(d, d));
    if (pixel != outside && pixel != inside) ++blended;
  }
  EXPECT_GE(blended, 1) << "an edge of whole pixels is a jagged one";
}

// An opaque page hides the one below but does not destroy it, so the same classroom widget comes
// back after the pop. The value passed to pop is what the awaited push yields.
TEST_F(AppRootTest, LoginIsOpaqueAndItsPushCanBeAwaitedForTheValueItClosesWith) {
  startAndShow();
  QPointer<QWidget> classroom = navigator().topPage();
  auto login = root_->router().push("/login");
  EXPECT_EQ(topName(), "login");
  EXPECT_FALSE(classroom->isVisible());
  ASSERT_TRUE(classroom) << "the covered classroom keeps its state";
  root_->router().pop(QVariant(true));
  const auto result = solvane::testing::await(std::move(login));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->toBool());
  EXPECT_TRUE(classroom->isVisible());
}

// The key decides whether a page is rebuilt. A new r gives a new widget, and the old one goes away
// a little later, hence the wait; repeating the same r returns the widget already there.
TEST_F(AppRootTest, ReplacingTheClassroomWithANewRBuildsAFreshPage) {
  startAndShow();
  QPointer<QWidget> first = navigator().topPage();
  QPointer<QWidget> second = root_->router().replaceNamed("classroom", {{"r", "1765950000000000"}});
  EXPECT_EQ(topKey(), "1765950000000000");
  EXPECT_NE(second, first);
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return first.isNull(); }));
  EXPECT_EQ(root_->router().replaceNamed("classroom", {{"r", "1765950000000000"}}), second);
}

TEST_F(AppRootTest, AClassroomReloadsItselfUnderTheOpenSettings) {
  startAndShow();
  QPointer<QWidget> first = navigator().topPage();
  auto settings = root_->router().push("/settings");
  // The overload that takes a page replaces the route holding that page rather than the top one.
  // The stack goes from classroom and settings to a classroom keyed "7" under the same settings.
  QPointer<QWidget> fresh = root_->router().replaceNamed(first, "classroom", {{"r", "7"}});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(topName(), "settings");
  EXPECT_EQ(navigator().depth(), 2);
  EXPECT_EQ(navigator().routes().front().key, "7");
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return first.isNull(); }));
}

TEST_F(AppRootTest, TheSettingsPanelHasItsOwnStackOfNamedPages) {
  startAndShow();
  auto settings = root_->router().push("/settings");
  auto* dialog = qobject_cast<SettingsDialog*>(navigator().topPage());
  ASSERT_NE(dialog, nullptr);
  router::Navigator& inner = dialog->navigator();
  EXPECT_EQ(inner.depth(), 1);
  EXPECT_EQ(*inner.topRoute()->name, "/");

  // The back button at the end of each round brings the inner stack back to depth 1, so every name
  // is pushed from the same starting point.
  for (const QString name : {"settingsAbout", "settingsAccountDeletion", "settingsDiagnostic"}) {
    ASSERT_TRUE(dialog->pushNamed(name).isOk());
    EXPECT_EQ(*inner.topRoute()->name, name);
    EXPECT_EQ(inner.depth(), 2);
    // A page stands in for one whose services this registry lacks; either has a way back.
    QWidget* page = inner.topPage();
    auto* back = page->findChild<QAbstractButton*>("navigationBack");
    if (!back) back = page->findChild<QAbstractButton*>("unavailableBack");
    ASSERT_NE(back, nullptr) << name.toStdString();
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(inner.depth(), 1);
  }
  EXPECT_EQ(navigator().depth(), 2) << "the inner stack never touches the outer one";

  // An unknown name comes back as an error value and leaves the inner stack as it was.
  const auto invalid = dialog->pushNamed("settingsNope");
  ASSERT_TRUE(invalid.isError());
  EXPECT_EQ(invalid.error()->toString(), "Invalid route: settingsNope");
  EXPECT_EQ(inner.depth(), 1);
}

TEST_F(AppRootTest, EveryNavigationLeavesABreadcrumb) {
  startAndShow();
  auto terms = root_->router().push("/terms");
  root_->router().pop();
  std::vector<std::string> states;
  for (const auto& crumb : reporter_.breadcrumbs()) {
    if (crumb.category == "navigation") states.push_back(crumb.message);
  }
  // The first didPush comes from the classroom opened at start, the other two entries from terms
  // being pushed and popped. Crumbs of other categories are filtered out above.
  EXPECT_EQ(states, (std::vector<std::string>{"didPush", "didPush", "didPop"}));
}

TEST_F(AppRootTest, UsesChineseForQtsOwnTextsAndPixelSizedFonts) {
  startAndShow();
  EXPECT_TRUE(root_->qtTranslationsLoaded());
  // translate returns the source text when no translation is found, so a different text proves
  // that the catalogue is in use.
  EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Copy"), "&Copy");
  EXPECT_EQ(QLocale().name(), "zh_CN");
  EXPECT_EQ(root_->font().pixelSize(), AppRoot::kBodyPixelSize);
  for (const QLabel* label : root_->findChildren<QLabel*>()) {
    // pixelSize is -1 for a font whose size was set in points, so this catches a label that falls
    // outside the pixel-based sizes.
    EXPECT_GT(label->font().pixelSize(), 0) << label->objectName().toStdString();
  }
}

// The full name of this type, namespaces included, is part of the log text expected in the last
// test, so renaming or moving it means changing that text as well.
struct SignInService {};

// Each recorded page appends four addresses in a fixed order, so three pages give twelve. Entry i
// must equal entry i % 4: the login page's audio kit at index 5, for example, is compared with the
// classroom's at index 1. The settings dialog itself keeps its standard builder and records
// nothing.
TEST_F(AppRootTest, PagesReachTheSameServicesAndPlatformClientsForTheWholeRun) {
  registry_.registerLazy<SignInService>(
      "SignInService", [](ServiceRegistry&) { return std::make_unique<SignInService>(); });
  std::vector<const void*> seen;
  auto recording = [&seen](const PageContext& context) -> QWidget* {
    seen.push_back(&context.registry.get<SignInService>());
    seen.push_back(&context.platform.audioKit());
    seen.push_back(&context.platform.permissionManager());
    seen.push_back(&context.platform.crashReporter());
    return new QWidget;
  };
  AppPages pages = standardPages();
  pages.classroom = recording;
  pages.login = recording;
  pages.settingsAbout = recording;
  makeRoot(std::move(pages));
  startAndShow();
  auto login = root_->router().push("/login");
  root_->router().pop();
  auto settings = root_->router().push("/settings");
  auto* dialog = qobject_cast<SettingsDialog*>(navigator().topPage());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->pushNamed("settingsAbout").isOk());

  ASSERT_EQ(seen.size(), 12u) << "classroom, login and about were each built once";
  for (std::size_t i = 4; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i % 4]) << i;
  EXPECT_EQ(seen[3], &reporter_);
}

// A builder that fails gets an UnavailablePage in its place, both in the outer stack and inside
// the settings panel. The route keeps its name, so the stack still says "classroom".
TEST_F(AppRootTest, APageReadingAServiceThatWasNeverRegisteredIsReportedNotACrash) {
  AppPages pages = standardPages();
  pages.classroom = [](const PageContext& context) -> QWidget* {
    context.registry.get<SignInService>();
    return new QWidget;
  };
  pages.settingsAbout = pages.classroom;
  makeRoot(std::move(pages));
  // Pages are built at start rather than in makeRoot, so a capture opened here still sees the
  // message.
  testing::LogCapture log;
  startAndShow();

  EXPECT_EQ(topName(), "classroom");
  ASSERT_NE(qobject_cast<UnavailablePage*>(navigator().topPage()), nullptr);
  EXPECT_TRUE(
      log.contains("Cannot build a page: service registry: "
                   "solvane::app::(anonymous namespace)::SignInService is not registered"));
  QDir outbox(outbox_.path());
  // Counted before the about page fails as well, so the number covers the classroom's error alone.
  EXPECT_EQ(outbox.entryList(QDir::Files).size(), 1) << "one captured error for the crash report";

  auto settings = root_->router().push("/settings");
  auto* dialog = qobject_cast<SettingsDialog*>(navigator().topPage());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->pushNamed("settingsAbout").isOk());
  ASSERT_NE(qobject_cast<UnavailablePage*>(dialog->navigator().topPage()), nullptr);
  QTest::mouseClick(dialog->navigator().topPage()->findChild<QPushButton*>("unavailableBack"),
                    Qt::LeftButton);
  EXPECT_EQ(dialog->navigator().depth(), 1) << "the stand-in offers the way back";
}

}  // namespace
}  // namespace solvane::app
