/*
 * Drives a Navigator inside a real window and checks its stack of routes: which page shows, which
 * routes go together, what an awaiter receives and what observers hear. A push hands back
 * something to await, and that completes when the route leaves the stack, with the popped value or
 * with none. Tests of the stack run with transitions off, so they can check state right after a
 * call; tests of fades and slides turn them on and poll until the navigator is no longer
 * animating. Pages are deleted after the call that removes them, so tests hold them in a QPointer
 * and wait for it to become null. Lookup of named routes and the barrier's colours are checked
 * without a window.
 */
#include "toolkit/router/navigator.h"
#include "tests/router/router_fixture.h"
#include "tests/support/wait.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/router/fade_cover.h"
#include "toolkit/router/modal_barrier.h"
#include "toolkit/router/named_routes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

namespace solvane::router {
namespace {

using testing::labelPage;
using testing::modalPanel;
using testing::opaquePage;
using testing::RecordingObserver;

// Each test starts with one route, "home", at depth 1 in a shown window.
class NavigatorTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    navigator_ = new Navigator(window_.get());
    navigator_->setTransitionsEnabled(false);
    layout_->addWidget(navigator_);
    observer_ = std::make_shared<RecordingObserver>();
    // Attached before the first resetTo, so the observer may already hold lines when a test
    // begins; a test that compares the lines clears them first.
    navigator_->addObserver(observer_);
    navigator_->resetTo(opaquePage("home"));
    showWindow();
  }

  static void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // What the window shows at its centre: the screen's own pixels where there is a screen, so a
  // repaint that never reaches the screen is seen.
  QColor shownCentre() const {
    const QPoint centre = window_->rect().center();
    // The offscreen platform has no screen to read back, so there the window is rendered into an
    // image instead.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      return window_->grab().toImage().pixelColor(centre);
    }
    const QImage shown = window_->screen()->grabWindow(window_->winId()).toImage();
    // The grabbed image is in device pixels while the centre is in logical ones: at a ratio of 2,
    // the point (400, 300) is read at (800, 600).
    return shown.pixelColor(centre * shown.devicePixelRatio());
  }

  Navigator* navigator_ = nullptr;
  std::shared_ptr<RecordingObserver> observer_;
};

TEST_F(NavigatorTest, PushedRouteCompletesWithThePoppedValueOrWithNone) {
  auto withValue = navigator_->push(opaquePage("login"));
  EXPECT_EQ(navigator_->depth(), 2);
  ASSERT_TRUE(navigator_->pop(QVariant(true)));
  const RouteResult first = solvane::testing::await(std::move(withValue));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->toBool(), true);

  auto withoutValue = navigator_->push(opaquePage("login"));
  // A pop without a value must give an empty result, which an awaiter can tell apart from a value
  // of false.
  navigator_->pop();
  EXPECT_FALSE(solvane::testing::await(std::move(withoutValue)).has_value());
}

// The window goes as the program quits, with a dialog still open over its page: whoever awaits
// the dialog is woken by the quit's wait for work in flight, not left waiting for ever.
TEST_F(NavigatorTest, ARouteGoneWithItsNavigatorWakesItsAwaiterWhileQuitting) {
  bool woken = false;
  // The navigator and the flag are parameters, not captures: the lambda object dies at the end of
  // this statement while the coroutine is still suspended, and captures would die with it.
  // Parameters are kept in the coroutine's own frame.
  auto awaiting = [](Navigator* navigator, bool& done) -> QCoro::Task<void> {
    const RouteResult result = co_await navigator->pushDialog(modalPanel("alert"));
    done = !result.has_value();
  }(navigator_, woken);
  // Starts from zero so that the count of 1 after the delete can only be the wake-up of this
  // awaiter.
  ASSERT_EQ(WorkInFlight::count(), 0);
  delete navigator_;
  navigator_ = nullptr;
  EXPECT_EQ(WorkInFlight::count(), 1) << "the wake-up is work that quitting lets finish";
  // The awaiter is not resumed from inside the navigator's destructor; it runs only once settle
  // lets the pending work finish.
  EXPECT_FALSE(woken);
  EXPECT_TRUE(WorkInFlight::settle(std::chrono::seconds(2)));
  EXPECT_TRUE(woken);
}

TEST_F(NavigatorTest, TheLastRouteCannotBePopped) {
  EXPECT_FALSE(navigator_->canPop());
  EXPECT_FALSE(navigator_->pop(QVariant(1)));
  EXPECT_EQ(navigator_->depth(), 1);
}

