/*
 * Runs the legal page in a real web engine, from its first load to its links, refresh, failure
 * alert and closing. The fixture starts a local lesson service on a free port, and open() builds a
 * window whose router shows a home page with the legal page pushed over it. Tests then act on the
 * document by script or mouse and look at three places: the service's request list, the recorder
 * of addresses sent outside, and the navigator's top page. Engine work is asynchronous, so results
 * are waited for.
 */
#include "app/legal/web_content_page.h"
#include "app/ui/alert.h"
#include "tests/legal/url_recorder.h"
#include "tests/support/wait.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/router/router.h"
#include "tools/lesson_service/lesson_service.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;

// An upper bound for waits on the engine; a wait ends as soon as its condition holds, so only a
// failing test takes this long.
constexpr std::chrono::seconds kLoadBound{30};

// A legal page pushed over a plain page on a router, with its document from the local lesson
// service and the desktop's opener replaced by a recorder.
class WebContentPageTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, so the base address can be read only once the
  // service listens.
  void SetUp() override {
    lesson::ListenOptions options;
    options.port = 0;
    QString error;
    ASSERT_TRUE(service.listen(options, &error).has_value()) << error.toStdString();
    base = service.baseAddress();
  }
  // The window owns the router and its pages. It goes while the service and the recorder still
  // live, and the events it leaves behind are run before they are destroyed.
  void TearDown() override {
    window.reset();
    drainEvents();
  }

  void open(LegalDocumentType type, const QString& path) {
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    router::RouterConfig config;
    config.initialLocation = "/home";
    config.routes.push_back({"/home", "home", [](const router::RouteState&) {
                               router::PageDefinition home;
                               home.key = "home";
                               home.transition = router::PageTransition::none;
                               home.build = [] { return new QLabel("home"); };
                               return home;
                             }});
    const QUrl address(base + path);
    config.routes.push_back({"/document", "document", [type, address](const router::RouteState&) {
                               router::PageDefinition document;
                               document.key = "document";
                               document.transition = router::PageTransition::none;
                               document.build = [type, address] {
                                 return new WebContentPage(type, address);
                               };
                               return document;
                             }});
    router = new router::Router(config, window.get());
    // Both pages already ask for no transition; this covers other routes too, such as the failure
    // alert.
    router->navigator().setTransitionsEnabled(false);
    layout->addWidget(router);
    router->start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    crash::spawn(discard(router->push("/document")), "test");
    // Nothing waits between the push and this read, so the page must be on top as soon as the push
    // has been started.
    page = qobject_cast<WebContentPage*>(router->navigator().topPage());
    ASSERT_NE(page, nullptr);
  }
  // Drops the route's result, as no test needs it. The task is taken by value, so the coroutine
  // itself keeps it alive until it has finished.
  static QCoro::Task<> discard(QCoro::Task<router::RouteResult> task) { co_await std::move(task); }

  bool waitForLoad() {
    return waitUntil([this] { return !page->isLoading(); }, kLoadBound);
  }
  // The alert is a route of its own above the page, so this is null whenever something else is on
  // top. Tests use it both to find the alert and to show that no failure was reported.
  AlertView* alert() const { return qobject_cast<AlertView*>(router->navigator().topPage()); }
  void runScript(const QString& script) { page->view()->page()->runJavaScript(script); }
  // Clicks the document's element with `id` and gives the engine time to act on it.
  void clickElement(const QString& id) {
    runScript(QStringLiteral("document.getElementById('%1').click();").arg(id));
    QTest::qWait(500);
  }
  // Where the element with `id` lies in the view, or none when the page cannot tell.
  std::optional<QPoint> centreOf(const QString& id) {
    std::optional<QPoint> centre;
    bool answered = false;
    page->view()->page()->runJavaScript(
        QStringLiteral("(() => { const r = document.getElementById('%1').getBoundingClientRect();"
                       " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(id),
        [&](const QVariant& result) {
          const QVariantList point = result.toList();
          // If the element is missing the script throws and no list of two comes back, so the
          // result stays empty. A box at left 20, top 100, 80 wide and 30 high gives 60, 115.
          if (point.size() == 2)
            centre = QPointF(point[0].toDouble(), point[1].toDouble()).toPoint();
          answered = true;
        });
    waitUntil([&] { return answered; });
    return centre;
  }
  // Counts exact matches over all requests since the service started, the first load included, so
  // tests of a reload compare with a count taken before it.
  int requestsTo(const QString& path) const {
    int count = 0;
    for (const auto& request : service.requests()) count += request.path == path ? 1 : 0;
    return count;
  }

  lesson::LessonService service;
  QString base;
  // The recorder also takes the file and solvane-test schemes, so a blocked address that was
  // passed on by mistake would show up in its list.
  testing::UrlRecorder opener;
  std::unique_ptr<QWidget> window;
  router::Router* router = nullptr;
  // Becomes null by itself when the router destroys the page, unlike the plain router pointer
  // above.
  QPointer<WebContentPage> page;
};

