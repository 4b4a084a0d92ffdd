#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <string>

namespace solvane::app {

// The lesson service's clock as seen from here: the local clock shifted by the offset that the
// latest pre-check measured, so countdowns and the lesson's end follow the service.
class ServerClock final {
 public:
  using LocalClock = std::function<QDateTime()>;

  // `localClock` reads the local wall clock (replaceable in tests).
  explicit ServerClock(LocalClock localClock = &QDateTime::currentDateTime);

  // Stores a server time and half the round trip that fetched it, then sets
  // offset := (serverTime − local now) + halfRoundTrip.
  void update(const QDateTime& serverTime, std::chrono::microseconds halfRoundTrip);
  // `update` with half of a measured round trip (its microseconds halved toward zero).
  void updateFromRoundTrip(const QDateTime& serverTime, std::chrono::microseconds roundTrip);

  QDateTime adjust(const QDateTime& localTime) const;
  QDateTime now() const;
  QDateTime localNow() const { return localClock_(); }

  const QDateTime& serverTime() const { return serverTime_; }
  std::chrono::microseconds halfRoundTrip() const { return halfRoundTrip_; }
  std::chrono::microseconds offset() const { return offset_; }

  // "Chat check RTT: <whole ms> ms", the milliseconds rounded toward zero.
  static std::string roundTripLogText(std::chrono::microseconds roundTrip);
  // "serverTime=…, localTime=…, adjustedTime=…" after an update, with the server time in local
  // time and the adjusted value of that same local now.
  std::string updateLogText() const;

 private:
  LocalClock localClock_;
  QDateTime serverTime_;
  std::chrono::microseconds halfRoundTrip_{0};
  std::chrono::microseconds offset_{0};
};

}  // namespace solvane::app
