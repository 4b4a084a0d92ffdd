/*
 * Follows what a CrashReporter is told into the event files it writes. Options are set in the
 * callback given to init, and a capture then joins the user, contexts and breadcrumbs gathered so
 * far into one JSON file in the outbox directory. The tests read that file back by the id the
 * capture returned, except for the death test, where the id is lost with the process and the
 * directory has to be searched.
 */
#include "toolkit/crash/crash_reporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::crash {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. If the file did not open, the empty text makes parse throw, which also fails the
// test.
nlohmann::ordered_json readEvent(const QString& dir, const std::string& id) {
  QFile file(QDir(dir).filePath(QString::fromStdString(id) + ".json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return nlohmann::ordered_json::parse(file.readAll().toStdString());
}

TEST(CrashReporter, InitRunsTheRunnerAfterApplyingOptions) {
  QTemporaryDir dir;
  CrashReporter reporter;
  // Becomes true only if the runner is called and already sees the sample rate set by the options
  // callback, which proves the order of the two.
  bool ran = false;
  reporter.init(
      [&](CrashOptions& o) {
        o.projectAddress = "https://key@host/1";
        o.tracesSampleRate = 0.01;
        o.sendDefaultPii = true;
        o.outboxDirectory = dir.path();
      },
      [&] { ran = reporter.options().tracesSampleRate == 0.01; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(CrashReporter::active(), &reporter);
}

TEST(CrashReporter, EventsCarryScopeUserContextsAndBreadcrumbs) {
  QTemporaryDir dir;
  CrashReporter reporter;
  reporter.init(
      [&](CrashOptions& o) {
        o.sendDefaultPii = true;
        o.outboxDirectory = dir.path();
      },
      nullptr);
  reporter.setUser(CrashUser{"42", "小明"});
  reporter.setContext("lesson", {{"subject", 2}});
  reporter.addBreadcrumb("navigation", "/classroom -> /settings");
  const std::string id = reporter.captureError(GenericError("IOException", "disk full"), "save");
  ASSERT_FALSE(id.empty());
  const auto event = readEvent(dir.path(), id);
  EXPECT_EQ(event["user"]["id"], "42");
  EXPECT_EQ(event["user"]["username"], "小明");
  EXPECT_EQ(event["contexts"]["lesson"]["subject"], 2);
  EXPECT_EQ(event["breadcrumbs"][0]["message"], "/classroom -> /settings");
  // The error's kind and message are joined into one value.
  EXPECT_EQ(event["exception"]["value"], "IOException: disk full");

  const std::string feedback =
      reporter.captureFeedback("report", "小明 - 42", {{"snapshots", {{"math", "{}"}}}});
  const auto filed = readEvent(dir.path(), feedback);
  EXPECT_EQ(filed["contexts"]["snapshots"]["math"], "{}");
  EXPECT_EQ(filed["feedback"]["message"], "report");
  EXPECT_EQ(filed["feedback"]["name"], "小明 - 42");
}

TEST(CrashReporter, BreadcrumbsAreBounded) {
  // Breadcrumbs are collected without init. Of the 150 added, the oldest 50 (0 to 49) are dropped
  // and 100 stay, so the first one left is 50.
  CrashReporter reporter;
  for (int i = 0; i < 150; ++i) reporter.addBreadcrumb("ui", std::to_string(i));
  const auto crumbs = reporter.breadcrumbs();
  ASSERT_EQ(crumbs.size(), CrashReporter::kMaxBreadcrumbs);
  EXPECT_EQ(crumbs.front().message, "50");
}

TEST(CrashReporterDeathTest, UncaughtExceptionLeavesALastReport) {
  QTemporaryDir dir;
  const QString outbox = dir.path();
  // The block runs in a child process, and the parent then reads the file the child left behind.
  // The exception is thrown on a second thread because GoogleTest may catch one thrown in the test
  // body; leaving a thread's function uncaught calls std::terminate.
  EXPECT_DEATH(
      {
        CrashReporter reporter;
        reporter.init([&](CrashOptions& o) { o.outboxDirectory = outbox; }, nullptr);
        std::thread([] { throw std::runtime_error("nobody caught me"); }).join();
      },
      "");
  const QStringList files = QDir(outbox).entryList({"*.json"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile file(QDir(outbox).filePath(files.first()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto event = nlohmann::ordered_json::parse(file.readAll().toStdString());
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["exception"]["value"], "uncaught exception: nobody caught me");
}

}  // namespace
}  // namespace solvane::crash