TEST_F(NavigatorTest, ReplacingWithANewKeyBuildsANewPageAndWithTheSameKeyKeepsIt) {
  // The key decides, not the name: "home" to "init" builds a page, "init" to "init" returns the
  // widget already there, and "init" to "42" builds again.
  QPointer<QWidget> first = navigator_->replaceTop(opaquePage("classroom", "init"));
  ASSERT_TRUE(first);
  QPointer<QWidget> same = navigator_->replaceTop(opaquePage("classroom", "init"));
  EXPECT_EQ(same, first);

  QPointer<QWidget> fresh = navigator_->replaceTop(opaquePage("classroom", "42"));
  EXPECT_NE(fresh, first);
  // The old page outlives the call for a while, so its end is waited for instead of checked at
  // once.
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return first.isNull(); }));
  EXPECT_EQ(navigator_->depth(), 1);
  EXPECT_EQ(navigator_->topRoute()->key, "42");
  EXPECT_TRUE(fresh->isVisible());
}

TEST_F(NavigatorTest, AnOpaquePageHidesButKeepsThePageUnderIt) {
  QPointer<QWidget> home = navigator_->topPage();
  auto login = navigator_->push(opaquePage("login"));
  EXPECT_FALSE(home->isVisible());
  // The pointer would be null had the covered page been deleted, so this separates hidden from
  // destroyed.
  ASSERT_TRUE(home);
  navigator_->pop();
  EXPECT_TRUE(home->isVisible());
  EXPECT_EQ(navigator_->topPage(), home);
}

TEST_F(NavigatorTest, ANonOpaquePageLeavesThePageUnderItVisibleBehindItsBarrier) {
  QPointer<QWidget> home = navigator_->topPage();
  auto settings = navigator_->push(modalPanel("settings"));
  EXPECT_TRUE(home->isVisible());
  auto* barrier = navigator_->findChild<ModalBarrier*>();
  ASSERT_NE(barrier, nullptr);
  // An alpha of 51 out of 255 is one fifth black, the value for a light palette.
  EXPECT_EQ(barrier->color().alpha(), 51);

  const QImage shot = window_->grab().toImage();
  // The panel is 200 x 100 and centred, so a point this near the corner shows only the page seen
  // through the barrier. A white page would read 255 x 204 / 255 = 204 there: darker than before,
  // yet not black.
  const QColor corner = shot.pixelColor(5, 5);
  const QColor homeColour = home->palette().color(QPalette::Window);
  EXPECT_LT(corner.lightness(), homeColour.lightness()) << "the page under it is dimmed";
  EXPECT_GT(corner.lightness(), 0);
}

TEST_F(NavigatorTest, ABarrierClickClosesAModalPanelButAClickOnThePanelDoesNot) {
  auto settings = navigator_->push(modalPanel("settings"));
  auto* panel = navigator_->topPage()->findChild<QWidget*>("settingsPanel");
  ASSERT_NE(panel, nullptr);

  const QPoint panelCentre = panel->mapTo(window_.get(), panel->rect().center());
  // QTest sends the click straight to the widget it is given, so the widget under the point is
  // looked up first, as a real click would find it. Without this the test could not tell whether
  // the panel or the barrier takes the click.
  QWidget* hit = window_->childAt(panelCentre);
  ASSERT_NE(hit, nullptr);
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window_.get(), panelCentre));
  EXPECT_EQ(navigator_->depth(), 2);

  QWidget* outside = window_->childAt(QPoint(10, 10));
  ASSERT_NE(qobject_cast<ModalBarrier*>(outside), nullptr)
      << "clicks beside the panel reach the barrier";
  QTest::mouseClick(outside, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(navigator_->depth(), 1);
  // Closing through the barrier carries no value, so the awaiter sees the same result as after a
  // plain pop.
  EXPECT_FALSE(solvane::testing::await(std::move(settings)).has_value());
}

TEST_F(NavigatorTest, DialogsGoAwayWithTheirPageAndCompleteWithNone) {
  PageDefinition dialog = modalPanel("alert");
  dialog.name.reset();
  // With the barrier inert, only the replacement of the page below can take this dialog away.
  dialog.barrierDismissible = false;
  auto alert = navigator_->pushDialog(dialog);
  EXPECT_EQ(navigator_->depth(), 2);

  // The dialog is on top, yet the page under it is what gets replaced; the dialog leaves with that
  // page, and the depth goes from 2 to 1.
  navigator_->replaceTop(opaquePage("classroom", "2"));
  EXPECT_EQ(navigator_->depth(), 1);
  EXPECT_FALSE(solvane::testing::await(std::move(alert)).has_value());
}

