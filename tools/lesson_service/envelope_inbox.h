#pragma once

#include <QByteArray>
#include <QString>

#include <deque>

namespace solvane::lesson {

// Crash-report envelopes the service received at /api/<project>/envelope/, kept in memory (the
// newest kMaxKept) for tests and for whoever runs the service to see reports arrive.
struct ReceivedEnvelope {
  QString project;
  QByteArray auth;  // the authentication header as sent
  QByteArray body;
};

class EnvelopeInbox {
 public:
  static constexpr std::size_t kMaxKept = 200;

  const std::deque<ReceivedEnvelope>& received() const { return received_; }
  void keep(ReceivedEnvelope envelope);

  // Test control: the next `count` envelopes are refused with 429 and "Retry-After: seconds".
  void refuseNext(int count, int retryAfterSeconds) {
    refusals_ = count;
    retryAfter_ = retryAfterSeconds;
  }
  // Answers whether this envelope is refused, counting it off.
  bool takeRefusal() {
    if (refusals_ <= 0) return false;
    --refusals_;
    return true;
  }
  int retryAfterSeconds() const { return retryAfter_; }

 private:
  std::deque<ReceivedEnvelope> received_;
  int refusals_ = 0;
  int retryAfter_ = 1;
};

}  // namespace solvane::lesson
