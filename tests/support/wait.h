#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace solvane::testing {

// Handles events until `done` holds or the bound passes; returns whether it held. The check
// runs after every pass of the event loop, which sleeps only until the next event arrives; a
// short repeating timer wakes it for conditions that another thread makes true without one.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  const QDeadlineTimer deadline(bound, Qt::PreciseTimer);
  QTimer wake;
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(std::chrono::milliseconds(2));
  QEventLoop loop;
  for (;;) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    if (deadline.hasExpired()) return false;
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

// Lets queued deliveries run.
inline void drainEvents(int rounds = 3) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace detail {
template <class T>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
};

template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome->value.emplace(true);
    } else {
      outcome->value.emplace(co_await task);
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}
}  // namespace detail

// Waits (bounded) for a task and returns its value or rethrows its exception. Unlike
// QCoro::waitFor it also ends when the task throws.
template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto outcome = std::make_shared<detail::Outcome<T>>();
  auto runner = detail::capture<T>(std::move(task), outcome);
  if (!waitUntil([&] { return outcome->done; }, bound)) {
    throw std::runtime_error("the task did not finish in time");
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace solvane::testing
