/*
 * Fans an event out to the subscribed callbacks through the event loop. `publish` notes the ids
 * present at that moment and queues one task, which looks each id up again in the shared `State`
 * before calling. The stream owns that state; subscriptions and queued tasks hold it weakly. The
 * subscriber map has no lock, so subscribing, cancelling and publishing belong on the application
 * object's thread, where delivery reads it.
 */
#pragma once

#include "toolkit/core/thread_poster.h"

#include <QCoreApplication>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace solvane {

// A broadcast stream of events. Delivery is posted to the event loop of the emitting thread's
// application object, never made inside `publish`, and reaches the subscribers present at emit
// time that are still subscribed when the event is delivered.
template <class T>
class EventStream {
  struct State;

 public:
  using Callback = std::function<void(const T&)>;

  // Unsubscribes when destroyed; may outlive the stream.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        // Drops the subscription held so far; otherwise its callback would stay in the map with no
        // handle left to remove it.
        cancel();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
      // Ids start at 1, so an empty or already cancelled handle erases nothing.
      if (auto state = state_.lock()) state->subscribers.erase(id_);
      state_.reset();
      id_ = 0;
    }
    bool isActive() const { return !state_.expired() && id_ != 0; }

   private:
    friend class EventStream;
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  EventStream() : state_(std::make_shared<State>()) {}
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream() { state_->closed = true; }

  [[nodiscard]] Subscription subscribe(Callback callback) {
    Subscription subscription;
    subscription.id_ = state_->nextId++;
    subscription.state_ = state_;
    state_->subscribers.emplace(subscription.id_, std::move(callback));
    return subscription;
  }

  void publish(T event) {
    std::vector<std::uint64_t> recipients;
    for (const auto& [id, callback] : state_->subscribers) recipients.push_back(id);
    if (recipients.empty()) return;
    std::weak_ptr<State> weak = state_;
    postToThreadOf(
        QCoreApplication::instance(),
        [weak, recipients = std::move(recipients), event = std::move(event)] {
          for (std::uint64_t id : recipients) {
            // Locked afresh for each id, because a callback may destroy the stream or cancel
            // others: with recipients 1, 2 and 3, if 1 cancels 2, only 3 still follows.
            auto state = weak.lock();
            if (!state || state->closed) return;
            auto it = state->subscribers.find(id);
            if (it == state->subscribers.end()) continue;
            // A copy, since a callback that cancels its own subscription erases the map entry it
            // was called from.
            auto callback = it->second;
            callback(event);
          }
        },
        "events");
  }

 private:
  struct State {
    std::map<std::uint64_t, Callback> subscribers;
    std::uint64_t nextId = 1;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace solvane
