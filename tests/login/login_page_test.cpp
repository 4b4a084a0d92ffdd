/*
 * Drives the real login page through its widgets and checks what the user sees, what reaches the
 * service and how the page closes. A test opens the page, types and clicks by object name, then
 * waits for an alert or for the route's result. Consent, login, code sending and document links
 * are each followed through both success and failure. Settings the page takes over when it is
 * built, such as the link opener, and the API client behind the account store have to be in place
 * before openPage.
 */
#include "app/login/consent_row.h"
#include "app/login/saved_user_login_view.h"
#include "tests/login/login_test_support.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QUrl>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using testing::await;

using testing::kPassword;
using testing::kPhone;

class LoginPageTest : public testing::LoginPageFixture {
 protected:
  // Expects the code mode in which a fresh page opens; on a page already in password mode the
  // toggle would switch away from the password field.
  void fillPasswordForm(const QString& phone, const QString& password) {
    click(button("modeToggle"));
    type("phoneField", phone);
    type("passwordField", password);
  }
  ConsentRow* consent() const { return find<ConsentRow>("consentRow"); }
};

TEST_F(LoginPageTest, WithoutSavedUsersItOpensOnThePhoneFormInCodeMode) {
  openPage();
  EXPECT_TRUE(find<QWidget>("phoneForm")->isVisible());
  EXPECT_TRUE(consent()->isVisible());
  // The view exists even without saved users and is merely hidden, since find fails the test for a
  // missing widget.
  EXPECT_FALSE(find<QWidget>("savedUserLoginView")->isVisible());
  EXPECT_TRUE(field("codeField")->isVisible());
  EXPECT_FALSE(field("passwordField")->isVisible());
  EXPECT_EQ(button("modeToggle")->text(), "使用密码登录");
  EXPECT_EQ(button("sendCodeButton")->text(), "获取验证码");
  EXPECT_EQ(button("loginButton")->text(), "登录");
  EXPECT_FALSE(button("loginButton")->isEnabled());
  EXPECT_FALSE(page->agreementAccepted());
  EXPECT_EQ(field("phoneField")->placeholderText(), "手机号");
  EXPECT_EQ(field("codeField")->placeholderText(), "验证码");
  EXPECT_EQ(field("passwordField")->placeholderText(), "密码");
  EXPECT_EQ(field("passwordField")->echoMode(), QLineEdit::Password);
}

// The consent row is wider than the 300-pixel form: it keeps its own width, centred under the
// form, so no text of it is cut.
TEST_F(LoginPageTest, TheConsentRowShowsEveryTextWhole) {
  openPage();
  EXPECT_EQ(find<QWidget>("phoneForm")->width(), LoginPage::kFormWidth);
  // The search goes down through nested children, so the labels and links inside the row are
  // measured too. A widget without a size hint of its own reports -1 and passes.
  for (QWidget* part : consent()->findChildren<QWidget*>()) {
    EXPECT_GE(part->width(), part->sizeHint().width()) << part->metaObject()->className();
  }
  const QRect form = find<QWidget>("phoneForm")->geometry();
  const QRect row = consent()->geometry();
  // QRect rounds its centre to whole pixels, so an odd and an even width can differ by one even
  // when they are centred.
  EXPECT_LE(std::abs(form.center().x() - row.center().x()), 1);
}

TEST_F(LoginPageTest, FieldsTakeNoMoreThanTheirLimit) {
  openPage();
  // The input has 15 digits and the field stops at 11: 138, seven zeros and the first digit of
  // 12345.
  type("phoneField", "138000000012345");
  EXPECT_EQ(field("phoneField")->text(), "13800000001");
  type("codeField", "1234567");
  EXPECT_EQ(field("codeField")->text(), "123456");
  click(button("modeToggle"));
  type("passwordField", QString(40, QLatin1Char('p')));
  EXPECT_EQ(field("passwordField")->text().size(), 32);
}

