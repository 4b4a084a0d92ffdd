/*
 * Keeps one process-wide count of held tokens and runs the calling thread's event loop until that
 * count is zero or a time limit passes. Moving a token passes on its share of the count and leaves
 * the source empty, so a share is given back once.
 */
#include "toolkit/core/work_in_flight.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <utility>

namespace solvane {
namespace {

std::atomic<int> tokensHeld{0};

}  // namespace

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // The timer wakes the wait at the deadline; the work's own events wake it before that.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(bound);
  while (!done() && deadline.isActive()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Asks once more, since the last events handled may have finished the work just as the deadline
  // ran out.
  return done();
}

WorkInFlight::Token::Token() { ++tokensHeld; }

WorkInFlight::Token::~Token() {
  if (held_) --tokensHeld;
}

WorkInFlight::Token::Token(Token&& other) noexcept : held_(std::exchange(other.held_, false)) {}

WorkInFlight::Token& WorkInFlight::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    if (held_) --tokensHeld;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

int WorkInFlight::count() { return tokensHeld.load(); }

bool WorkInFlight::settle(std::chrono::milliseconds bound) {
  return runEventsUntil([] { return tokensHeld.load() == 0; }, bound);
}

}  // namespace solvane
