#pragma once

#include "toolkit/channels/channel_messenger.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <coroutine>
#include <optional>
#include <string>

namespace solvane::channels {

// A named channel seen from one side. Calls sent here reach the handler that the other
// side installed under the same name. Destroying the channel removes the handler it
// installed. Used on the GUI thread only.
class MethodChannel final {
 public:
  using Handler = ChannelMessenger::Handler;
  using ReplyCallback = ChannelMessenger::ReplyCallback;

  MethodChannel(ChannelMessenger& messenger, std::string name, ChannelSide side);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  ChannelSide side() const { return side_; }
  ChannelMessenger* messenger() const { return messenger_.data(); }

  // Installs (or, with an empty handler, removes) the handler of calls from the other side.
  void setMethodCallHandler(Handler handler);

  // Sends a call; `onReply` runs once on the GUI thread with the answer. Without a
  // callback the call is an event: nobody answers it.
  void invokeMethod(std::string method, ChannelValue arguments = {},
                    ReplyCallback onReply = nullptr) const;

  // The awaitable form: resumes on the GUI thread with the answer.
  QCoro::Task<MethodReply> call(std::string method, ChannelValue arguments = {}) const;

 private:
  QPointer<ChannelMessenger> messenger_;
  std::string name_;
  ChannelSide side_;
  ChannelMessenger::HandlerId handlerId_ = 0;
};

}  // namespace solvane::channels
