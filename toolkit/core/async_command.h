#pragma once

#include "toolkit/core/lifetime.h"
#include "toolkit/core/notifier.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// What every command has, whatever its action takes: a running flag, the last Result, and two
// notifications per run (start and end). A run that starts while another is in progress does
// nothing at all. Destroying or disposing the command while a run is pending is safe: the
// pending run finishes without touching it. Screens bind to this; how a run starts is the
// business of the two commands below, so a command with an argument cannot be started without
// one through a reference to this base.
template <class T>
class AsyncCommandBase : public Notifier {
 public:
  using Operation = std::function<QCoro::Task<Result<T>>()>;

  ~AsyncCommandBase() override = default;

  bool running() const { return running_; }
  const std::optional<Result<T>>& result() const { return result_; }

  // Runs `operation` under this command's guard. Completes at once when already running. A
  // missing operation ends the run with an error result instead of throwing.
  QCoro::Task<void> run(Operation operation) {
    if (running_) co_return;
    running_ = true;
    result_.reset();
    notifyListeners();
    if (!operation) {
      result_ = Result<T>::error(makeError("StateError", "the command has no operation"));
      running_ = false;
      notifyListeners();
      co_return;
    }

    const Lifetime::Watch alive = runs_.watch();
    std::optional<Result<T>> outcome;
    try {
      outcome.emplace(co_await operation());
    } catch (...) {
      if (!alive.ended()) {
        running_ = false;
        notifyListeners();
      }
      throw;
    }
    if (alive.ended()) co_return;
    result_ = std::move(outcome);
    running_ = false;
    notifyListeners();
  }

  void dispose() override {
    runs_.end();
    Notifier::dispose();
  }

 protected:
  AsyncCommandBase() = default;

 private:
  bool running_ = false;
  std::optional<Result<T>> result_;
  // Ended by dispose() as well as by destruction: a pending run then leaves the command alone.
  Lifetime runs_;
};

// A command whose action takes no argument.
template <class T>
class AsyncCommand : public AsyncCommandBase<T> {
 public:
  using Operation = typename AsyncCommandBase<T>::Operation;

  explicit AsyncCommand(Operation action) : action_(std::move(action)) {}

  QCoro::Task<void> execute() { return AsyncCommandBase<T>::run(action_); }

 private:
  Operation action_;
};

// A command whose action takes one argument: `execute(arg)` binds it into the operation.
template <class A, class T>
class AsyncCommand1 : public AsyncCommandBase<T> {
 public:
  using Action = std::function<QCoro::Task<Result<T>>(A)>;

  explicit AsyncCommand1(Action action) : action_(std::move(action)) {}

  QCoro::Task<void> execute(A argument) {
    if (!action_) return AsyncCommandBase<T>::run(nullptr);
    // The argument lives in this frame (a parameter), so the bound operation never dangles.
    return AsyncCommandBase<T>::run(
        [action = action_, argument = std::move(argument)]() { return action(argument); });
  }

 private:
  Action action_;
};

}  // namespace solvane
