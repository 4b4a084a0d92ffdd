// A crash of the real `solvane` program during a lesson: the program is killed with SIGSEGV while
// the pupil is in the classroom, ends with that signal, and its next start sends the crash to the
// crash-report service (the local lesson service, which lists what it received at
// /test/envelopes/), once. The program is the test build, with the sanitizers: the app's own
// handler stands in for the address sanitizer's while the app runs.

#include "tests/e2e/lesson_e2e_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <nlohmann/json.hpp>

#include <csignal>

namespace solvane::e2e {
namespace {

// The crash events the service lists, read from its list over HTTP as any client would.
std::vector<nlohmann::json> listedCrashes(const QString& serviceBase) {
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(
      network.get(QNetworkRequest(QUrl(serviceBase + QStringLiteral("/test/envelopes/")))));
  if (!waitFor([&] { return reply->isFinished(); }, 5s)) return {};
  const auto list = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
  std::vector<nlohmann::json> crashes;
  if (!list.is_array()) return crashes;
  for (const auto& envelope : list) {
    const QList<QByteArray> lines =
        QByteArray::fromStdString(envelope.value("body", std::string())).split('\n');
    if (lines.size() < 3) continue;
    auto event = nlohmann::json::parse(lines[2].toStdString(), nullptr, false);
    if (event.is_object() && event.value("level", std::string()) == "fatal" &&
        event["exception"].value("type", std::string()) == "SIGSEGV") {
      crashes.push_back(std::move(event));
    }
  }
  return crashes;
}

TEST_F(LessonEndToEnd, ACrashDuringALessonIsReportedAtTheNextStart) {
  // This run's reports go to the service of the test (the build's project names none).
  qputenv("SOLVANE_LOCAL_CRASH_PROJECT",
          QStringLiteral("http://e2e@127.0.0.1:%1/5").arg(service_.port()).toUtf8());
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage());

  ASSERT_EQ(::kill(static_cast<pid_t>(app_->processId()), SIGSEGV), 0);
  ASSERT_TRUE(waitFor([&] { return !appRunning(); }, 30s)) << "the program lived on";
  EXPECT_EQ(app_->exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(app_->exitCode(), SIGSEGV) << "the program ends with its signal; see solvane.log";
  EXPECT_TRUE(listedCrashes(serviceBase_).empty()) << "sent before the next start";
  const QString crashedLog = QDir(settings_.output).filePath(QStringLiteral("solvane.log"));
  QFile::remove(crashedLog + QStringLiteral(".crashed"));
  QFile::copy(crashedLog, crashedLog + QStringLiteral(".crashed"));

  // The next start sends it.
  startApp();
  ASSERT_TRUE(app_->waitForStarted(10000)) << app_->errorString().toStdString();
  std::vector<nlohmann::json> crashes;
  ASSERT_TRUE(waitFor(
      [&] {
        crashes = listedCrashes(serviceBase_);
        return !crashes.empty() || !appRunning();
      },
      60s))
      << "the service lists no crash after the next start; see solvane.log";
  ASSERT_EQ(crashes.size(), 1u);
  const nlohmann::json& crash = crashes.front();
  EXPECT_TRUE(crash["release"].get<std::string>().starts_with("solvane@")) << crash.dump();
  EXPECT_TRUE(crash.contains("user") && crash["user"].contains("id"))
      << "the signed-in pupil is in the report: " << crash.dump();
  EXPECT_EQ(crash["exception"]["mechanism"]["meta"]["signal"]["number"], SIGSEGV);
  EXPECT_FALSE(crash["exception"]["stacktrace"]["frames"].empty()) << crash.dump();

  // Once: the program runs on, and the crash is not sent again.
  std::optional<XDisplay::Window> found;
  waitFor(
      [&] {
        found = display_->findWindow("solvane");
        return found.has_value() || !appRunning();
      },
      60s);
  ASSERT_TRUE(found) << "the program showed no window after the crash; see solvane.log";
  window_ = *found;
  QTest::qWait(2000);
  shoot(QStringLiteral("01-after-the-crash"));
  EXPECT_EQ(listedCrashes(serviceBase_).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

}  // namespace
}  // namespace solvane::e2e
