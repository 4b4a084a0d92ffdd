/*
 * Checks how work is posted to the thread a QObject lives on, through a ThreadPoster or the single
 * call postToThreadOf(). A post only queues the task; the target's thread runs it when its event
 * loop turns. The returned bool therefore tells whether the task was queued, not whether it ran: a
 * target destroyed in between still drops it.
 */
#include "toolkit/core/thread_poster.h"
#include "toolkit/logging/logger.h"

#include "tests/support/wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace solvane {
namespace {

using testing::drainEvents;
using testing::waitUntil;

TEST(ThreadPosterTest, WorkFromAnotherThreadRunsOnTheTargetsThreadInOrder) {
  QObject target;
  ThreadPoster poster(&target);
  std::vector<int> seen;
  std::vector<QThread*> threads;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      // i is copied because the loop moves on before the task runs. The vectors need no lock,
      // since the worker only queues tasks and the main thread alone touches them.
      EXPECT_TRUE(poster.post([&, i] {
        seen.push_back(i);
        threads.push_back(QThread::currentThread());
      }));
    }
  });
  // The main thread is blocked here, so no task can run until all 100 are queued. Joining before
  // the assertion also matters, because leaving the test with a joinable std::thread would
  // terminate the program.
  worker.join();
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
  for (QThread* thread : threads) EXPECT_EQ(thread, target.thread());
}

TEST(ThreadPosterTest, NeverRunsInsideTheCallThatPosts) {
  QObject target;
  bool ran = false;
  ASSERT_TRUE(postToThreadOf(&target, [&] { ran = true; }));
  EXPECT_FALSE(ran);
  ASSERT_TRUE(waitUntil([&] { return ran; }));
}

TEST(ThreadPosterTest, AClosedPosterDropsNewWork) {
  QObject target;
  ThreadPoster poster(&target);
  ThreadPoster copy = poster;  // copies share the gate
  poster.close();
  EXPECT_FALSE(copy.isOpen());
  bool ran = false;
  EXPECT_FALSE(copy.post([&] { ran = true; }));
  drainEvents();
  EXPECT_FALSE(ran);
}

TEST(ThreadPosterTest, WorkForATargetDestroyedBeforeItRunsIsDropped) {
  auto target = std::make_unique<QObject>();
  // The task holds its own share of the flag, so neither side depends on the other's lifetime.
  auto ran = std::make_shared<bool>(false);
  ASSERT_TRUE(postToThreadOf(target.get(), [ran] { *ran = true; }));
  target.reset();
  drainEvents();
  EXPECT_FALSE(*ran);
}

TEST(ThreadPosterTest, NoTargetQueuesNothing) {
  EXPECT_FALSE(postToThreadOf(nullptr, [] {}));
  EXPECT_FALSE(ThreadPoster(nullptr).post([] {}));
}

TEST(ThreadPosterTest, AThrowingTaskIsLoggedAndLaterWorkStillRuns) {
  std::vector<std::string> records;
  logging::Logger& logger = logging::Logger::get("thread_poster_test");
  const auto id = logger.listen([&](const logging::LogRecord& r) { records.push_back(r.message); });
  QObject target;
  ThreadPoster poster(&target, "thread_poster_test");
  bool after = false;
  poster.post([] { throw std::runtime_error("boom"); });
  poster.post([&] { after = true; });
  EXPECT_TRUE(waitUntil([&] { return after; }));
  // The logger is not owned by this test while the listener writes to a local vector, so the
  // listener must go before the vector does.
  logger.unlisten(id);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "A posted task threw: boom");
}

TEST(ThreadPosterTest, PostsToAWorkerThreadsObjectRunThere) {
  QThread thread;
  thread.start();
  QObject target;
  target.moveToThread(&thread);
  // Atomic because the worker thread writes it while the main thread polls it.
  std::atomic<QThread*> ranOn{nullptr};
  ASSERT_TRUE(postToThreadOf(&target, [&] { ranOn = QThread::currentThread(); }));
  EXPECT_TRUE(waitUntil([&] { return ranOn.load() != nullptr; }));
  EXPECT_EQ(ranOn.load(), &thread);
  // Qt aborts the program if a QThread is destroyed while it still runs, so the thread is told to
  // quit and waited for before the locals go.
  thread.quit();
  thread.wait();
}

}  // namespace
}  // namespace solvane
