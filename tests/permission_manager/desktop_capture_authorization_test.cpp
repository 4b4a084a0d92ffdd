#include "packages/permission_manager/linux/capture_authorization.h"
#include "tests/audio_kit/sound_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace solvane::permission_manager {
namespace {

using audio_kit::testing::PrivateSoundServer;
using Status = CaptureAuthorization::Status;

// Runs in a child process whose sound server is the parent's choice (see the next test).
TEST(DesktopCaptureAuthorizationChild, GrantsTheMicrophone) {
  if (qEnvironmentVariable("SOLVANE_CAPTURE_AUTHORIZATION_CHILD") != QLatin1String("1")) {
    GTEST_SKIP() << "runs only as the child of GrantedWhateverTheSoundServerWithoutWaitingOnIt";
  }
  DesktopCaptureAuthorization authorization;
  EXPECT_EQ(authorization.status(), Status::authorized);
  bool granted = false;
  authorization.requestAccess([&granted](bool g) { granted = g; });
  EXPECT_TRUE(granted);
}

// A Linux desktop asks no consent to capture audio. Whether a microphone can be opened is the
// recorder's to say, so the answer never depends on the sound server, nor waits for one that
// has stopped answering (which holds a first question to it for half a minute).
TEST(DesktopCaptureAuthorizationTest, GrantedWhateverTheSoundServerWithoutWaitingOnIt) {
  PrivateSoundServer stopped;
  SOLVANE_REQUIRE_PRIVATE_SOUND(stopped);
  stopped.pause();
  struct Row {
    const char* server;
    std::string address;
  };
  const Row rows[] = {
      {"none", "unix:/nonexistent/solvane-no-server"},
      {"one that stopped answering", stopped.address()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.server);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", QString::fromStdString(row.address));
    env.insert("SOLVANE_CAPTURE_AUTHORIZATION_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DesktopCaptureAuthorizationChild.*"});
    const bool finished = child.waitForFinished(20000);
    if (!finished) child.kill();
    ASSERT_TRUE(finished) << "the answer waited on the sound server";
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  }
}

}  // namespace
}  // namespace solvane::permission_manager
