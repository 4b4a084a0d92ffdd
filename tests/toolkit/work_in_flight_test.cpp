/*
 * Checks a shared count of work still running and the waiting built on it. Each held Token adds
 * one to the count, settle() turns the event loop until the last token is given back or its time
 * is up, and runEventsUntil() does the same for a condition.
 */
#include "toolkit/core/work_in_flight.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace solvane {
namespace {

using namespace std::chrono_literals;

TEST(WorkInFlightTest, CountsEachHeldTokenOnceHoweverItIsMoved) {
  // The count is shared by the whole program and need not start at zero, so the checks are
  // relative to it.
  const int before = WorkInFlight::count();
  {
    WorkInFlight::Token first;
    WorkInFlight::Token second;
    EXPECT_EQ(WorkInFlight::count(), before + 2);
    WorkInFlight::Token moved(std::move(first));
    EXPECT_EQ(WorkInFlight::count(), before + 2);
    // Only moved and second hold something here, so dropping second's old token takes the count
    // from before + 2 to before + 1. The emptied tokens give nothing back at the end of the scope.
    second = std::move(moved);  // the token `second` held is given back
    EXPECT_EQ(WorkInFlight::count(), before + 1);
  }
  EXPECT_EQ(WorkInFlight::count(), before);
}

TEST(WorkInFlightTest, SettleRunsTheEventLoopUntilTheLastTokenIsGivenBack) {
  auto token = std::make_unique<WorkInFlight::Token>();
  int ranBeforeTheEnd = 0;
  // Work that finishes a few event-loop turns from now, as a reply to a call does.
  QTimer::singleShot(0, [&] { ++ranBeforeTheEnd; });
  QTimer::singleShot(20, [&] { token.reset(); });
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(WorkInFlight::settle(5s));
  EXPECT_EQ(ranBeforeTheEnd, 1);
  EXPECT_LT(clock.elapsed(), 4000) << "settling ends when the work does, not at its bound";
}

TEST(WorkInFlightTest, SettleGivesUpAtItsBound) {
  const WorkInFlight::Token stuck;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(WorkInFlight::settle(100ms));
  EXPECT_GE(clock.elapsed(), 90);
  EXPECT_LT(clock.elapsed(), 4000);
}

TEST(RunEventsUntilTest, AnswersWhetherTheConditionHeldInTime) {
  bool done = false;
  QTimer::singleShot(10, [&] { done = true; });
  EXPECT_TRUE(runEventsUntil([&] { return done; }, 5s));
  EXPECT_FALSE(runEventsUntil([] { return false; }, 20ms));
  // Succeeds with no time at all, so the condition has to be tested before the deadline is.
  EXPECT_TRUE(runEventsUntil([] { return true; }, 0ms));
}

}  // namespace
}  // namespace solvane
