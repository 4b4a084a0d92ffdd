#include "toolkit/channels/channel_messenger.h"

#include "toolkit/logging/logger.h"

#include <QMetaObject>

#include <exception>
#include <mutex>

namespace solvane::channels {

ChannelSide otherSide(ChannelSide side) {
  return side == ChannelSide::app ? ChannelSide::host : ChannelSide::app;
}

// Posts work to the messenger's thread from any thread, for as long as the messenger lives.
// Replies may be given after the messenger is gone (a worker finishing late); they are
// dropped then instead of touching a destroyed object.
class ChannelMessenger::Mailbox {
 public:
  explicit Mailbox(QObject* target) : target_(target) {}

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) return;
    QMetaObject::invokeMethod(
        target_,
        [work = std::move(work)] {
          // Nothing thrown by a handler or a reply callback may leave the event loop.
          try {
            work();
          } catch (const std::exception& e) {
            logging::Logger::get("channels")
                .severe(std::string("A channel delivery threw: ") + e.what());
          } catch (...) {
            logging::Logger::get("channels").severe("A channel delivery threw");
          }
        },
        Qt::QueuedConnection);
  }

  void close() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

ChannelMessenger::ChannelMessenger(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<Mailbox>(this)) {}

ChannelMessenger::~ChannelMessenger() { mailbox_->close(); }

ChannelMessenger::HandlerId ChannelMessenger::setHandler(ChannelSide side,
                                                         const std::string& channel,
                                                         Handler handler) {
  if (!handler) {
    removeHandler(side, channel);
    return 0;
  }
  const HandlerId id = nextId_++;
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
  mailbox_->post(
      [this, to = otherSide(from), channel, call = std::move(call),
       onReply = std::move(onReply)]() mutable { deliver(to, channel, call, std::move(onReply)); });
}

void ChannelMessenger::deliver(ChannelSide to, const std::string& channel, const MethodCall& call,
                               ReplyCallback onReply) {
  const auto it = handlers_.find({to, channel});
  if (it == handlers_.end()) {
    if (onReply) {
      mailbox_->post([onReply = std::move(onReply)] { onReply(MethodReply::noHandler()); });
    }
    return;
  }
  MethodResult::Deliver deliverReply;
  if (onReply) {
    deliverReply = [mailbox = std::weak_ptr<Mailbox>(mailbox_),
                    onReply = std::move(onReply)](MethodReply reply) {
      const auto box = mailbox.lock();
      if (!box) return;
      box->post([onReply, reply = std::move(reply)] { onReply(reply); });
    };
  }
  MethodResult result(channel + "#" + call.method, std::move(deliverReply));
  // Copy the handler: it may replace or remove itself while it runs.
  const Handler handler = it->second.handler;
  handler(call, std::move(result));
}

}  // namespace solvane::channels
