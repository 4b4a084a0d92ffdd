/*
 * Checks that this authorization follows the sound server: authorized while an input device is
 * offered, restricted when no server can be reached. The second state needs a process of its own,
 * since it is set through the environment: the parent starts its own executable with a server
 * address that does not exist and a filter that picks the child test.
 */
#include "packages/permission_manager/linux/capture_authorization.h"
#include "tests/audio_kit/sound_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace solvane::permission_manager {
namespace {

using Status = CaptureAuthorization::Status;

TEST(SoundServerAuthorizationTest, AuthorizedWhileAnInputDeviceIsOffered) {
  SOLVANE_REQUIRE_SOUND();
  SoundServerAuthorization authorization;
  EXPECT_EQ(authorization.status(), Status::authorized);
  bool granted = false;
  // The callback has to run before requestAccess returns, because the result is read right after
  // it.
  authorization.requestAccess([&granted](bool g) { granted = g; });
  EXPECT_TRUE(granted);
}

// Runs in a child process without a sound server (see the next test).
TEST(SoundServerAuthorizationChild, RestrictedWithoutInputDevices) {
  if (qEnvironmentVariable("SOLVANE_NO_SOUND_SERVER_CHILD") != QLatin1String("1")) {
    GTEST_SKIP() << "runs only as the child of RestrictedWithoutSoundServer";
  }
  EXPECT_EQ(SoundServerAuthorization().status(), Status::restricted);
}

TEST(SoundServerAuthorizationTest, RestrictedWithoutSoundServer) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", "unix:/nonexistent/solvane-no-server");
  env.insert("SOLVANE_NO_SOUND_SERVER_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=SoundServerAuthorizationChild.*"});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A skipped child also exits with 0, so only the count of passed tests proves that its check
  // ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
}  // namespace solvane::permission_manager
