#include "toolkit/channels/method_channel.h"

#include "toolkit/core/work_in_flight.h"

#include <memory>

namespace solvane::channels {

namespace {

// Suspends until the messenger answers the call, then resumes with the reply.
class ReplyAwaiter {
 public:
  ReplyAwaiter(QPointer<ChannelMessenger> messenger, ChannelSide side, std::string channel,
               MethodCall call)
      : messenger_(std::move(messenger)),
        side_(side),
        channel_(std::move(channel)),
        call_(std::move(call)) {}

  bool await_ready() const noexcept { return messenger_.isNull(); }

  void await_suspend(std::coroutine_handle<> handle) {
    messenger_->send(side_, channel_, std::move(call_), [this, handle](const MethodReply& reply) {
      reply_ = reply;
      handle.resume();
    });
  }

  // A messenger that is already gone has nobody listening.
  MethodReply await_resume() { return reply_.value_or(MethodReply::noHandler()); }

 private:
  QPointer<ChannelMessenger> messenger_;
  ChannelSide side_;
  std::string channel_;
  MethodCall call_;
  std::optional<MethodReply> reply_;
};

}  // namespace

MethodChannel::MethodChannel(ChannelMessenger& messenger, std::string name, ChannelSide side)
    : messenger_(&messenger), name_(std::move(name)), side_(side) {}

MethodChannel::~MethodChannel() {
  if (handlerId_ != 0 && messenger_) messenger_->removeHandler(side_, name_, handlerId_);
}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!messenger_) return;
  if (!handler) {
    if (handlerId_ != 0) messenger_->removeHandler(side_, name_, handlerId_);
    handlerId_ = 0;
    return;
  }
  handlerId_ = messenger_->setHandler(side_, name_, std::move(handler));
}

void MethodChannel::invokeMethod(std::string method, ChannelValue arguments,
                                 ReplyCallback onReply) const {
  if (!messenger_) {
    if (onReply) onReply(MethodReply::noHandler());
    return;
  }
  messenger_->send(side_, name_, MethodCall{std::move(method), std::move(arguments)},
                   std::move(onReply));
}

QCoro::Task<MethodReply> MethodChannel::call(std::string method, ChannelValue arguments) const {
  // A call still waiting for its reply as the program quits is let finish.
  const WorkInFlight::Token waiting;
  // Everything the awaiter needs is copied before the first suspension: the channel may be
  // gone when the reply arrives.
  // (A named awaiter: temporaries inside a co_await expression are mishandled by g++ 12.)
  MethodCall call{std::move(method), std::move(arguments)};
  ReplyAwaiter awaiter(messenger_, side_, name_, std::move(call));
  MethodReply reply = co_await awaiter;
  co_return reply;
}

}  // namespace solvane::channels
