/*
 * Drives the account deletion page inside the real router and settings panel, from the
 * confirmation alert to the sign-out or the failure alert. Some tests talk to the local lesson
 * service; those that must look at the page while the answer is pending point the account client
 * at a canned server that holds its reply. Order matters in the setup: the canned client and the
 * board encoder have to be in place before the registry builds the services that read them.
 */
#include "app/settings/delete_account_page.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/bullet_row.h"
#include "tests/account/canned_http_server.h"
#include "tests/settings/settings_fixture.h"

#include "app/whiteboard/sketch_element_json.h"

#include <QStackedWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using testing::CannedHttpServer;

// Indexes into the page's stacked widget, unscoped so that they compare directly with the int from
// currentIndex().
enum ActionArea { confirmButton = 0, spinner = 1, nothing = 2 };

class DeleteAccountPageTest : public testing::SettingsFixture {
 protected:
  // Sends the account service to a server that answers `status` when released.
  void answerDeletionWith(int status) {
    // Call this before openDeletion(): the AccountService factory picks accountApi when it runs,
    // and a service already built would keep the lesson service's client. Signing in is
    // unaffected, since AuthRepository is built on the other client.
    canned = std::make_unique<CannedHttpServer>(CannedHttpServer::answer(status, {}, {}));
    canned->setHolding(true);
    cannedApi = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix),
                                            QUrl(canned->base()));
    accountApi = cannedApi.get();
  }

  // A failed ASSERT here leaves only this helper, so the test body would go on with a null page.
  void openDeletion() {
    signIn();
    openSettings();
    ASSERT_TRUE(dialog->pushNamed(QStringLiteral("settingsAccountDeletion")).isOk());
    page = qobject_cast<DeleteAccountPage*>(settingsTop());
    ASSERT_NE(page, nullptr);
  }

  int actionArea() const {
    return page->findChild<QStackedWidget*>("deleteActionArea")->currentIndex();
  }
  void pressDelete() { click(page->findChild<QPushButton*>("deleteAccountButton")); }
  std::size_t deleteRequests() const {
    std::size_t n = 0;
    for (const auto& request : requestsTo(QStringLiteral("/api/user/"))) {
      n += request.method == "DELETE" ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<CannedHttpServer> canned;
  std::unique_ptr<ApiClient> cannedApi;
  // Turns null when the page is destroyed, which is how a test can tell that the panel has really
  // gone.
  QPointer<DeleteAccountPage> page;
};

TEST_F(DeleteAccountPageTest, WarnsWithItsHeadingAndThreeNotices) {
  openDeletion();
  EXPECT_EQ(page->findChild<QLabel*>("navigationTitle")->text(), "删除账户");
  EXPECT_FALSE(page->findChild<QLabel*>("dangerIcon")->pixmap().isNull());
  EXPECT_EQ(page->findChild<QLabel*>("riskHeading")->text(), "风险操作提示");
  std::vector<QString> notices;
  for (const BulletRow* row : page->findChildren<BulletRow*>())
    notices.push_back(row->text()->text());
  EXPECT_EQ(notices, (std::vector<QString>{"我们会在30天内处理您的删除请求。",
                                           "在此期间，您可以重新登录以取消删除操作。",
                                           "删除账户后，您的个人数据将被永久删除，且无法恢复。"}));
  EXPECT_EQ(page->findChild<QPushButton*>("deleteAccountButton")->text(), "删除我的账户");
  EXPECT_EQ(actionArea(), confirmButton);
}

TEST_F(DeleteAccountPageTest, CancellingTheConfirmationChangesNothing) {
  openDeletion();
  pressDelete();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "确认删除账户？");
  EXPECT_EQ(alertText("alertMessage"),
            "删除账户是不可逆的操作，您的个人数据将被永久删除且无法恢复。");
  EXPECT_EQ(alert()->confirmButton()->text(), "确认删除");
  EXPECT_EQ(alert()->cancelButton()->text(), "取消");
  answerAlert(false);
  EXPECT_EQ(actionArea(), confirmButton);
  EXPECT_EQ(deleteRequests(), 0u);
  EXPECT_TRUE(auth().currentUser().has_value());
}

TEST_F(DeleteAccountPageTest, ADeletedAccountClosesThePanelAndSignsThePupilOut) {
  openDeletion();
  // Copied now because the header is compared after the sign-out.
  const QString token = *auth().token();
  pressDelete();
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  ASSERT_TRUE(waitUntil([this] { return !auth().currentUser().has_value(); }));
  EXPECT_EQ(auth().takeLogoutReason(), LogoutReason::userInitiated);
  EXPECT_EQ(topRouteName(), "classroom");
  EXPECT_EQ(router->navigator().depth(), 1) << "the panel closed";
  const auto deletes = requestsTo(QStringLiteral("/api/user/"));
  ASSERT_EQ(deleteRequests(), 1u);
  EXPECT_EQ(deletes.back().header("authorization"), "Token " + token.toUtf8());
}

