#include <QCheckBox>
#include "app/account/keychain_secret_store.h"
#include "app/login/consent_row.h"
#include "app/login/login_texts.h"
#include "tests/login/login_test_support.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using testing::kPassword;
using testing::kPhone;

// The login page signing the seeded pupil in with a password, over the secret store the test
// gives it.
class SignInNotice : public testing::LoginPageFixture {
 protected:
  void signIn() {
    openPage();
    click(find<ConsentRow>("consentRow")->checkBox());
    click(button("modeToggle"));
    type("phoneField", kPhone);
    type("passwordField", kPassword);
    click(button("loginButton"));
    ASSERT_TRUE(waitForClose());
    ASSERT_TRUE(pageClosedWithTrue());
    ASSERT_TRUE(auth().token().has_value());
  }

  // Whether the notice that the sign-in is not kept is on top now.
  bool noticeShown() const {
    return alert() && alertText("alertTitle") == login_text::signInNotKeptTitle();
  }
};

// The keyring keeps the token: no notice.
TEST_F(SignInNotice, AKeptSignInSaysNothing) {
  signIn();
  drainEvents();
  EXPECT_EQ(alert(), nullptr) << alertText("alertTitle").toStdString();
}

// Runs in a child process with no session bus (see the test below): the secret store can only
// keep the token in memory.
class SignInNoticeChild : public SignInNotice {
 protected:
  std::unique_ptr<SecretStore> makeSecrets() override {
    return std::make_unique<KeychainSecretStore>(
        "SolvaneTest-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
  }
};

TEST_F(SignInNoticeChild, WithoutAKeyringTheSignInWorksAndThePupilIsToldOnce) {
  if (qEnvironmentVariable("SOLVANE_NO_BUS_CHILD") != QLatin1String("1")) {
    GTEST_SKIP() << "runs only as the child of WithoutASecretServiceThePupilIsTold";
  }
  signIn();
  if (HasFatalFailure()) return;
  const QString token = *auth().token();
  ASSERT_TRUE(waitForAlert());
  EXPECT_TRUE(noticeShown()) << alertText("alertTitle").toStdString();
  EXPECT_EQ(alertText("alertMessage"), login_text::signInNotKeptMessage());
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  answerAlert(true);
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(auth().token(), token) << "still signed in for this run";

  // Nothing of the session went to a file instead.
  QFile preferences(dir.filePath(QStringLiteral("prefs.json")));
  ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
  EXPECT_FALSE(preferences.readAll().contains(token.toUtf8()));

  // Once per run: a second sign-in of the same run is not told again.
  signIn();
  if (HasFatalFailure()) return;
  drainEvents();
  QTest::qWait(100);
  EXPECT_FALSE(noticeShown());
}

// The Secret Service connection is made once per process, so only a fresh process starts
// without one.
TEST(SignInNoticeWithoutKeyring, WithoutASecretServiceThePupilIsTold) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/solvane-no-bus");
  env.remove("DISPLAY");
  env.remove("REQUIRE_KEYRING");
  env.insert("SOLVANE_NO_BUS_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SignInNoticeChild.*"});
  ASSERT_TRUE(child.waitForFinished(90000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace solvane::app
