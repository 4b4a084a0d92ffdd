#pragma once

#include "toolkit/channels/method_call.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace solvane::channels {

// The answer slot a handler receives with a call. Copies share one slot. It is answered at
// most once and may be answered from any thread: the reply is always delivered on the GUI
// thread, queued. A second answer is ignored (and logged). When the last copy goes away
// unanswered, the caller receives the error "UNANSWERED" and one log line is written, so no
// caller waits for ever.
class MethodResult {
 public:
  using Deliver = std::function<void(MethodReply)>;

  // `deliver` is called at most once, on the thread that answers.
  MethodResult(std::string method, Deliver deliver);

  void success(ChannelValue value = {}) const;
  void error(std::string code, std::optional<std::string> message = std::nullopt,
             ChannelValue details = {}) const;
  void notImplemented() const;
  void reply(MethodReply reply) const;

  static constexpr const char* kUnansweredCode = "UNANSWERED";

 private:
  class Slot;
  std::shared_ptr<Slot> slot_;
};

}  // namespace solvane::channels
