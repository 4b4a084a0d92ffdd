/*
 * Carries method calls between the app and the host side over named channels. send queues a call
 * in the mailbox, deliver later finds the handler installed for the opposite side and runs it, and
 * the reply goes back through the mailbox too. A sender's reply callback is therefore posted, not
 * called from within the handler.
 */
#include "toolkit/channels/channel_messenger.h"

namespace solvane::channels {

ChannelSide otherSide(ChannelSide side) {
  return side == ChannelSide::app ? ChannelSide::host : ChannelSide::app;
}

ChannelMessenger::ChannelMessenger(QObject* parent) : QObject(parent), mailbox_(this, "channels") {}

// Queued deliveries hold this, so the mailbox is closed before the handler map is destroyed.
ChannelMessenger::~ChannelMessenger() { mailbox_.close(); }

ChannelMessenger::HandlerId ChannelMessenger::setHandler(ChannelSide side,
                                                         const std::string& channel,
                                                         Handler handler) {
  if (!handler) {
    removeHandler(side, channel);
    return 0;
  }
  const HandlerId id = nextId_++;
  // Replaces an earlier handler of the same side and channel. The new id makes the old one stale:
  // if handler 5 is replaced by 6, removing with id 5 leaves 6 in place.
  handlers_[{side, channel}] = Installed{id, std::move(handler)};
  return id;
}

void ChannelMessenger::removeHandler(ChannelSide side, const std::string& channel) {
  handlers_.erase({side, channel});
}

void ChannelMessenger::removeHandler(ChannelSide side, const std::string& channel, HandlerId id) {
  const auto it = handlers_.find({side, channel});
  if (it != handlers_.end() && it->second.id == id) handlers_.erase(it);
}

bool ChannelMessenger::hasHandler(ChannelSide side, const std::string& channel) const {
  return handlers_.count({side, channel}) > 0;
}

void ChannelMessenger::send(ChannelSide from, const std::string& channel, MethodCall call,
                            ReplyCallback onReply) {
  mailbox_.post(
      [this, to = otherSide(from), channel, call = std::move(call),
       onReply = std::move(onReply)]() mutable { deliver(to, channel, call, std::move(onReply)); });
}

void ChannelMessenger::deliver(ChannelSide to, const std::string& channel, const MethodCall& call,
                               ReplyCallback onReply) {
  // Looked up on delivery, not on send, so a handler installed or removed in between counts.
  const auto it = handlers_.find({to, channel});
  if (it == handlers_.end()) {
    // Without a handler the sender still gets an answer if it asked for one; otherwise the call is
    // dropped silently.
    if (onReply) {
      mailbox_.post([onReply = std::move(onReply)] { onReply(MethodReply::noHandler()); });
    }
    return;
  }
  MethodResult::Deliver deliverReply;
  if (onReply) {
    // Replies may be given after the messenger is gone (a worker finishing late); the closed
    // poster drops them then instead of touching a destroyed object.
    deliverReply = [mailbox = mailbox_, onReply = std::move(onReply)](MethodReply reply) {
      mailbox.post([onReply, reply = std::move(reply)] { onReply(reply); });
    };
  }
  MethodResult result(channel + "#" + call.method, std::move(deliverReply));
  // Copy the handler: it may replace or remove itself while it runs.
  const Handler handler = it->second.handler;
  handler(call, std::move(result));
}

}  // namespace solvane::channels