TEST_F(NavigatorTest, PopRouteClosesThatRouteEvenWhenAnotherLiesOverIt) {
  PageDefinition first = modalPanel("first");
  first.name.reset();
  auto under = navigator_->pushDialog(first);
  // Taken while the first dialog is still on top, because popRoute finds a route by its page and
  // the second dialog will cover it.
  QPointer<QWidget> underPage = navigator_->topPage();
  PageDefinition second = modalPanel("second");
  second.name.reset();
  auto over = navigator_->pushDialog(second);

  EXPECT_TRUE(navigator_->popRoute(underPage, QVariant(false)));
  // The refused second close must not change the result either: the awaiter below still receives
  // false from the first one.
  EXPECT_FALSE(navigator_->popRoute(underPage, QVariant(true))) << "a route closes once";
  EXPECT_EQ(navigator_->depth(), 2);
  const RouteResult result = solvane::testing::await(std::move(under));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->toBool());
  navigator_->pop();
}

TEST_F(NavigatorTest, ACoveredPageIsReplacedInPlaceAndThePageOverItStays) {
  QPointer<QWidget> home = navigator_->topPage();
  auto settings = navigator_->push(modalPanel("settings"));
  QPointer<QWidget> panel = navigator_->topPage();

  // The covered route is named by its page, and the new page takes over its index 0 instead of
  // going on top.
  QPointer<QWidget> fresh = navigator_->replaceRoute(home, opaquePage("home", "reloaded"));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, home);
  EXPECT_EQ(navigator_->depth(), 2);
  EXPECT_EQ(navigator_->topPage(), panel) << "the page over it is untouched";
  EXPECT_EQ(navigator_->pageAt(0), fresh);
  EXPECT_TRUE(fresh->isVisible()) << "visible under the non-opaque page";
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return home.isNull(); }));
  // The old page is gone by now, so the QPointer passes null; no route matches and nothing is
  // built.
  EXPECT_EQ(navigator_->replaceRoute(home, opaquePage("home")), nullptr);
}

TEST_F(NavigatorTest, RemovingACoveredPageTakesItsOwnDialogsButNotThoseOfOthers) {
  auto login = navigator_->push(opaquePage("login"));
  QPointer<QWidget> loginPage = navigator_->topPage();
  PageDefinition dialog = modalPanel("loginAlert");
  dialog.name.reset();
  auto loginAlert = navigator_->pushDialog(dialog);
  auto settings = navigator_->push(modalPanel("settings"));
  PageDefinition settingsDialog = modalPanel("settingsAlert");
  settingsDialog.name.reset();
  auto settingsAlert = navigator_->pushDialog(settingsDialog);
  // From the bottom: home, login, loginAlert, settings, settingsAlert.
  ASSERT_EQ(navigator_->depth(), 5);

  // Login takes only the dialog pushed over it. Home, settings and settingsAlert remain, which is
  // why the depth is 3 and settings moves down to index 1.
  EXPECT_TRUE(navigator_->popRoute(loginPage, QVariant(1)));
  EXPECT_EQ(navigator_->depth(), 3);
  EXPECT_EQ(*navigator_->routes()[1].name, "settings");
  EXPECT_EQ(solvane::testing::await(std::move(login))->toInt(), 1);
  // The value 1 belongs to the login route alone; the dialog that left with it completes without
  // one.
  EXPECT_FALSE(solvane::testing::await(std::move(loginAlert)).has_value());
}

TEST_F(NavigatorTest, ObserversHearEveryChangeInOrder) {
  // Drops whatever the set-up reported, so the comparison covers only the calls below.
  observer_->lines.clear();
  auto login = navigator_->push(opaquePage("login"));
  navigator_->pop();
  navigator_->replaceTop(opaquePage("classroom", "5"));
  auto panel = navigator_->push(modalPanel("settings"));
  // The classroom with key "5" is already at the bottom, so it is kept and only the removal of
  // settings is reported, with no replace line.
  navigator_->resetTo(opaquePage("classroom", "5"));
  EXPECT_EQ(
      observer_->lines,
      (std::vector<QString>{"push home -> login", "pop home <- login", "replace home -> classroom",
                            "push classroom -> settings", "remove settings, previous classroom"}));
}

