/*
 * Follows the running flag, the result and the notifications of asynchronous commands through
 * whole runs. Listeners hear of the start, when the old result is already cleared, and of the end,
 * when the flag is down again; an overlapping run is dropped silently. A Gate keeps an operation
 * suspended until the test opens it, and waitUntil() and await() turn the event loop in which the
 * coroutines resume.
 */
#include "toolkit/core/async_command.h"

#include "tests/support/wait.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace solvane {
namespace {

using namespace std::chrono_literals;

// An operation the test completes by hand.
struct Gate {
  bool open = false;
  int starts = 0;
};

// The gate is shared by value, so the suspended coroutine keeps it alive even after the command is
// gone. The start is counted before the first suspension and is visible as soon as execute()
// returns.
QCoro::Task<Result<int>> waitForGate(std::shared_ptr<Gate> gate, int value) {
  ++gate->starts;
  while (!gate->open) co_await QCoro::sleepFor(1ms);
  co_return Result<int>::ok(value);
}

struct Observation {
  bool running;
  bool hasResult;
};

TEST(AsyncCommand, SecondExecuteWhileRunningDoesNothing) {
  auto gate = std::make_shared<Gate>();
  AsyncCommand<int> command([gate] { return waitForGate(gate, 7); });
  std::vector<Observation> seen;
  // Records the state as listeners see it at each notification, not as it is once the run is over.
  command.addListener([&] { seen.push_back({command.running(), command.result().has_value()}); });

  auto first = command.execute();
  auto second = command.execute();
  EXPECT_TRUE(second.isReady());  // completed at once
  EXPECT_EQ(gate->starts, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].running);
  EXPECT_FALSE(seen[0].hasResult);

  gate->open = true;
  ASSERT_TRUE(testing::waitUntil([&] { return first.isReady(); }));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].running);
  EXPECT_TRUE(seen[1].hasResult);
  EXPECT_EQ(command.result()->value(), 7);
}

TEST(AsyncCommand, NewRunClearsPreviousResultAndKeepsErrors) {
  int calls = 0;
  AsyncCommand<int> command([&calls]() -> QCoro::Task<Result<int>> {
    ++calls;
    if (calls == 1) co_return Result<int>::error(makeError("ApiFailure", "Login failed"));
    co_return Result<int>::ok(calls);
  });
  testing::await(command.execute());
  ASSERT_TRUE(command.result().has_value());
  EXPECT_TRUE(command.result()->isError());
  EXPECT_FALSE(command.running());

  bool clearedAtStart = false;
  // Added after the failed first run, so it sees only the second one, whose start must already
  // have dropped the old error.
  command.addListener([&] {
    if (command.running()) clearedAtStart = !command.result().has_value();
  });
  testing::await(command.execute());
  EXPECT_TRUE(clearedAtStart);
  EXPECT_EQ(command.result()->value(), 2);
}

TEST(AsyncCommand, ThrowingOperationNotifiesTwiceAndRethrows) {
  AsyncCommand<int> command([]() -> QCoro::Task<Result<int>> {
    // Suspending first makes the exception come out of a resumed coroutine rather than out of the
    // call to execute() itself.
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("boom");
  });
  int notifications = 0;
  command.addListener([&] { ++notifications; });
  EXPECT_THROW(testing::await(command.execute()), std::runtime_error);
  EXPECT_EQ(notifications, 2);
  EXPECT_FALSE(command.running());
  EXPECT_FALSE(command.result().has_value());
}

TEST(AsyncCommand1, ArgumentIsBoundAndOverlappingCallsIgnored) {
  auto gate = std::make_shared<Gate>();
  AsyncCommand1<int, int> command([gate](int value) { return waitForGate(gate, value); });
  auto first = command.execute(1);
  auto second = command.execute(2);
  EXPECT_TRUE(second.isReady());
  gate->open = true;
  ASSERT_TRUE(testing::waitUntil([&] { return first.isReady(); }));
  // The dropped call leaves no trace: its argument 2 is neither run nor queued.
  EXPECT_EQ(command.result()->value(), 1);
  EXPECT_EQ(gate->starts, 1);
}

TEST(AsyncCommand, DestroyedWhileRunningFinishesWithoutTouchingIt) {
  auto gate = std::make_shared<Gate>();
  int notifications = 0;
  QCoro::Task<void> pending;
  {
    AsyncCommand<int> command([gate] { return waitForGate(gate, 3); });
    command.addListener([&] { ++notifications; });
    // The task outlives the command, which is destroyed at the end of this block while its
    // operation is still suspended.
    pending = command.execute();
  }
  gate->open = true;
  ASSERT_TRUE(testing::waitUntil([&] { return pending.isReady(); }));
  EXPECT_EQ(notifications, 1);  // only the start
}

// A command with an argument shares its state with every command, but it cannot be started
// without its argument: the base a screen binds to has no way to start a run.
template <class C>
concept StartsWithoutArgument = requires(C& command) {
  command.execute();
};
static_assert(std::is_base_of_v<AsyncCommandBase<int>, AsyncCommand1<int, int>>);
static_assert(!StartsWithoutArgument<AsyncCommandBase<int>>);
static_assert(!StartsWithoutArgument<AsyncCommand1<int, int>>);
static_assert(StartsWithoutArgument<AsyncCommand<int>>);

TEST(AsyncCommand, ARunWithoutAnOperationEndsWithAnErrorInsteadOfThrowing) {
  AsyncCommand<int> plain(nullptr);
  AsyncCommand1<int, int> withArgument(nullptr);
  // Refers to the same object, so the listener counts the runs of `withArgument` started either
  // way, but not that of `plain`.
  AsyncCommandBase<int>& throughBase = withArgument;
  int notifications = 0;
  throughBase.addListener([&] { ++notifications; });

  EXPECT_NO_THROW(testing::await(plain.execute()));
  EXPECT_NO_THROW(testing::await(withArgument.execute(4)));
  ASSERT_TRUE(withArgument.result().has_value());
  EXPECT_EQ(withArgument.result()->error()->toString(), "StateError: the command has no operation");
  // The base takes the operation per run; a null one is reported in the result like a null one
  // given at construction.
  EXPECT_NO_THROW(testing::await(throughBase.run(nullptr)));
  ASSERT_TRUE(plain.result().has_value());
  EXPECT_TRUE(plain.result()->isError());
  EXPECT_FALSE(throughBase.running());
  EXPECT_EQ(notifications, 4);  // start and end of each of the two runs
}

}  // namespace
}  // namespace solvane