struct EnableRow {
  const char* name;
  bool passwordMode;
  QString phone;
  QString secret;
  bool enabled;
};

// The fixture is not a parameterised one itself, so WithParamInterface adds the rows while the
// page helpers still come from LoginPageTest.
class LoginButtonEnabling : public LoginPageTest,
                            public ::testing::WithParamInterface<EnableRow> {};

TEST_P(LoginButtonEnabling, FollowsTheTrimmedInput) {
  openPage();
  const EnableRow& row = GetParam();
  // The mode comes first, because it decides which secret field is shown and because switching
  // later would empty it.
  if (row.passwordMode) click(button("modeToggle"));
  type("phoneField", row.phone);
  type(row.passwordMode ? "passwordField" : "codeField", row.secret);
  EXPECT_EQ(button("loginButton")->isEnabled(), row.enabled);
}

// The button needs a valid phone and a valid secret together. In password8Spaced 12 characters are
// typed, but the 8 left after trimming are what counts.
INSTANTIATE_TEST_SUITE_P(
    Forms, LoginButtonEnabling,
    ::testing::Values(EnableRow{"code", false, "13800000001", "123456", true},
                      EnableRow{"shortCode", false, "13800000001", "12345", false},
                      EnableRow{"letterCode", false, "13800000001", "12345a", false},
                      EnableRow{"badPhone", false, "03800000001", "123456", false},
                      EnableRow{"password7", true, "13800000001", "1234567", false},
                      EnableRow{"password8", true, "13800000001", "12345678", true},
                      EnableRow{"password8Spaced", true, "13800000001", "  12345678  ", true},
                      EnableRow{"password32", true, "13800000001", QString(32, 'x'), true}),
    [](const auto& row) { return std::string(row.param.name); });

// The code is typed before the first switch and the password before the second, so one round trip
// shows that both are emptied.
TEST_F(LoginPageTest, SwitchingModeEmptiesCodeAndPasswordAndKeepsThePhone) {
  openPage();
  type("phoneField", kPhone);
  type("codeField", "123456");
  click(button("modeToggle"));
  EXPECT_EQ(button("modeToggle")->text(), "使用验证码登录");
  type("passwordField", "secret-words");
  click(button("modeToggle"));
  EXPECT_EQ(field("codeField")->text(), "");
  EXPECT_EQ(field("passwordField")->text(), "");
  EXPECT_EQ(field("phoneField")->text(), kPhone);
}

TEST_F(LoginPageTest, AnIncompleteFormAsksForTheMissingPieces) {
  openPage();
  // The button is disabled on an empty form and would ignore a mouse click, so the signal is
  // raised directly to reach the handler's own check.
  QMetaObject::invokeMethod(button("loginButton"), "clicked");
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "请完善登录信息");
  EXPECT_EQ(loginRequests(), 0u);
}

TEST_F(LoginPageTest, WithConsentTickedThePasswordLoginGoesStraightOnAndClosesWithTrue) {
  openPage();
  click(consent()->checkBox());
  fillPasswordForm(kPhone, kPassword);
  click(button("loginButton"));
  ASSERT_TRUE(waitForClose());
  EXPECT_TRUE(pageClosedWithTrue());
  const auto logins = requestsTo(QStringLiteral("/api/auth/login/"));
  ASSERT_EQ(logins.size(), 1u);
  // The body is compared as exact text, so the order of the keys matters as well as their values.
  EXPECT_EQ(logins[0].body,
            R"({"phone":"13800000001","password":"solvane2024","type":"password"})");
  EXPECT_TRUE(auth().token().has_value());
}

