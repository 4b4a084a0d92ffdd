#pragma once

#include "toolkit/core/thread_poster.h"
#include "toolkit/core/work_in_flight.h"

#include <QCoreApplication>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace solvane::router {

// A route's result: a value, or none when the route went away without one.
using RouteResult = std::optional<QVariant>;

namespace detail {

// The once-only outcome of one route, awaited by whoever pushed it. The waiting coroutine is
// resumed from the event loop, never from inside the navigator's own stack change.
class RouteCompletion final {
 public:
  bool done() const { return done_; }
  const RouteResult& result() const { return result_; }

  void complete(RouteResult result) {
    if (done_) return;
    done_ = true;
    result_ = std::move(result);
    if (!waiter_) return;
    std::coroutine_handle<> waiter = std::exchange(waiter_, {});
    // A route that goes with its window as the program quits still wakes whoever awaits it:
    // quitting lets the wake-up run instead of leaving that coroutine waiting for ever.
    postToThreadOf(
        QCoreApplication::instance(),
        [waiter, inFlight = std::make_shared<WorkInFlight::Token>()] { waiter.resume(); },
        "router");
  }

  void setWaiter(std::coroutine_handle<> waiter) { waiter_ = waiter; }

 private:
  bool done_ = false;
  RouteResult result_;
  std::coroutine_handle<> waiter_;
};

struct RouteCompletionAwaiter {
  std::shared_ptr<RouteCompletion> completion;

  bool await_ready() const noexcept { return completion->done(); }
  void await_suspend(std::coroutine_handle<> waiter) { completion->setWaiter(waiter); }
  RouteResult await_resume() const { return completion->result(); }
};

}  // namespace detail
}  // namespace solvane::router
