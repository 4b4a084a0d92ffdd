/*
 * Turns the handler's answer into one delivered reply. All copies of a result forward to one
 * shared slot, whose atomic flag decides which answer counts and whose destructor answers if
 * nobody did.
 */
#include "toolkit/channels/method_result.h"

#include "toolkit/logging/logger.h"

#include <atomic>

namespace solvane::channels {

class MethodResult::Slot {
 public:
  Slot(std::string method, Deliver deliver)
      : method_(std::move(method)), deliver_(std::move(deliver)) {}

  // Runs when the last copy is released. The flag is still false on this path, so answer() accepts
  // the error and delivers it.
  ~Slot() {
    if (answered_.load()) return;
    logging::Logger::get("channels")
        .warning("The handler of \"" + method_ + "\" was released without an answer");
    answer(MethodReply::error(kUnansweredCode, "No answer from the handler of " + method_));
  }

  void answer(MethodReply reply) {
    // The exchange sets and tests in one step, so of two threads answering together just one gets
    // past it.
    if (answered_.exchange(true)) {
      logging::Logger::get("channels")
          .warning("A second answer to \"" + method_ + "\" was ignored");
      return;
    }
    if (deliver_) deliver_(std::move(reply));
    // Frees whatever the callback captured now, even if the handler keeps a copy of the result.
    deliver_ = nullptr;
  }

 private:
  std::string method_;
  Deliver deliver_;
  std::atomic<bool> answered_{false};
};

MethodResult::MethodResult(std::string method, Deliver deliver)
    : slot_(std::make_shared<Slot>(std::move(method), std::move(deliver))) {}

void MethodResult::success(ChannelValue value) const {
  slot_->answer(MethodReply::success(std::move(value)));
}

void MethodResult::error(std::string code, std::optional<std::string> message,
                         ChannelValue details) const {
  slot_->answer(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() const { slot_->answer(MethodReply::notImplemented()); }

void MethodResult::reply(MethodReply reply) const { slot_->answer(std::move(reply)); }

}  // namespace solvane::channels
