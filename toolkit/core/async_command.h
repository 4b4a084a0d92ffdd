#pragma once

#include "toolkit/core/notifier.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// Wraps one asynchronous action for a screen: a running flag, the last Result, and two
// notifications per run (start and end). A run that starts while another is in progress does
// nothing at all. Destroying or disposing the command while a run is pending is safe: the
// pending run finishes without touching it.
template <class T>
class AsyncCommand : public Notifier {
 public:
  using Operation = std::function<QCoro::Task<Result<T>>()>;

  explicit AsyncCommand(Operation action) : action_(std::move(action)) {}
  ~AsyncCommand() override { *alive_ = false; }

  bool running() const { return running_; }
  const std::optional<Result<T>>& result() const { return result_; }

  QCoro::Task<void> execute() { return run(action_); }

  // Runs `operation` under this command's guard. Completes at once when already running.
  QCoro::Task<void> run(Operation operation) {
    if (running_) co_return;
    running_ = true;
    result_.reset();
    notifyListeners();

    std::shared_ptr<bool> alive = alive_;
    std::optional<Result<T>> outcome;
    try {
      outcome.emplace(co_await operation());
    } catch (...) {
      if (*alive) {
        running_ = false;
        notifyListeners();
      }
      throw;
    }
    if (!*alive) co_return;
    result_ = std::move(outcome);
    running_ = false;
    notifyListeners();
  }

  void dispose() override {
    *alive_ = false;
    Notifier::dispose();
  }

 private:
  Operation action_;
  bool running_ = false;
  std::optional<Result<T>> result_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The same with one argument: `execute(arg)` binds the argument into the operation.
template <class A, class T>
class AsyncCommand1 : public AsyncCommand<T> {
 public:
  using Action = std::function<QCoro::Task<Result<T>>(A)>;

  explicit AsyncCommand1(Action action) : AsyncCommand<T>(nullptr), action_(std::move(action)) {}

  QCoro::Task<void> execute(A argument) {
    // The argument lives in this frame (a parameter), so the bound operation never dangles.
    return AsyncCommand<T>::run(
        [action = action_, argument = std::move(argument)]() { return action(argument); });
  }

 private:
  Action action_;
};

}  // namespace solvane
