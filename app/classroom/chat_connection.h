#pragma once

#include "app/classroom/chat_event.h"
#include "toolkit/core/result.h"

#include <deque>
#include <functional>
#include <memory>

namespace solvane::app {

// The events of one lesson connection, for exactly one listener. Events added before the
// listener arrives are kept and delivered to it in order; delivery is always posted to the
// event loop, never made inside `add`.
class ChatEventStream final : public std::enable_shared_from_this<ChatEventStream> {
 public:
  using OnEvent = std::function<void(const ChatEvent&)>;
  using OnDone = std::function<void()>;

  static std::shared_ptr<ChatEventStream> create();

  // Starts delivery. A second listener is refused (false).
  bool listen(OnEvent onEvent, OnDone onDone = {});
  // Stops delivery to the listener; later events are dropped. The listener may cancel from
  // inside its own call: it is released only once that call has returned.
  void cancel();

  // Producer side.
  void add(ChatEvent event);
  void close();
  bool isClosed() const { return closed_; }

 private:
  ChatEventStream() = default;
  void scheduleDelivery();
  void deliver();

  std::deque<ChatEvent> pending_;
  // Shared so that a delivery holds the listener it calls, whatever the listener does.
  std::shared_ptr<const OnEvent> onEvent_;
  OnDone onDone_;
  bool listened_ = false;
  bool cancelled_ = false;
  bool closed_ = false;
  bool doneDelivered_ = false;
  bool deliveryScheduled_ = false;
};

// Where the user of a lesson connection puts the messages to send. Closing it ends the
// connection. Adding after it closed fails.
class ChatMessageSink final {
 public:
  struct Hooks {
    std::function<void(const Message&)> onMessage;
    std::function<void()> onClose;
  };

  VoidResult add(const Message& message);
  void close();

  // Set by the connection's owner: where added messages go, and who learns of the close.
  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

 private:
  Hooks hooks_;
  bool closed_ = false;
};

// Lets the user of a lesson connection stop it from reading while it cannot take more (the
// teacher's answer waits to be played): what the service sends meanwhile waits in the
// network's buffers, not in our memory. A hold lasts across reconnects until released.
class ReadingHold final {
 public:
  void setHeld(bool held) {
    if (held_ == held) return;
    held_ = held;
    if (onChange_) onChange_(held);
  }
  bool isHeld() const { return held_; }
  // Set by the connection's owner: who applies the hold to the socket.
  void setOnChange(std::function<void(bool held)> onChange) { onChange_ = std::move(onChange); }

 private:
  std::function<void(bool)> onChange_;
  bool held_ = false;
};

// One lesson connection: its events, the sink for outgoing messages and the hold on reading.
struct ChatConnection {
  std::shared_ptr<ChatEventStream> events;
  std::shared_ptr<ChatMessageSink> sink;
  std::shared_ptr<ReadingHold> reading = std::make_shared<ReadingHold>();
};

}  // namespace solvane::app
