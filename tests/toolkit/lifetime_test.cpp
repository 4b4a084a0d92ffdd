/*
 * Checks that a coroutine can find out, after waiting, whether its owner is still there. A
 * Lifetime hands out watches that end when the owner is destroyed, ended or closed, and guard()
 * wraps a task so that awaiting it also tells whether the owner has gone. The test owners start
 * such work, a Gate holds it back while the owner is removed in one of these ways, and then the
 * gate opens. The coroutines may write members only when the guard says the owner remains.
 */
#include "toolkit/core/lifetime.h"

#include "tests/support/wait.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace solvane {
namespace {

using namespace std::chrono_literals;

TEST(Lifetime, AWatchEndsWithItsOwnerOrWhenTheOwnerEndsIt) {
  // Held in an optional so that reset() can destroy it in the middle of the test while the watches
  // live on.
  std::optional<Lifetime> owner(std::in_place);
  const Lifetime::Watch before = owner->watch();
  EXPECT_FALSE(before.ended());

  owner->end();
  EXPECT_TRUE(before.ended());
  // end() ends the watches handed out so far, but the owner stays usable and a new watch starts
  // alive.
  const Lifetime::Watch after = owner->watch();
  EXPECT_FALSE(after.ended());

  owner.reset();
  EXPECT_TRUE(after.ended());
  // A watch that never had an owner counts as ended.
  EXPECT_TRUE(Lifetime::Watch().ended());
}

TEST(Lifetime, AClosedOwnerEndsEveryWatchForGood) {
  Lifetime owner;
  const Lifetime::Watch before = owner.watch();
  EXPECT_FALSE(owner.closed());

  owner.close();
  EXPECT_TRUE(owner.closed());
  EXPECT_TRUE(before.ended());
  // Unlike after end(), a watch taken from a closed owner has already ended.
  EXPECT_TRUE(owner.watch().ended());
  owner.end();  // ending a closed owner does not bring it back
  EXPECT_TRUE(owner.closed());
  EXPECT_TRUE(owner.watch().ended());
}

// Work the test finishes by hand; it needs nothing of the owner.
struct Gate {
  bool open = false;
};

// Takes the gate by value, so the coroutine frame keeps it alive even after the owner has been
// destroyed.
QCoro::Task<std::string> valueWhenOpen(std::shared_ptr<Gate> gate) {
  while (!gate->open) co_await QCoro::sleepFor(1ms);
  co_return std::string("drawn");
}

QCoro::Task<> doneWhenOpen(std::shared_ptr<Gate> gate) {
  while (!gate->open) co_await QCoro::sleepFor(1ms);
}

// An owner whose member coroutines write its members after the work is back, through the guard.
class Owner {
 public:
  QCoro::Task<> keepValue(std::shared_ptr<Gate> gate, bool* ended) {
    // The guarded task gives an optional: empty once the owner has gone, otherwise the value of
    // the work.
    auto working = lifetime_.guard(valueWhenOpen(std::move(gate)));
    const std::optional<std::string> value = co_await working;
    *ended = !value;
    // By now this object may be destroyed, so members are touched only when there is a value. The
    // flag above is reached through a pointer to the test's own variable and can be written either
    // way.
    if (value) kept_ = *value;
  }
  QCoro::Task<> countDone(std::shared_ptr<Gate> gate, bool* ended) {
    auto working = lifetime_.guard(doneWhenOpen(std::move(gate)));
    // Work without a value has nothing to put in an optional, so its guard gives a bool instead:
    // true while the owner remains.
    const bool alive = co_await working;
    *ended = !alive;
    if (alive) ++done_;
  }
  void end() { lifetime_.end(); }
  void close() { lifetime_.close(); }
  const std::string& kept() const { return kept_; }
  int done() const { return done_; }

 private:
  std::string kept_;
  int done_ = 0;
  Lifetime lifetime_;
};

// How the owner goes while the work is under way.
enum class Going { stays, destroyed, ended, closed };

struct GuardCase {
  const char* name;
  Going going;
};

class LifetimeGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(LifetimeGuard, ResumesWithEndedOnceTheOwnerIsGone) {
  auto owner = std::make_unique<Owner>();
  auto gate = std::make_shared<Gate>();
  bool valueEnded = false;
  bool doneEnded = false;
  // QCoro tasks start running at once, so both are already waiting at the closed gate when the
  // switch below removes the owner.
  auto keeping = owner->keepValue(gate, &valueEnded);
  auto counting = owner->countDone(gate, &doneEnded);
  switch (GetParam().going) {
    case Going::stays: break;
    case Going::destroyed: owner.reset(); break;
    case Going::ended: owner->end(); break;
    case Going::closed: owner->close(); break;
  }
  gate->open = true;
  // Both coroutines must finish even when the owner is gone: the guard resumes them with the news
  // instead of leaving them suspended.
  ASSERT_TRUE(testing::waitUntil([&] { return keeping.isReady() && counting.isReady(); }));
  const bool gone = GetParam().going != Going::stays;
  EXPECT_EQ(valueEnded, gone);
  EXPECT_EQ(doneEnded, gone);
  // Null only in the destroyed case. An ended or closed owner still exists, and its members must
  // be unchanged: an empty string and a count of 0.
  if (owner) {
    EXPECT_EQ(owner->kept(), gone ? "" : "drawn");
    EXPECT_EQ(owner->done(), gone ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, LifetimeGuard,
                         ::testing::Values(GuardCase{"Stays", Going::stays},
                                           GuardCase{"Destroyed", Going::destroyed},
                                           GuardCase{"Ended", Going::ended},
                                           GuardCase{"Closed", Going::closed}),
                         [](const auto& c) { return std::string(c.param.name); });

// The QObject form.
class ObjectOwner : public QObject {
 public:
  QCoro::Task<> keepValue(std::shared_ptr<Gate> gate, bool* ended) {
    // Here the QObject itself is the owner, so the class needs no Lifetime member.
    auto working = guard(this, valueWhenOpen(std::move(gate)));
    const std::optional<std::string> value = co_await working;
    *ended = !value;
    if (value) kept_ = *value;
  }
  QCoro::Task<> countDone(std::shared_ptr<Gate> gate, bool* ended) {
    auto working = guard(this, doneWhenOpen(std::move(gate)));
    const bool alive = co_await working;
    *ended = !alive;
    if (alive) ++done_;
  }
  std::string kept_;
  int done_ = 0;
};

TEST(LifetimeGuardOfAQObject, ResumesWithEndedOnceTheObjectIsDestroyed) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stays");
    auto owner = std::make_unique<ObjectOwner>();
    auto gate = std::make_shared<Gate>();
    bool valueEnded = false;
    bool doneEnded = false;
    auto keeping = owner->keepValue(gate, &valueEnded);
    auto counting = owner->countDone(gate, &doneEnded);
    // Destroys the object while both coroutines wait at the gate. Their later writes to kept_ and
    // done_ would then hit freed memory if the guard did not report the end.
    if (destroy) owner.reset();
    gate->open = true;
    ASSERT_TRUE(testing::waitUntil([&] { return keeping.isReady() && counting.isReady(); }));
    EXPECT_EQ(valueEnded, destroy);
    EXPECT_EQ(doneEnded, destroy);
    if (owner) {
      EXPECT_EQ(owner->kept_, "drawn");
      EXPECT_EQ(owner->done_, 1);
    }
  }
}

}  // namespace
}  // namespace solvane