TEST_F(NavigatorTest, CoveredPagesDoNotReceiveKeys) {
  QWidget* home = navigator_->topPage();
  // A label takes no focus by default, and the check below means nothing unless home held the
  // focus before it was covered.
  home->setFocusPolicy(Qt::StrongFocus);
  home->setFocus();
  ASSERT_TRUE(home->hasFocus());

  auto settings = navigator_->push(modalPanel("settings"));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_FALSE(focus == home || home->isAncestorOf(focus));
  // Focus may rest on the frame that holds the new page or on anything inside it; either way keys
  // no longer reach the covered page.
  EXPECT_TRUE(navigator_->topPage()->parentWidget()->isAncestorOf(focus) ||
              focus == navigator_->topPage()->parentWidget());
}

TEST_F(NavigatorTest, EscapeClosesAPanelThatAClickBesideWouldCloseAndNothingElse) {
  auto settings = navigator_->push(modalPanel("settings"));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  // Sent to whichever widget has the focus, since that is where real key presses arrive.
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_EQ(navigator_->depth(), 1) << "the panel closes";
  EXPECT_FALSE(solvane::testing::await(std::move(settings)).has_value());

  // Home is now the only route, and Escape must not empty the stack.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(navigator_->depth(), 1) << "the page under it stays";

  PageDefinition alert = modalPanel("alert");
  // This one flag governs both the click beside the panel and Escape.
  alert.barrierDismissible = false;
  auto pinned = navigator_->push(alert);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(navigator_->depth(), 2) << "a route that only its own buttons close stays";
}

TEST_F(NavigatorTest, TransitionsRunToTheirEndAndSettleThePage) {
  navigator_->setTransitionsEnabled(true);
  auto settings = navigator_->push(modalPanel("settings"));
  EXPECT_TRUE(navigator_->isAnimating());
  // The page sits in a frame, and it is the frame that the transition moves, so positions are read
  // from the parent.
  QWidget* frame = navigator_->topPage()->parentWidget();
  EXPECT_GT(frame->y(), 0) << "a modal page starts below its place";
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return !navigator_->isAnimating(); }));
  EXPECT_EQ(frame->geometry(), navigator_->rect());

  navigator_->pop(QVariant(7));
  EXPECT_TRUE(navigator_->isAnimating());
  // The result is awaited before the test waits for the exit transition to end.
  EXPECT_EQ(solvane::testing::await(std::move(settings))->toInt(), 7);
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return !navigator_->isAnimating(); }));
}

TEST_F(NavigatorTest, AFadingReplacementKeepsTheOldPageUnderItUntilItIsIn) {
  navigator_->setTransitionsEnabled(true);
  QPointer<QWidget> old = navigator_->topPage();
  QPointer<QWidget> fresh = navigator_->replaceTop(opaquePage("home", "2"));
  EXPECT_TRUE(navigator_->isAnimating());
  solvane::testing::drainEvents(1);
  EXPECT_TRUE(old && old->isVisible()) << "the old page shows through while the new one fades in";
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return !navigator_->isAnimating(); }));
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return old.isNull(); }));
  EXPECT_TRUE(fresh->isVisible());
  // An effect left in place would keep the page rendering through it after the fade is over.
  EXPECT_EQ(fresh->parentWidget()->graphicsEffect(), nullptr) << "the fade's effect is removed";
}

// A page filled with one colour, fading in over whatever is under it.
PageDefinition colouredFadePage(const QString& name, const QColor& colour) {
  PageDefinition definition = opaquePage(name);
  // Long enough for the polling tests to catch several frames between the two end colours.
  definition.transitionDuration = std::chrono::milliseconds(600);
  definition.build = [name, colour] {
    QWidget* page = labelPage(name);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, colour);
    // The label fills its background from the Window role, so this colour covers the whole page.
    page->setPalette(palette);
    return page;
  };
  return definition;
}

TEST_F(NavigatorTest, AFadeIsSeenPartwayWithTheOldPageShowingThroughTheNewOne) {
  navigator_->resetTo(colouredFadePage("start", Qt::blue));
  navigator_->setTransitionsEnabled(true);
  navigator_->replaceTop(colouredFadePage("classroom", Qt::red));

  bool blendSeen = false;
  ASSERT_TRUE(solvane::testing::waitUntil([&] {
    const QColor centre = shownCentre();
    // Pure blue has no red and pure red no blue, so both channels above 40 can only be a mixture.
    // Halfway through, red over blue gives about (128, 0, 127). The flag is kept once set, because
    // later samples are pure red again.
    blendSeen = blendSeen || (centre.red() > 40 && centre.blue() > 40);
    return !navigator_->isAnimating();
  }));
  EXPECT_TRUE(blendSeen) << "partway through, both pages are seen";
  // The end of the animation can come before the last repaint is on the screen, so the final
  // colour is waited for too.
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return shownCentre() == QColor(Qt::red); }));
}

