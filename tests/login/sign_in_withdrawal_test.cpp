#include "app/account/keychain_secret_store.h"
#include "app/login/consent_row.h"
#include "app/login/saved_user_login_view.h"
#include "tests/login/login_test_support.h"
#include "toolkit/core/work_in_flight.h"

#include <QCheckBox>
#include <QUuid>

#include <cstdlib>
#include <cstring>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using testing::await;

using testing::kPassword;
using testing::kPhone;

constexpr std::int64_t kSeededId = lesson::AccountDirectory::kSeededId;

bool keyringRequired() {
  const char* value = std::getenv("REQUIRE_KEYRING");
  return value && std::strcmp(value, "1") == 0;
}

enum class Way { password, smsCode, savedUser };
enum class Leave { not_, cancelButton, escape, closeWindow };
enum class Moment { requestUnderWay, tokenWrite };

struct WithdrawalRow {
  const char* name;
  Way way;
  Leave leave;
  Moment moment;
};

// The login page over the desktop's Secret Service (scripts/test starts a private
// gnome-keyring), in a keyring service of its own, against the local lesson service. The pupil
// signs in one way and leaves the page at one moment of the sign-in, which the service accepts.
// The page closing without success must leave them signed out with no session stored; staying
// signs them in as always.
class SignInWithdrawal : public testing::LoginPageFixture,
                         public ::testing::WithParamInterface<WithdrawalRow> {
 protected:
  void SetUp() override {
    LoginPageFixture::SetUp();
    if (!keyringRequired() && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no D-Bus session; set REQUIRE_KEYRING=1 to insist on a Secret Service";
    }
    KeychainSecretStore probe(keyringService);
    ASSERT_TRUE(await(probe.write(QStringLiteral("PROBE"), QStringLiteral("probe"))));
    if (probe.inMemoryOnly()) {
      if (keyringRequired()) FAIL() << "REQUIRE_KEYRING=1 but no Secret Service answered";
      GTEST_SKIP() << "no Secret Service answers on this session";
    }
    ASSERT_TRUE(await(probe.remove(QStringLiteral("PROBE"))));
  }

  std::unique_ptr<SecretStore> makeSecrets() override {
    return std::make_unique<KeychainSecretStore>(keyringService);
  }

  // What the keyring holds under "TOKEN", read by a store that has cached nothing.
  std::optional<QString> storedToken() {
    KeychainSecretStore reader(keyringService);
    auto token = await(reader.read(QString::fromLatin1(LocalStore::kTokenKey)));
    EXPECT_TRUE(token.isOk()) << token.toString();
    return token ? token.value() : std::nullopt;
  }

  // Fills the page for `way` (opening it) so that one press signs the seeded pupil in.
  void prepare(Way way) {
    switch (way) {
      case Way::password:
        openPage();
        click(find<ConsentRow>("consentRow")->checkBox());
        click(button("modeToggle"));
        type("phoneField", kPhone);
        type("passwordField", kPassword);
        break;
      case Way::smsCode: {
        ASSERT_TRUE(await(api->sendSmsCode(kPhone)));
        const auto code = service.lastSmsCode(kPhone);
        ASSERT_TRUE(code);
        openPage();
        click(find<ConsentRow>("consentRow")->checkBox());
        type("phoneField", kPhone);
        type("codeField", *code);
        break;
      }
      case Way::savedUser:
        saveUser(kSeededId, QStringLiteral("小明"), seededToken());
        openPage();
        ASSERT_TRUE(waitUntil([this] { return !page->viewModel().savedUsers().empty(); }));
        break;
    }
  }

  QWidget* signInControl(Way way) const {
    if (way != Way::savedUser) return button("loginButton");
    return window_->findChild<SavedUserButton*>(QStringLiteral("savedUser%1").arg(kSeededId));
  }

  void leave(Leave how) {
    switch (how) {
      case Leave::not_: break;
      case Leave::cancelButton: button("loginCancel")->click(); break;
      // Escape reaching the navigator itself (the page's frame holds the focus, as right after
      // the page opens), which pops the route over its dismissible barrier.
      case Leave::escape: QTest::keyClick(&router_->navigator(), Qt::Key_Escape); break;
      case Leave::closeWindow: window_.reset(); break;
    }
  }

  const QString keyringService =
      "SolvaneTest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_P(SignInWithdrawal, EndsSignedInOnlyWhenThePageClosedWithSuccess) {
  const WithdrawalRow& row = GetParam();
  prepare(row.way);
  if (HasFatalFailure()) return;
  std::vector<AuthRepositoryEvent> events;
  auto subscription =
      auth().events().subscribe([&](AuthRepositoryEvent e) { events.push_back(e); });
  const QString requestPath =
      row.way == Way::savedUser ? QStringLiteral("/api/user/") : QStringLiteral("/api/auth/login/");
  const std::size_t requestsBefore = requestsTo(requestPath).size();

  // At the moment the service's acceptance is taken in (the session set in memory, the token
  // about to be written), the pupil leaves.
  bool left = false;
  const auto listener = auth().addListener([&] {
    if (row.moment != Moment::tokenWrite || left || !auth().currentUser()) return;
    left = true;
    leave(row.leave);
  });
  click(signInControl(row.way));
  ASSERT_TRUE(auth().token() == std::nullopt) << "the request is under way, not answered";
  if (row.moment == Moment::requestUnderWay) leave(row.leave);

  // The service answers, and every write the sign-in started ends.
  ASSERT_TRUE(WorkInFlight::settle(std::chrono::seconds(20)));
  drainEvents();
  auth().removeListener(listener);
  EXPECT_EQ(requestsTo(requestPath).size(), requestsBefore + 1) << "the service was asked once";

  const bool stayed = row.leave == Leave::not_;
  if (row.leave != Leave::closeWindow) {
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(pageClosedWithTrue(), stayed);
  }
  if (stayed) {
    ASSERT_TRUE(auth().token().has_value());
    EXPECT_EQ(auth().currentUser()->id, kSeededId);
    EXPECT_EQ(storedToken(), auth().token());
    EXPECT_EQ(events, std::vector<AuthRepositoryEvent>{AuthRepositoryEvent::loggedIn});
    return;
  }
  EXPECT_EQ(auth().token(), std::nullopt);
  EXPECT_EQ(auth().currentUser(), std::nullopt);
  EXPECT_EQ(storedToken(), std::nullopt);
  EXPECT_TRUE(events.empty()) << "the classroom hears nothing";
  auto saved = await(store().loadSavedUsers());
  ASSERT_TRUE(saved) << saved.toString();
  EXPECT_EQ(saved.value().size(), row.way == Way::savedUser ? 1u : 0u)
      << "only a user saved before stays saved";
  // The next start finds no session either.
  LocalStore nextRun(std::make_unique<KeychainSecretStore>(keyringService),
                     dir.path() + "/prefs.json");
  AuthRepository restarted(*api, endpoint, nextRun);
  EXPECT_TRUE(await(restarted.restoreSession()).errorAs<UnauthenticatedException>());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SignInWithdrawal,
    ::testing::Values(
        WithdrawalRow{"PasswordStaying", Way::password, Leave::not_, Moment::requestUnderWay},
        WithdrawalRow{"SmsCodeStaying", Way::smsCode, Leave::not_, Moment::requestUnderWay},
        WithdrawalRow{"SavedUserStaying", Way::savedUser, Leave::not_, Moment::requestUnderWay},
        WithdrawalRow{"PasswordCancelUnderWay", Way::password, Leave::cancelButton,
                      Moment::requestUnderWay},
        WithdrawalRow{"SmsCodeCancelUnderWay", Way::smsCode, Leave::cancelButton,
                      Moment::requestUnderWay},
        WithdrawalRow{"SavedUserCancelUnderWay", Way::savedUser, Leave::cancelButton,
                      Moment::requestUnderWay},
        WithdrawalRow{"PasswordEscapeUnderWay", Way::password, Leave::escape,
                      Moment::requestUnderWay},
        WithdrawalRow{"SavedUserEscapeUnderWay", Way::savedUser, Leave::escape,
                      Moment::requestUnderWay},
        WithdrawalRow{"PasswordWindowClosedUnderWay", Way::password, Leave::closeWindow,
                      Moment::requestUnderWay},
        WithdrawalRow{"PasswordCancelAsTheTokenIsWritten", Way::password, Leave::cancelButton,
                      Moment::tokenWrite},
        WithdrawalRow{"SmsCodeEscapeAsTheTokenIsWritten", Way::smsCode, Leave::escape,
                      Moment::tokenWrite},
        WithdrawalRow{"SavedUserCancelAsTheTokenIsWritten", Way::savedUser, Leave::cancelButton,
                      Moment::tokenWrite}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace solvane::app
