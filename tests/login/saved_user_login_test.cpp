/*
 * Drives the login page through its widgets, with logins saved beforehand, and checks what the
 * view model, the store and the HTTP service hold afterwards. A test that needs saved users calls
 * saveUser before openPage, then waits for the list to fill before it touches a button. Two tests
 * swap in a server that withholds its answers, so that the page can be gone before a reply
 * arrives. The last suite runs once with the strict flag off and once with it on, and looks at
 * selection in the input fields.
 */
#include "app/login/saved_user_login_view.h"
#include "tests/login/login_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using testing::await;

using testing::kPassword;
using testing::kPhone;

class SavedUserLoginTest : public testing::LoginPageFixture {
 protected:
  // The lookup goes by object name, so id 7 finds "savedUser7". It gives null while no such button
  // exists, which is why callers wait for the users first.
  SavedUserButton* savedButton(std::int64_t id) const {
    return window_->findChild<SavedUserButton*>(QStringLiteral("savedUser%1").arg(id));
  }
  // Needs at least one user saved before the page opened; with none the condition never becomes
  // true and the wait fails.
  bool waitForUsers() {
    return waitUntil([this] { return !page->viewModel().savedUsers().empty(); });
  }
  // Loads from the store again instead of asking the view model, so the tests can tell what was
  // persisted from what is displayed. A failed load also counts as 0.
  std::size_t storedUsers() {
    auto users = await(store().loadSavedUsers());
    return users ? users.value().size() : 0;
  }
  // A quick login asks this path, so the count shows whether one was sent.
  std::size_t userRequests() const { return requestsTo(QStringLiteral("/api/user/")).size(); }
  // qWait keeps the event loop running while the button is down, so a press timed by the widget
  // can complete before the release. The extra 100 ms puts the release clearly past the threshold.
  void longPress(QWidget* widget) {
    QTest::mousePress(widget, Qt::LeftButton);
    QTest::qWait(static_cast<int>(SavedUserButton::kLongPress.count()) + 100);
    QTest::mouseRelease(widget, Qt::LeftButton);
  }
};

TEST_F(SavedUserLoginTest, SavedUsersComeFirstAndThePhoneFormOnlyWhenAskedFor) {
  saveUser(7, "<b>小明</b>", "token-7");
  openPage();
  ASSERT_TRUE(waitForUsers());
  EXPECT_TRUE(find<QWidget>("savedUserLoginView")->isVisible());
  EXPECT_FALSE(find<QWidget>("phoneForm")->isVisible());
  EXPECT_FALSE(find<QWidget>("consentRow")->isVisible());
  auto* name = savedButton(7)->findChild<QLabel*>("savedUserName");
  // Plain text keeps a name that looks like markup from being rendered. The label is compared by
  // its start alone, so the check still holds if a long name is shortened, while the tooltip must
  // carry it whole.
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(name->toolTip(), "<b>小明</b>");
  EXPECT_TRUE(name->text().startsWith("<b>"));
  click(button("usePhoneButton"));
  EXPECT_TRUE(find<QWidget>("phoneForm")->isVisible());
  EXPECT_FALSE(button("usePhoneButton")->isVisible());
}

TEST_F(SavedUserLoginTest, QuickLoginWithAValidTokenClosesWithTrueAndAsksNoConsent) {
  const QString token = seededToken();
  saveUser(lesson::AccountDirectory::kSeededId, "seeded", token);
  openPage();
  ASSERT_TRUE(waitForUsers());
  click(savedButton(lesson::AccountDirectory::kSeededId));
  ASSERT_TRUE(waitForClose());
  EXPECT_TRUE(pageClosedWithTrue());
  // Quick login goes on with the saved token itself; the service does not hand out another one.
  EXPECT_EQ(auth().token(), std::optional<QString>(token));
}

TEST_F(SavedUserLoginTest, QuickLoginRefusedWith401RemovesTheUserBeforeTheDialog) {
  saveUser(7, "stale", "no-such-token");
  openPage();
  ASSERT_TRUE(waitForUsers());
  click(savedButton(7));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "登录失败");
  EXPECT_EQ(alertText("alertMessage"), "登录信息失效，请重新登录");
  // The dialog is still unanswered here, so the empty list shows that the removal did not wait for
  // it.
  EXPECT_TRUE(page->viewModel().savedUsers().empty());
  // With the last saved user gone the phone form and the consent row show.
  EXPECT_TRUE(find<QWidget>("phoneForm")->isVisibleTo(page));
  EXPECT_TRUE(find<QWidget>("consentRow")->isVisibleTo(page));
  // The store is polled because its write may end later than the change in the view model.
  EXPECT_TRUE(waitUntil([&] { return storedUsers() == 0; }));
}

