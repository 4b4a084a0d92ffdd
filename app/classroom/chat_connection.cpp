/*
 * Carries a lesson connection's events to its listener and its messages to their sender. Producers
 * queue events with add; scheduleDelivery posts one deliver call at a time, which empties the
 * queue and, once the stream is closed, calls onDone. Listening, adding and closing all lead to
 * scheduleDelivery, so they may come in any order.
 */
#include "app/classroom/chat_connection.h"

#include "toolkit/core/thread_poster.h"

#include <QCoreApplication>

namespace solvane::app {

std::shared_ptr<ChatEventStream> ChatEventStream::create() {
  return std::shared_ptr<ChatEventStream>(new ChatEventStream());
}

bool ChatEventStream::listen(OnEvent onEvent, OnDone onDone) {
  if (listened_) return false;
  listened_ = true;
  if (onEvent) onEvent_ = std::make_shared<const OnEvent>(std::move(onEvent));
  onDone_ = std::move(onDone);
  scheduleDelivery();
  return true;
}

void ChatEventStream::cancel() {
  cancelled_ = true;
  pending_.clear();
  onEvent_ = nullptr;
  onDone_ = nullptr;
}

void ChatEventStream::add(ChatEvent event) {
  if (closed_ || cancelled_) return;
  pending_.push_back(std::move(event));
  scheduleDelivery();
}

void ChatEventStream::close() {
  if (closed_) return;
  closed_ = true;
  scheduleDelivery();
}

void ChatEventStream::scheduleDelivery() {
  if (!listened_ || cancelled_ || deliveryScheduled_) return;
  // A weak pointer lets the stream die while a delivery is posted; the late call then does
  // nothing.
  std::weak_ptr<ChatEventStream> weak = weak_from_this();
  deliveryScheduled_ = postToThreadOf(
      QCoreApplication::instance(),
      [weak] {
        if (auto self = weak.lock()) self->deliver();
      },
      "socket");
}

void ChatEventStream::deliver() {
  // Cleared first, so an event added from a callback can post again.
  deliveryScheduled_ = false;
  // A listener may cancel, or add further events, from inside its callback.
  while (!pending_.empty() && !cancelled_) {
    ChatEvent event = std::move(pending_.front());
    pending_.pop_front();
    if (const std::shared_ptr<const OnEvent> listener = onEvent_) (*listener)(event);
  }
  // The done call waits for the queue to empty, so events added before close still arrive first.
  if (closed_ && pending_.empty() && !cancelled_ && !doneDelivered_) {
    doneDelivered_ = true;
    if (auto onDone = std::move(onDone_)) onDone();
  }
}

VoidResult ChatMessageSink::add(const Message& message) {
  if (closed_) {
    return VoidResult::error(makeError("StateError", "Cannot add event after closing"));
  }
  if (hooks_.onMessage) hooks_.onMessage(message);
  return VoidResult::ok();
}

void ChatMessageSink::close() {
  if (closed_) return;
  // Set before the hook runs, so a close from inside the hook returns at once.
  closed_ = true;
  if (auto onClose = hooks_.onClose) onClose();
}

}  // namespace solvane::app