TEST_F(NavigatorTest, AFadingRouteThatIsPoppedFadesOutOverThePageUnderIt) {
  navigator_->resetTo(colouredFadePage("start", Qt::blue));
  auto classroom = navigator_->push(colouredFadePage("classroom", Qt::red));
  solvane::testing::drainEvents(1);
  // Turned on only after the push, so the classroom is fully in place and the pop is the only
  // transition to run.
  navigator_->setTransitionsEnabled(true);
  navigator_->pop();

  bool blendSeen = false;
  ASSERT_TRUE(solvane::testing::waitUntil([&] {
    const QColor centre = shownCentre();
    blendSeen = blendSeen || (centre.red() > 40 && centre.blue() > 40);
    return !navigator_->isAnimating();
  }));
  EXPECT_TRUE(blendSeen) << "partway out, both pages are seen";
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return shownCentre() == QColor(Qt::blue); }));
  EXPECT_EQ(navigator_->findChild<FadeCover*>(), nullptr) << "the cover goes with the route";
}

TEST_F(NavigatorTest, TheFirstPageOfANavigatorShowsAtOnceInsteadOfFadingInFromNothing) {
  // The fixture's navigator already has a page, so a second, empty one is needed to see a first
  // page arrive.
  auto* fresh = new Navigator(window_.get());
  layout_->addWidget(fresh);
  fresh->setTransitionsEnabled(true);
  fresh->resetTo(colouredFadePage("classroom", Qt::red));
  EXPECT_FALSE(fresh->isAnimating());
  solvane::testing::drainEvents(1);
  // Only this navigator is grabbed, as the fixture's own shares the layout. Full red after so
  // short a wait shows that no 600 ms fade was started.
  const QImage shot = fresh->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.rect().center()), QColor(Qt::red));
}

TEST_F(NavigatorTest, ANestedNavigatorIsFoundFromItsPagesAndFollowsTheOuterTransitionSetting) {
  auto* nested = new Navigator;
  PageDefinition holder = opaquePage("settings");
  // The builder returns the same widget each time it is called, so this definition suits one push
  // only.
  holder.build = [nested] { return nested; };
  auto settings = navigator_->push(holder);
  nested->resetTo(opaquePage("/"));
  auto about = nested->push(opaquePage("settingsAbout"));

  QWidget* aboutPage = nested->topPage();
  // The lookup stops at the nearest navigator above the page, while rootOf goes on to the
  // outermost.
  EXPECT_EQ(Navigator::of(aboutPage), nested);
  EXPECT_EQ(Navigator::rootOf(aboutPage), navigator_);
  // Nothing here sets this on the nested navigator; it is off because the outer one is.
  EXPECT_FALSE(nested->transitionsEnabled());
  EXPECT_EQ(nested->depth(), 2);
  Navigator::of(aboutPage)->pop();
  EXPECT_EQ(nested->depth(), 1);
  EXPECT_EQ(navigator_->depth(), 2) << "popping the inner stack leaves the outer one";
}

TEST(NamedRoutesTest, LooksUpKnownNamesAndRejectsOthersWithTheirName) {
  NamedRoutes routes;
  // The builders leave the name unset, so the name found in the looked-up definition comes from
  // the registry.
  routes.add("/", [] { return PageDefinition{}; }).add("settingsAbout", [] {
    return PageDefinition{};
  });
  const auto about = routes.lookup("settingsAbout");
  ASSERT_TRUE(about.isOk());
  EXPECT_EQ(about.value().name, QString("settingsAbout"));
  const auto unknown = routes.lookup("settingsNope");
  ASSERT_TRUE(unknown.isError());
  EXPECT_EQ(unknown.error()->toString(), "Invalid route: settingsNope");
}

}  // namespace
}  // namespace solvane::router

namespace solvane::router {
namespace {

TEST(ModalBarrierTest, DimsMoreInTheDarkAppearance) {
  QPalette light;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  // Both colours are black and differ in alpha alone. The palette's Window colour picks between
  // them: at 240 the alpha is 51, at 30 it is 122, close to half.
  EXPECT_EQ(ModalBarrier::modalColor(light), QColor(0, 0, 0, 51));
  EXPECT_EQ(ModalBarrier::modalColor(dark), QColor(0, 0, 0, 122));
}

}  // namespace
}  // namespace solvane::router