TEST_F(LoginPageTest, AgreeingInTheDialogTicksTheBoxAndLogsInWithOneRequest) {
  openPage();
  fillPasswordForm(kPhone, kPassword);
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "用户协议与隐私政策");
  EXPECT_EQ(alert()->confirmButton()->text(), "同意");
  EXPECT_EQ(alert()->cancelButton()->text(), "不同意");
  // The dialog comes before the request: nothing may reach the service until the user has agreed.
  EXPECT_EQ(loginRequests(), 0u);
  answerAlert(true);
  ASSERT_TRUE(waitForClose());
  EXPECT_TRUE(pageClosedWithTrue());
  // Agreeing carries the stopped login on by itself; the button is not pressed a second time.
  EXPECT_EQ(loginRequests(), 1u);
}

TEST_F(LoginPageTest, DisagreeingStopsWithTheBoxUntickedAndNoRequest) {
  openPage();
  fillPasswordForm(kPhone, kPassword);
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  answerAlert(false);
  EXPECT_FALSE(page->agreementAccepted());
  EXPECT_EQ(loginRequests(), 0u);
  // No result yet means that the page is still open after the refusal.
  EXPECT_FALSE(pageResult->has_value());
  // Consent is asked again at the next press.
  click(button("loginButton"));
  EXPECT_TRUE(waitForAlert());
}

TEST_F(LoginPageTest, TheAgreementsLinksOpenTheDocumentsOverTheDialog) {
  openPage();
  fillPasswordForm(kPhone, kPassword);
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  AlertView* dialog = alert();
  auto* message = dialog->findChild<QLabel*>("alertMessage");
  EXPECT_TRUE(message->text().contains("《用户协议》</a>"));
  // Link 3 leads to the privacy route, which is pushed above the dialog and covers it.
  dialog->followLink(3);
  ASSERT_TRUE(waitUntil([&] { return router_->navigator().topRoute()->name == "privacy"; }));
  router_->navigator().pop();
  // Getting the same pointer back shows that the dialog stayed alive underneath rather than being
  // rebuilt, so its question can still be answered.
  ASSERT_TRUE(waitUntil([&] { return alert() == dialog; }));
  answerAlert(true);
  EXPECT_TRUE(waitForClose());
}

TEST_F(LoginPageTest, DoubleClickingLoginSendsOneRequest) {
  openPage();
  click(consent()->checkBox());
  fillPasswordForm(kPhone, kPassword);
  // Both signals are raised with no turn of the event loop between them, so the second arrives
  // before the first request can have an answer. Raising them directly also gets past the button's
  // disabled state.
  QMetaObject::invokeMethod(button("loginButton"), "clicked");
  QMetaObject::invokeMethod(button("loginButton"), "clicked");
  EXPECT_EQ(button("loginButton")->text(), "登录中...");
  EXPECT_FALSE(field("phoneField")->isEnabled());
  ASSERT_TRUE(waitForClose());
  EXPECT_EQ(loginRequests(), 1u);
}

TEST_F(LoginPageTest, ARefusedLoginShowsTheServicesTextAndEmptiesTheCode) {
  openPage();
  click(consent()->checkBox());
  type("phoneField", kPhone);
  // Six digits satisfy the form, so the button is enabled and it is the service that refuses the
  // code.
  type("codeField", "000000");
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "登录失败");
  EXPECT_FALSE(alertText("alertMessage").isEmpty());
  // A refusal is an answer, so it must not be reported with the text for a failed connection.
  EXPECT_NE(alertText("alertMessage"), "网络请求失败，请检查网络链接");
  // The text comes from the service; as plain text, markup in it is shown literally and not
  // interpreted.
  EXPECT_EQ(alert()->findChild<QLabel*>("alertMessage")->textFormat(), Qt::PlainText);
  EXPECT_EQ(field("codeField")->text(), "");
  EXPECT_FALSE(pageResult->has_value());
}

TEST_F(LoginPageTest, ALoginWithoutAnAnswerShowsTheNetworkNotice) {
  // Swapped before openPage, because the account store takes its reference to the client when it
  // is first built. The address points at a loopback port where no server is expected, so the
  // connection fails without an answer.
  api = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix),
                                    QUrl("http://127.0.0.1:1"));
  openPage();
  click(consent()->checkBox());
  type("phoneField", kPhone);
  type("codeField", "123456");
  click(button("loginButton"));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertMessage"), "网络请求失败，请检查网络链接");
  EXPECT_EQ(field("codeField")->text(), "");
}