// A keyring that does not answer must not cost the pupil a saved user.
class UnreadableTokenTest : public SavedUserLoginTest {
 protected:
  // Replaces the secrets alone. The list of saved users still loads, which the test below relies
  // on when it waits for the button.
  std::unique_ptr<SecretStore> makeSecrets() override {
    return std::make_unique<testing::UnreadableSecretStore>();
  }
};

TEST_F(UnreadableTokenTest, QuickLoginSendsNothingKeepsTheUserAndAsksForAPhoneLogin) {
  saveUser(7, "小红", "token-that-cannot-be-read-back");
  openPage();
  ASSERT_TRUE(waitForUsers());
  const std::size_t before = userRequests();
  click(savedButton(7));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertMessage"), "无法读取该账号保存的登录信息，请使用验证码或密码登录");
  // Gives a request that was merely queued the chance to go out before the count is compared.
  drainEvents();
  EXPECT_EQ(userRequests(), before);
  EXPECT_EQ(page->viewModel().savedUsers().size(), 1u);
  EXPECT_EQ(storedUsers(), 1u);
  EXPECT_TRUE(find<QWidget>("phoneForm")->isVisibleTo(page));
  // The test typed nothing: the page itself fills in the phone number for the login it now asks
  // for.
  EXPECT_EQ(field("phoneField")->text(), "13800000009");
}

TEST_F(UnreadableTokenTest, TheAccountStoreRefusesAnEmptyToken) {
  const VoidResult result = await(auth().quickLogin(QString()));
  ASSERT_TRUE(result.isError());
  // The error is not an ApiFailure and no request was counted, so the refusal comes before the
  // network is used.
  EXPECT_EQ(result.errorAs<ApiFailure>(), nullptr);
  EXPECT_EQ(userRequests(), 0u);
}

TEST_F(SavedUserLoginTest, ALongPressAsksBeforeDeletingTheSavedLogin) {
  saveUser(7, "小明", "token-7");
  saveUser(8, "小红", "token-8");
  openPage();
  ASSERT_TRUE(waitForUsers());
  longPress(savedButton(7));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "删除登录信息");
  EXPECT_EQ(alertText("alertMessage"), "确定要删除 小明 的登录信息吗？");
  EXPECT_EQ(alert()->cancelButton()->text(), "取消");
  EXPECT_EQ(alert()->confirmButton()->text(), "确定");
  answerAlert(false);
  EXPECT_EQ(page->viewModel().savedUsers().size(), 2u);
  EXPECT_EQ(userRequests(), 0u);  // a long press is not a click

  longPress(savedButton(7));
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  ASSERT_EQ(page->viewModel().savedUsers().size(), 1u);
  // User 8 is the one left, so the deletion went by id and not by clearing the list.
  EXPECT_EQ(page->viewModel().savedUsers()[0].id, 8);
  EXPECT_TRUE(waitUntil([&] { return storedUsers() == 1; }));
}

TEST_F(SavedUserLoginTest, TheContextMenuLeadsToTheSameConfirmation) {
  saveUser(7, "小明", "token-7");
  openPage();
  ASSERT_TRUE(waitForUsers());
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          savedButton(7)->mapToGlobal(QPoint(5, 5)));
  // sendEvent returns with the menu still there as a child of the button. A menu run in a nested
  // event loop would hold the test here until somebody closed it.
  QApplication::sendEvent(savedButton(7), &event);
  auto* menu = savedButton(7)->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "删除登录信息");
  menu->actions()[0]->trigger();
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "删除登录信息");
}

