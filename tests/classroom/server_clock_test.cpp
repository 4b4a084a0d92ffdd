/*
 * Checks how ServerClock turns a service time and a round-trip duration into an offset that it
 * then adds to the local clock. The clocks built here read time through a lambda that captures
 * `local` by reference, so a test moves time by assigning that variable.
 */
#include "app/classroom/server_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace solvane::app {
namespace {

using namespace std::chrono_literals;

QDateTime at(int hour, int minute, int second, int ms = 0) {
  return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second, ms), Qt::UTC);
}

TEST(ServerClock, StartsAsTheLocalClock) {
  QDateTime local = at(9, 0, 0);
  ServerClock clock([&] { return local; });
  EXPECT_EQ(clock.now(), local);
  EXPECT_EQ(clock.offset(), 0us);
  EXPECT_EQ(clock.serverTime(), local);
}

// The call leaves at 10:00:00.000, its answer arrives at 10:00:00.400 carrying 10:05:00.000.
TEST(ServerClock, FollowsTheServiceAfterAPreCheck) {
  QDateTime local = at(10, 0, 0, 400);
  ServerClock clock([&] { return local; });
  clock.updateFromRoundTrip(at(10, 5, 0), 400ms);
  EXPECT_EQ(clock.halfRoundTrip(), 200ms);
  // Service time minus local arrival time is 4 min 59.600 s, and half of the 400 ms round trip
  // brings it to 4 min 59.800 s.
  EXPECT_EQ(clock.offset(), 5min - 400ms + 200ms);

  // Only local time moves here, so the kept offset gives 10:05:00.800.
  local = at(10, 0, 1);
  EXPECT_EQ(clock.now(), at(10, 5, 0, 800));
  EXPECT_EQ(clock.adjust(at(11, 0, 0)), at(11, 4, 59, 800));
}

TEST(ServerClock, HalvesTheRoundTripTowardZero) {
  QDateTime local = at(10, 0, 0);
  ServerClock clock([&] { return local; });
  clock.updateFromRoundTrip(at(10, 0, 0), 999us);
  EXPECT_EQ(clock.halfRoundTrip(), 499us);
}

TEST(ServerClock, RoundTripLogTruncatesToWholeMilliseconds) {
  EXPECT_EQ(ServerClock::roundTripLogText(999us), "Chat check RTT: 0 ms");
  EXPECT_EQ(ServerClock::roundTripLogText(1999us), "Chat check RTT: 1 ms");
  EXPECT_EQ(ServerClock::roundTripLogText(400ms), "Chat check RTT: 400 ms");
}

TEST(ServerClock, UpdateLogNamesAllThreeTimes) {
  QDateTime local = at(10, 0, 0).toLocalTime();
  ServerClock clock([&] { return local; });
  clock.update(at(10, 0, 2), 0us);
  const std::string text = clock.updateLogText();
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("serverTime=", 0), 0u) << text;
  EXPECT_NE(text.find(", localTime="), std::string::npos);
  EXPECT_NE(text.find(", adjustedTime="), std::string::npos);
}

}  // namespace
}  // namespace solvane::app