TEST_F(LoginPageTest, SendingACodeStartsTheCountdownAndTheCodeLogsIn) {
  openPage();
  click(consent()->checkBox());
  type("phoneField", kPhone);
  click(button("sendCodeButton"));
  // Moves the clock just past the start, so that the label reads 59s; at exactly zero elapsed it
  // would read 60s.
  now += std::chrono::microseconds(1);
  EXPECT_TRUE(page->isResendTickerActive());
  ASSERT_TRUE(waitUntil([&] { return !console.empty(); }));
  EXPECT_TRUE(waitUntil([&] { return button("sendCodeButton")->text() == "59s"; }));
  EXPECT_FALSE(button("sendCodeButton")->isEnabled());
  const auto code = service.lastSmsCode(kPhone);
  ASSERT_TRUE(code);
  type("codeField", *code);
  // With the microsecond from before, 60.000001 seconds have passed, which ends the window. The
  // ticker notices this at its next tick, hence the wait.
  now += std::chrono::seconds(60);
  ASSERT_TRUE(waitUntil([&] { return !page->isResendTickerActive(); }));
  EXPECT_EQ(button("sendCodeButton")->text(), "获取验证码");
  click(button("loginButton"));
  ASSERT_TRUE(waitForClose());
  EXPECT_TRUE(pageClosedWithTrue());
}

TEST_F(LoginPageTest, AFailedCodeRequestGivesTheButtonBackAtOnceAndShowsWhy) {
  // The service allows one code a minute per phone; a fresh page allows a new request at once.
  static_cast<void>(await(api->sendSmsCode(kPhone)));
  // The request above was made past the page, so its countdown knows nothing of it and the button
  // is still available.
  openPage();
  type("phoneField", kPhone);
  click(button("sendCodeButton"));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "发送验证码失败");
  EXPECT_EQ(alertText("alertMessage"), "验证码发送过于频繁，请稍后再试");
  // The countdown must not outlive a failed request, or the user would wait a minute for a code
  // that was not sent.
  EXPECT_EQ(button("sendCodeButton")->text(), "获取验证码");
  EXPECT_FALSE(page->isResendTickerActive());
}

TEST_F(LoginPageTest, ALinkInTheConsentRowOpensTheDocumentWithoutTouchingTheBox) {
  // An address the desktop opens is opened and says nothing.
  openUrl = desktopUrlOpener({QStringLiteral("true"), std::chrono::seconds(10)});
  openPage();
  click(consent()->termsLink());
  drainEvents();
  // Gives a late failure notice time to appear; a check made at once could pass merely because the
  // opener had not finished.
  QTest::qWait(300);
  EXPECT_EQ(alert(), nullptr);
  EXPECT_FALSE(consent()->isChecked());

  // Without a handler for the address the link fails, which shows a notice.
  openUrl = desktopUrlOpener({QStringLiteral("false"), std::chrono::seconds(10)});
  // The opener is copied into the page's options when the page is built, so the new one takes
  // effect only on a newly opened page.
  openPage();
  click(consent()->termsLink());
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "无法打开链接");
  EXPECT_EQ(alertText("alertMessage"),
            "无法打开链接：" + AppConfig::instance().termsUrl().toString());
  answerAlert(true);
  // Neither the click on the link nor the notice after it may count as consent.
  EXPECT_FALSE(consent()->isChecked());
  // Everything else on the row flips the box.
  QTest::mouseClick(consent(), Qt::LeftButton, {}, QPoint(2, consent()->height() / 2));
  EXPECT_TRUE(consent()->isChecked());
  click(consent()->checkBox());
  EXPECT_FALSE(consent()->isChecked());
}

}  // namespace
}  // namespace solvane::app
