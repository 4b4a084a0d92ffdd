#include "account_test_support.h"

#include "app/account/keychain_secret_store.h"
#include "toolkit/core/work_in_flight.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace solvane::app {
namespace {

using testing::await;

bool keyringRequired() {
  const char* value = std::getenv("REQUIRE_KEYRING");
  return value && std::strcmp(value, "1") == 0;
}

// Runs against the desktop's Secret Service (scripts/test provides a private gnome-keyring).
// Without one it is skipped, unless REQUIRE_KEYRING=1 says there must be one. Each test starts
// with "secret-value" stored under `key` in a service of its own.
class KeychainSecretStoreIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyringRequired() && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no D-Bus session; set REQUIRE_KEYRING=1 to insist on a Secret Service";
    }
    ASSERT_TRUE(await(writer.write(key, QStringLiteral("secret-value"))));
    if (writer.inMemoryOnly()) {
      if (keyringRequired()) FAIL() << "REQUIRE_KEYRING=1 but no Secret Service answered";
      GTEST_SKIP() << "no Secret Service answers on this session";
    }
  }

  const QString service = "SolvaneTest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString key = QStringLiteral("TOKEN");
  KeychainSecretStore writer{service};
};

TEST_F(KeychainSecretStoreIntegration, KeepsSecretsInTheSecretService) {
  KeychainSecretStore reader(service);  // nothing cached: the value comes from the service
  auto read = await(reader.read(key));
  ASSERT_TRUE(read.isOk()) << read.toString();
  EXPECT_EQ(read.value(), QStringLiteral("secret-value"));
  EXPECT_FALSE(reader.inMemoryOnly());

  ASSERT_TRUE(await(reader.remove(key)));
  KeychainSecretStore after(service);
  auto gone = await(after.read(key));
  ASSERT_TRUE(gone.isOk()) << gone.toString();
  EXPECT_EQ(gone.value(), std::nullopt);
  EXPECT_TRUE(await(after.remove(key)).isOk()) << "removing nothing is fine";
}

// Signing out as the window closes: the removal of the token is under way when the program
// quits, which lets it finish, so the next start does not bring the session back.
TEST_F(KeychainSecretStoreIntegration, ARemovalUnderWayAsTheProgramQuitsIsCarriedOut) {
  bool removed = false;
  auto removal = [](KeychainSecretStore& from, QString what, bool* done) -> QCoro::Task<> {
    const VoidResult result = co_await from.remove(std::move(what));
    *done = result.isOk();
  }(writer, key, &removed);
  EXPECT_TRUE(WorkInFlight::settle(std::chrono::seconds(10)));
  EXPECT_TRUE(removed) << "quitting did not wait for the keyring";

  KeychainSecretStore next(service);
  auto gone = await(next.read(key));
  ASSERT_TRUE(gone.isOk()) << gone.toString();
  EXPECT_EQ(gone.value(), std::nullopt);
}

// Runs in a child process whose session bus points nowhere (see the next test): the bus
// connection is made once per process, so only a fresh process can start without one.
TEST(KeychainSecretStoreFallbackChild, SecretsStayInMemory) {
  if (qEnvironmentVariable("SOLVANE_NO_BUS_CHILD") != QLatin1String("1")) {
    GTEST_SKIP() << "runs only as the child of WithoutASecretServiceSecretsStayInMemory";
  }
  testing::LogCapture log;
  KeychainSecretStore store(QStringLiteral("SolvaneTest-fallback"));
  EXPECT_TRUE(await(store.write("TOKEN", "in-memory")).isOk());
  EXPECT_TRUE(store.inMemoryOnly());
  auto read = await(store.read("TOKEN"));
  ASSERT_TRUE(read.isOk());
  EXPECT_EQ(read.value(), QStringLiteral("in-memory"));
  EXPECT_NE(log.text().find("kept in memory only"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("in-memory\n"), std::string::npos);
}

// With no bus at all the store keeps working in memory for the run.
TEST(KeychainSecretStoreFallback, WithoutASecretServiceSecretsStayInMemory) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/solvane-no-bus");
  env.remove("DISPLAY");
  env.remove("REQUIRE_KEYRING");
  env.insert("SOLVANE_NO_BUS_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=KeychainSecretStoreFallbackChild.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace solvane::app