// After the deletion the pupil is signed out only once the board's save under way has landed.
TEST_F(DeleteAccountPageTest, TheSignOutAfterADeletionWaitsForTheBoardsSave) {
  // Atomic because the encoder must run off the test's thread: it blocks until release is set, and
  // the test sets that only later.
  std::atomic<bool> encoding{false};
  std::atomic<bool> release{false};
  boardEncoder = [&](const whiteboard::files::Elements& elements) {
    encoding = true;
    // Gives up after 1000 sleeps of 10 ms, about 10 seconds, so a test that fails before setting
    // release does not leave the encoder blocked for good.
    for (int i = 0; i < 1000 && !release; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return whiteboard::encodeSketchElements(elements);
  };
  openDeletion();
  auto& boards = registry.get<whiteboard::WhiteboardStore>();
  auto saving =
      boards.saveSnapshot({whiteboard::ImageElement{true, {100, 100, 780, 440}, "picture.png"}},
                          whiteboard::SnapshotSubject::english, testing::kSeededId);
  // The save must be under way before the deletion starts, or there would be nothing for the
  // sign-out to wait for.
  ASSERT_TRUE(waitUntil([&] { return encoding.load(); }));
  pressDelete();
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  ASSERT_TRUE(waitUntil([this] { return deleteRequests() == 1u; }));
  // Lets pending events run, so that a sign-out that did not wait would show up in the next check.
  drainEvents(10);
  EXPECT_TRUE(auth().currentUser().has_value()) << "signed out while the board was being saved";
  release = true;
  ASSERT_TRUE(waitUntil([this] { return !auth().currentUser().has_value(); }));
  EXPECT_TRUE(testing::await(std::move(saving)).isOk());
}

TEST_F(DeleteAccountPageTest, AFailedRequestKeepsThePupilSignedInAndSaysSo) {
  answerDeletionWith(500);
  openDeletion();
  pressDelete();
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  ASSERT_TRUE(waitUntil([this] { return canned->requests().size() == 1; }));
  // The answer is still held, so this sees the state between request and reply.
  EXPECT_EQ(actionArea(), spinner) << "no second request can be started";
  EXPECT_TRUE(canned->requests()[0].startsWith("DELETE /api/user/ "));
  canned->releaseHeld();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "删除失败");
  EXPECT_EQ(alertText("alertMessage"), "账户删除失败，请稍后重试。");
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  answerAlert(true);
  EXPECT_EQ(actionArea(), nothing);
  EXPECT_TRUE(auth().currentUser().has_value());
  EXPECT_TRUE(auth().token().has_value());
  EXPECT_EQ(dialog->navigator().depth(), 2) << "the pupil stays on the page";
}

TEST_F(DeleteAccountPageTest, AnUnreachableServiceIsAFailureToo) {
  openDeletion();
  // Set after openDeletion() so that the drop hits the deletion and not the sign-in.
  service.dropNextRequests(lesson::ConnectionRouter::RequestDrop::afterBody);
  pressDelete();
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  // The title is compared because the confirmation is an alert too; alert() is tested first since
  // there may be none between the two.
  ASSERT_TRUE(
      waitUntil([this] { return alert() && alertText("alertTitle") == QStringLiteral("删除失败"); },
                std::chrono::seconds(30)));
  EXPECT_TRUE(auth().currentUser().has_value());
}

TEST_F(DeleteAccountPageTest, ClosedBeforeTheAnswerTheDeletionStillSignsOutWithoutADialog) {
  answerDeletionWith(204);
  openDeletion();
  pressDelete();
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  // The request has to be in flight before the panel closes; otherwise the case would not cover an
  // answer that arrives with no page left.
  ASSERT_TRUE(waitUntil([this] { return canned->requests().size() == 1; }));
  router->pop();  // the panel goes
  ASSERT_TRUE(waitUntil([this] { return page.isNull(); }));
  canned->releaseHeld();
  ASSERT_TRUE(waitUntil([this] { return !auth().currentUser().has_value(); }));
  // Gives a late alert the chance to appear before its absence is checked.
  drainEvents();
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(topRouteName(), "classroom");
}

}  // namespace
}  // namespace solvane::app
