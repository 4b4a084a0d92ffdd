#pragma once

#include "tests/support/wait.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace solvane::audio_kit::testing {

// Whether the tests that need a sound server must run: with REQUIRE_PULSE=1 a missing
// server is a failure, elsewhere such tests are skipped.
inline bool soundRequired() {
  const char* flag = std::getenv("REQUIRE_PULSE");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// Whether the session's sound server (scripts/pulse-test-env in the tests) answers.
inline bool haveSoundServer() {
  QProcess pactl;
  pactl.start("pactl", {"info"});
  if (!pactl.waitForFinished(5000)) {
    pactl.kill();
    pactl.waitForFinished();
    return false;
  }
  return pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

// A sound server of the test's own, on a socket in a temporary folder, with a null sink
// "mainsink" as its default: a test may change its devices, stop it and start it again
// without disturbing anything else.
class PrivateSoundServer {
 public:
  PrivateSoundServer() { start(); }
  ~PrivateSoundServer() { stop(); }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  std::string address() const { return "unix:" + socketPath().toStdString(); }
  bool isRunning() const { return daemon_.state() == QProcess::Running; }

  bool start() {
    QDir(dir_.path()).mkpath("home");
    QDir(dir_.path()).mkpath("runtime");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    env.insert("PULSE_CLIENTCONFIG", "/dev/null");
    env.remove("PULSE_SERVER");
    // Off the session bus: a daemon there would claim the sound server's bus name, which a
    // second daemon (another test's) then cannot get.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    daemon_.setProcessEnvironment(env);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start("pulseaudio",
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                   "--disallow-exit", "--use-pid-file=no", "-F", "/dev/null",
                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socketPath(),
                   "--load=module-null-sink sink_name=mainsink", "--load=module-always-sink",
                   "--log-target=file:" + dir_.filePath("pulse.log")});
    if (!daemon_.waitForStarted(5000)) return false;
    return ::solvane::testing::waitUntil([&] { return pactl({"info"}); }, std::chrono::seconds(10));
  }

  void stop() {
    if (daemon_.state() == QProcess::NotRunning) return;
    resume();
    daemon_.kill();
    daemon_.waitForFinished(5000);
    QFile::remove(socketPath());
  }

  // Stops the daemon where it is (it keeps its socket but answers nothing) and lets it go on.
  void pause() {
    if (isRunning()) ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP);
  }
  void resume() {
    if (isRunning()) ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT);
  }

  // Runs pactl against this server; `out` gets what it printed.
  bool pactl(const QStringList& args, QString* out = nullptr) const {
    QProcess p;
    p.start("pactl", QStringList{"-s", QString::fromStdString(address())} + args);
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished();
      return false;
    }
    if (out != nullptr) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

 private:
  QString socketPath() const { return dir_.filePath("native"); }

  QTemporaryDir dir_;
  QProcess daemon_;
};

}  // namespace solvane::audio_kit::testing

// Skips (or, when sound is required, fails) a test that needs the session's sound server.
#define SOLVANE_REQUIRE_SOUND()                                                      \
  do {                                                                               \
    if (!::solvane::audio_kit::testing::haveSoundServer()) {                         \
      if (::solvane::audio_kit::testing::soundRequired()) {                          \
        FAIL() << "REQUIRE_PULSE=1 but no sound server answers";                     \
      }                                                                              \
      GTEST_SKIP() << "no sound server (source scripts/pulse-test-env to run this)"; \
    }                                                                                \
  } while (false)

// The same for a test that starts a server of its own: pulseaudio must be installed.
#define SOLVANE_REQUIRE_PRIVATE_SOUND(server)                                        \
  do {                                                                               \
    if (!(server).isRunning()) {                                                     \
      if (::solvane::audio_kit::testing::soundRequired()) {                          \
        FAIL() << "REQUIRE_PULSE=1 but a private sound server did not start";        \
      }                                                                              \
      GTEST_SKIP() << "pulseaudio could not be started (scripts/setup installs it)"; \
    }                                                                                \
  } while (false)
