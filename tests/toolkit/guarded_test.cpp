/*
 * Checks that exceptions stop at runGuarded and spawn and end up as files in the reporter's
 * outbox. runGuarded returns whether the call succeeded, while spawn takes a coroutine whose
 * failure arrives later, so that test has to wait.
 */
#include "toolkit/crash/guarded.h"
#include "toolkit/crash/crash_reporter.h"

#include "tests/support/wait.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace solvane::crash {
namespace {

using namespace std::chrono_literals;

// Sleeps first, so the exception comes after spawn has returned. The flag behind the pointer must
// outlive the task.
QCoro::Task<> failLater(bool* reached) {
  co_await QCoro::sleepFor(1ms);
  *reached = true;
  throw std::runtime_error("late failure");
}

TEST(Guarded, ExceptionsAtBoundariesAreReportedNotPropagated) {
  QTemporaryDir dir;
  CrashReporter reporter;
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, nullptr);
  auto outboxCount = [&] { return QDir(dir.path()).entryList({"*.json"}, QDir::Files).size(); };

  EXPECT_TRUE(runGuarded([] {}, "a slot"));
  EXPECT_FALSE(runGuarded([] { throw std::logic_error("bad"); }, "a slot"));
  EXPECT_EQ(outboxCount(), 1);

  bool reached = false;
  spawn(failLater(&reached), "a detached task");
  ASSERT_TRUE(testing::waitUntil([&] { return outboxCount() == 2; }));
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace solvane::crash