TEST_F(SavedUserLoginTest, DeletingKeepsTheViewShortenedWhenTheStoreCannotBeWritten) {
  saveUser(7, "小明", "token-7");
  openPage();
  ASSERT_TRUE(waitForUsers());
  // The preferences file becomes a folder: every later write fails.
  QFile::remove(dir.path() + "/prefs.json");
  // mkdir fails while a file of that name exists, so the file goes first. Both steps come after
  // the users were loaded, since the list has to be read before the path is spoiled.
  ASSERT_TRUE(QDir(dir.path()).mkdir("prefs.json"));
  testing::LogCapture log;
  longPress(savedButton(7));
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  EXPECT_TRUE(page->viewModel().savedUsers().empty());
  EXPECT_TRUE(waitUntil(
      [&] { return log.text().find("Failed to remove saved user: ") != std::string::npos; }));
}

TEST_F(SavedUserLoginTest, ARefusedTokenIsForgottenEvenWhenThePageClosedMeanwhile) {
  testing::HeldHttpServer held;
  // The client is replaced before the page opens, so that the click below sends its request to the
  // held server.
  api = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(held.base()));
  saveUser(7, "stale", "dead-token");
  openPage();
  ASSERT_TRUE(waitForUsers());
  click(savedButton(7));
  ASSERT_TRUE(waitUntil([&] { return held.held() == 1; }));
  click(button("loginCancel"));
  ASSERT_TRUE(waitForClose());
  EXPECT_FALSE(pageResult->value());
  ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
  // The 401 arrives when the page is already destroyed. Forgetting the token must therefore not
  // depend on the page being alive, and no dialog may appear.
  held.answerAll(401, R"({"code":"not_authenticated","detail":"x"})");
  EXPECT_TRUE(waitUntil([&] { return storedUsers() == 0; }));
  drainEvents();
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(SavedUserLoginTest, ALoginAnsweredAfterThePageClosedTouchesNothingOfIt) {
  testing::HeldHttpServer held;
  api = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix), QUrl(held.base()));
  openPage();
  find<QCheckBox>("consentBox")->setChecked(true);
  type("phoneField", kPhone);
  type("codeField", "123456");
  click(button("loginButton"));
  ASSERT_TRUE(waitUntil([&] { return held.held() == 1; }));
  click(button("loginCancel"));
  ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
  held.answerAll(400, R"({"code":"bad_code","detail":"验证码错误"})");
  // When nothing should happen there is no condition to wait for, so the events are drained before
  // looking for a dialog.
  drainEvents(10);
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(SavedUserLoginTest, NeitherTheCodeNorThePasswordReachesTheLog) {
  openPage();
  testing::LogCapture log;
  find<QCheckBox>("consentBox")->setChecked(true);
  type("phoneField", kPhone);
  type("codeField", "975310");
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  // The first dialog has to be answered before the second attempt, or the next waitForAlert could
  // be satisfied by the old one.
  answerAlert(true);
  click(button("modeToggle"));
  type("passwordField", "wrong-secret-pw");
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  // The two positive searches show that the capture works; on an empty log the searches for the
  // secrets would pass without proving anything.
  EXPECT_NE(log.text().find("Attempting login with phone: 13800000001"), std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("登录失败: "), std::string::npos);
  EXPECT_EQ(log.text().find("975310"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("wrong-secret-pw"), std::string::npos) << log.text();
}

struct StrictRow {
  const char* name;
  bool strict;
};

class StrictCompliance : public SavedUserLoginTest,
                         public ::testing::WithParamInterface<StrictRow> {};

TEST_P(StrictCompliance, GovernsSelectionAndCopyInAllThreeFields) {
  const bool strict = GetParam().strict;
  openPage(strict);
  // Two toggles lead to the password form and back, so the fields are checked after a change of
  // mode.
  click(button("modeToggle"));
  click(button("modeToggle"));
  type("phoneField", kPhone);
  for (const char* name : {"phoneField", "codeField", "passwordField"}) {
    QLineEdit* edit = field(name);
    edit->setText("12345678");
    // A field of the other mode may be hidden, and a hidden widget cannot take the focus that
    // Ctrl+A needs.
    edit->setVisible(true);
    EXPECT_EQ(edit->contextMenuPolicy() == Qt::NoContextMenu, strict) << name;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->hasSelectedText(), !strict) << name;
    // Selecting from code would mark "123". In strict mode even that must leave nothing selected,
    // so there is nothing to copy.
    edit->setSelection(0, 3);
    EXPECT_EQ(edit->hasSelectedText(), !strict) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Flag, StrictCompliance,
                         ::testing::Values(StrictRow{"off", false}, StrictRow{"on", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace solvane::app