TEST_F(WebContentPageTest, ThePrivacyPolicyLoadsItsAddressUnderItsTitle) {
  open(LegalDocumentType::privacyPolicy, "/privacy/");
  EXPECT_TRUE(page->isLoading());
  EXPECT_EQ(page->findChild<QLabel*>("webTitle")->text(), "隐私政策");
  ASSERT_TRUE(waitForLoad());
  EXPECT_EQ(page->view()->url(), QUrl(base + "/privacy/"));
  EXPECT_EQ(page->view()->title(), "隐私政策");
  EXPECT_EQ(page->view()->page()->backgroundColor(), QColor(Qt::white));
  // The embedded frame from the outside site neither loads nor goes to the opener.
  drainEvents();
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(WebContentPageTest, AnOutsideLinkGoesToTheOpenerAndThePageStaysWithoutAFailure) {
  open(LegalDocumentType::termsOfService, "/terms/");
  EXPECT_EQ(page->findChild<QLabel*>("webTitle")->text(), "用户协议");
  ASSERT_TRUE(waitForLoad());
  clickElement("outside");
  ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
  EXPECT_EQ(opener.opened.front(), QUrl("https://www.example.com/"));
  EXPECT_EQ(page->view()->url(), QUrl(base + "/terms/"));
  // Turning the navigation down must not leave the page loading or count as a failed load.
  EXPECT_FALSE(page->isLoading());
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(WebContentPageTest, OtherSchemesAreBlockedSilently) {
  open(LegalDocumentType::termsOfService, "/terms/");
  ASSERT_TRUE(waitForLoad());
  clickElement("custom");
  runScript("window.location.href = 'file:///etc/passwd';");
  // The page asks for its navigations in order: once a later outside link has reached the
  // opener, the two before it have been decided.
  clickElement("outside");
  ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }, kLoadBound));
  // The whole list is compared, so it also shows that neither the custom scheme nor the file
  // address got through.
  EXPECT_EQ(opener.opened, (std::vector<QUrl>{QUrl("https://www.example.com/")}));
  EXPECT_EQ(page->view()->url(), QUrl(base + "/terms/"));
  EXPECT_FALSE(page->isLoading());
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(WebContentPageTest, ALinkToAnotherPathOfTheServiceOpensOutsideTooButTheOwnAddressStays) {
  open(LegalDocumentType::termsOfService, "/terms/");
  ASSERT_TRUE(waitForLoad());
  clickElement("sibling");
  ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }));
  EXPECT_EQ(opener.opened.front(), QUrl(base + "/api/user/"));
  // The address went to the opener only: the view never fetched it from the service.
  EXPECT_EQ(requestsTo("/api/user/"), 0);

  const int before = requestsTo("/terms/");
  clickElement("self");
  // The new request must be seen first. Right after the click the page may not be loading yet, and
  // waitForLoad would then return at once.
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/terms/") > before; }, kLoadBound));
  ASSERT_TRUE(waitForLoad());
  EXPECT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(page->view()->url(), QUrl(base + "/terms/"));
}

