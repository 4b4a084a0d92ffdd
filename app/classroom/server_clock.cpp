/*
 * Estimates the server's time by shifting the local clock: update stores a measured offset, and
 * adjust and now apply it. Until the first update the offset is zero and now equals the local
 * time.
 */
#include "app/classroom/server_clock.h"

#include "app/account/chat_check_result.h"

#include <utility>

namespace solvane::app {

// serverTime_ is initialised by calling localClock_, which works because localClock_ is declared
// first; the function passed in must not be empty.
ServerClock::ServerClock(LocalClock localClock)
    : localClock_(std::move(localClock)), serverTime_(localClock_()) {}

void ServerClock::update(const QDateTime& serverTime, std::chrono::microseconds halfRoundTrip) {
  serverTime_ = serverTime;
  halfRoundTrip_ = halfRoundTrip;
  const qint64 differenceMs = localClock_().msecsTo(serverTime);
  // With local time 12:00:00.000, server time 12:00:05.000 and half a round trip of 40 ms, the
  // offset is 5040 ms.
  offset_ = std::chrono::milliseconds(differenceMs) + halfRoundTrip;
}

void ServerClock::updateFromRoundTrip(const QDateTime& serverTime,
                                      std::chrono::microseconds roundTrip) {
  update(serverTime, std::chrono::microseconds(roundTrip.count() / 2));
}

QDateTime ServerClock::adjust(const QDateTime& localTime) const {
  return localTime.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(offset_).count());
}

QDateTime ServerClock::now() const { return adjust(localClock_()); }

std::string ServerClock::roundTripLogText(std::chrono::microseconds roundTrip) {
  return "Chat check RTT: " +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(roundTrip).count()) +
         " ms";
}

std::string ServerClock::updateLogText() const {
  const QDateTime local = localClock_();
  return "serverTime=" + dateTimeText(serverTime_.toLocalTime()) +
         ", localTime=" + dateTimeText(local) + ", adjustedTime=" + dateTimeText(adjust(local));
}

}  // namespace solvane::app
