/*
 * Exercises listener notification, its bridge to a Qt signal, and posted event delivery. bump()
 * runs the counter's listeners before it returns, and a NotifierSignal built on the counter emits
 * changed() for each run. The signal tests vary which of the two objects is destroyed or disposed
 * first, since neither order may leave a registration to a dead object. The stream tests drain the
 * event loop by hand, which separates publish() from delivery and makes visible what a subscribe
 * or cancel in between does.
 */
#include "toolkit/core/event_stream.h"
#include "toolkit/core/notifier.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace solvane {
namespace {

class Counter final : public Notifier {
 public:
  void bump() { notifyListeners(); }
};

TEST(Notifier, ListenerMayRemoveItselfAndOthersDuringNotification) {
  Counter counter;
  std::vector<int> calls;
  // Declared before the first listener so that its lambda can capture it by reference; both ids
  // have their final values by the time bump() runs the lambda.
  Notifier::ListenerId second = 0;
  Notifier::ListenerId first = counter.addListener([&] {
    calls.push_back(1);
    counter.removeListener(first);
    counter.removeListener(second);
  });
  second = counter.addListener([&] { calls.push_back(2); });
  counter.addListener([&] { calls.push_back(3); });
  counter.bump();
  counter.bump();
  // In the first bump listener 1 records itself and removes both ids, so 2 is skipped although it
  // was registered when the round began, and 3 still runs. In the second bump only 3 is left.
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 3}));
}

TEST(Notifier, DisposeReleasesListeners) {
  Counter counter;
  int calls = 0;
  counter.addListener([&] { ++calls; });
  counter.dispose();
  counter.bump();
  // Adding after dispose() is accepted, but the listener is not kept, so the count stays 0 through
  // this bump too.
  counter.addListener([&] { ++calls; });
  counter.bump();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(counter.isDisposed());
}

TEST(NotifierSignal, ForwardsEachNotificationAsItsSignal) {
  Counter counter;
  NotifierSignal signal(counter);
  int emitted = 0;
  QObject::connect(&signal, &NotifierSignal::changed, [&] { ++emitted; });
  counter.bump();
  counter.bump();
  EXPECT_EQ(emitted, 2);
}

// Pages make the signal their child and own the view model: either may go first.
TEST(NotifierSignal, OutlivesItsNotifierAndGoesQuietly) {
  auto counter = std::make_unique<Counter>();
  auto signal = std::make_unique<NotifierSignal>(*counter);
  int emitted = 0;
  QObject::connect(signal.get(), &NotifierSignal::changed, [&] { ++emitted; });
  counter->bump();
  // The signal still exists here, so its destructor must not try to unregister from the counter
  // that has gone.
  counter.reset();
  signal.reset();  // leaves the notifier's memory alone (ASan would tell)
  EXPECT_EQ(emitted, 1);
}

TEST(NotifierSignal, GoingFirstLeavesNothingInItsNotifier) {
  Counter counter;
  int emitted = 0;
  {
    // The inner scope ends the signal before the counter. Its destructor has to take its listener
    // out, or the bump() below would call into a dead object.
    NotifierSignal signal(counter);
    QObject::connect(&signal, &NotifierSignal::changed, [&] { ++emitted; });
    EXPECT_TRUE(counter.hasListeners());
  }
  EXPECT_FALSE(counter.hasListeners());
  counter.bump();
  EXPECT_EQ(emitted, 0);
}

TEST(NotifierSignal, AChildOfAnObjectThatAlsoOwnsTheNotifierMayGoLast) {
  // The owner destroys its notifier member before QObject deletes its children.
  class Page final : public QObject {
   public:
    Page() {
      // counter is declared further down, yet it exists here: default member initializers run
      // before the constructor body.
      auto* signal = new NotifierSignal(*counter, this);
      QObject::connect(signal, &NotifierSignal::changed, this, [this] { ++emitted; });
    }
    std::unique_ptr<Counter> counter = std::make_unique<Counter>();
    int emitted = 0;
  };
  auto page = std::make_unique<Page>();
  page->counter->bump();
  EXPECT_EQ(page->emitted, 1);
  page.reset();
}

TEST(NotifierSignal, ADisposedNotifierLetsItsSignalGo) {
  Counter counter;
  auto signal = std::make_unique<NotifierSignal>(counter);
  counter.dispose();
  signal.reset();
  EXPECT_FALSE(counter.hasListeners());
}

TEST(EventStream, DeliveryIsPostedAndReachesSubscribersPresentAtPublish) {
  EventStream<int> stream;
  std::vector<std::string> seen;
  auto early = stream.subscribe([&](int v) { seen.push_back("early " + std::to_string(v)); });
  stream.publish(1);
  EXPECT_TRUE(seen.empty());  // never inside publish
  auto late = stream.subscribe([&](int v) { seen.push_back("late " + std::to_string(v)); });
  testing::drainEvents();
  // The late subscriber joined before the delivery but after publish(1), so it gets nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"early 1"}));
}

TEST(EventStream, CancelledBeforeDeliveryAndStreamGoneAreSafe) {
  std::vector<int> seen;
  {
    EventStream<int> stream;
    auto kept = stream.subscribe([&](int v) { seen.push_back(v); });
    auto dropped = stream.subscribe([&](int v) { seen.push_back(-v); });
    stream.publish(5);
    dropped.cancel();
    testing::drainEvents();
    stream.publish(6);  // the stream dies before this one is delivered
  }
  testing::drainEvents();
  // -5 is absent because its subscription was cancelled after the publish but before the delivery,
  // and 6 because its stream had gone.
  EXPECT_EQ(seen, (std::vector<int>{5}));
}

}  // namespace
}  // namespace solvane