TEST_F(WebContentPageTest, TheRefreshButtonLoadsTheAddressAgainInPlace) {
  open(LegalDocumentType::privacyPolicy, "/privacy/");
  ASSERT_TRUE(waitForLoad());
  const int before = requestsTo("/privacy/");
  QTest::mouseClick(page->findChild<QAbstractButton*>("webRefresh"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/privacy/") > before; }, kLoadBound));
  ASSERT_TRUE(waitForLoad());
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(WebContentPageTest, TheBarsBackControlClosesThePage) {
  open(LegalDocumentType::privacyPolicy, "/privacy/");
  ASSERT_TRUE(waitForLoad());
  auto* back = page->findChild<QAbstractButton*>("navigationBack");
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  // Depth 1 is the home page alone; the document pushed over it made it 2.
  ASSERT_TRUE(waitUntil([&] { return router->navigator().depth() == 1; }));
  EXPECT_EQ(*router->navigator().topRoute()->name, "home");
}

TEST_F(WebContentPageTest, ALinkForANewWindowThatThePupilClicksGoesToTheOpener) {
  open(LegalDocumentType::termsOfService, "/terms/");
  ASSERT_TRUE(waitForLoad());
  // The page itself cannot open windows: a script's click on the link opens nothing.
  clickElement("newWindow");
  EXPECT_TRUE(opener.opened.empty());

  const std::optional<QPoint> link = centreOf("newWindow");
  ASSERT_TRUE(link.has_value());
  // The view passes its input to an inner widget, its focus proxy; a mouse event sent to the view
  // itself would not reach the document.
  QWidget* input = page->view()->focusProxy();
  ASSERT_NE(input, nullptr);
  // A mouse event counts as the user's own act, which the engine asks for before a link may open a
  // new window; a script's click does not.
  QTest::mouseClick(input, Qt::LeftButton, {}, *link);
  ASSERT_TRUE(waitUntil([&] { return !opener.opened.empty(); }, kLoadBound));
  EXPECT_EQ(opener.opened.front(), QUrl("https://www.example.com/"));
  EXPECT_EQ(page->view()->url(), QUrl(base + "/terms/"));
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(WebContentPageTest, WithoutTheServiceTheFailureShowsAndRefreshLoadsOnceItIsBack) {
  quint16 port = 0;
  {
    // The probe finds a free port and gives it up at the end of this block, so the first load
    // meets a port where nothing listens and the restarted service can take it later.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    port = probe.serverPort();
  }
  base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  open(LegalDocumentType::privacyPolicy, "/privacy/");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, kLoadBound));
  EXPECT_FALSE(page->isLoading());

  lesson::LessonService restarted;
  lesson::ListenOptions options;
  options.port = port;
  ASSERT_TRUE(restarted.listen(options).has_value());
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  // A request at the restarted service proves that the retry began, so the wait after it cannot
  // end on the idle state left by the failure.
  ASSERT_TRUE(waitUntil([&] { return !restarted.requests().empty(); }, kLoadBound));
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, kLoadBound));
  EXPECT_EQ(page->view()->title(), "隐私政策");
  EXPECT_EQ(alert(), nullptr);
  EXPECT_TRUE(opener.opened.empty());
}

// Here the service is running and receives the request, yet the load still ends in the alert. The
// test takes both ways out in turn: refresh, which fails again, and then back, which closes the
// page.
TEST_F(WebContentPageTest, AFailedLoadOffersToRetryOrToGoBack) {
  open(LegalDocumentType::privacyPolicy, "/no-such-document/");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, kLoadBound));
  EXPECT_FALSE(page->isLoading());
  EXPECT_EQ(alert()->findChild<QLabel*>("alertTitle")->text(), "加载失败");
  EXPECT_EQ(alert()->findChild<QLabel*>("alertMessage")->text(), "无法加载网页，请稍后重试。");
  EXPECT_EQ(alert()->confirmButton()->text(), "刷新");
  EXPECT_EQ(alert()->cancelButton()->text(), "返回");

  const int before = requestsTo("/no-such-document/");
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  // Waiting for the second request first keeps the next wait from being met by the alert of the
  // first failure.
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/no-such-document/") > before; }, kLoadBound));
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, kLoadBound));
  QTest::mouseClick(alert()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return router->navigator().depth() == 1; }));
  EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace solvane::app
