#pragma once

#include "toolkit/channels/method_call.h"
#include "toolkit/channels/method_result.h"
#include "toolkit/core/thread_poster.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace solvane::channels {

// The two ends of every channel: App (the UI library) and the host with its native plug-ins.
enum class ChannelSide { app, host };

ChannelSide otherSide(ChannelSide side);

// Carries method calls between App and the host inside one process. It lives on the GUI
// thread; the host creates one and hands it to App's entry point, and both sides use it.
//
// Every call, event and reply is delivered queued on the GUI thread, in the order it was
// sent (never synchronously inside `send`). A call on a channel without a handler on the
// other side is answered "no handler"; an event (a call sent without a reply callback)
// for which no handler exists is dropped.
class ChannelMessenger final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(ChannelMessenger)

 public:
  using Handler = std::function<void(const MethodCall&, MethodResult)>;
  using ReplyCallback = std::function<void(const MethodReply&)>;
  using HandlerId = std::uint64_t;

  explicit ChannelMessenger(QObject* parent = nullptr);
  ~ChannelMessenger() override;

  // Installs the handler for calls arriving at `side` on `channel`, replacing any earlier one.
  // Returns an id with which only this installation can be removed again.
  HandlerId setHandler(ChannelSide side, const std::string& channel, Handler handler);
  void removeHandler(ChannelSide side, const std::string& channel);
  void removeHandler(ChannelSide side, const std::string& channel, HandlerId id);
  bool hasHandler(ChannelSide side, const std::string& channel) const;

  // Sends `call` from `from` over `channel` to the other side. With a reply callback the
  // call is answered exactly once, on the GUI thread; without one it is an event.
  void send(ChannelSide from, const std::string& channel, MethodCall call,
            ReplyCallback onReply = nullptr);

 private:
  struct Installed {
    HandlerId id;
    Handler handler;
  };
  void deliver(ChannelSide to, const std::string& channel, const MethodCall& call,
               ReplyCallback onReply);

  std::map<std::pair<ChannelSide, std::string>, Installed> handlers_;
  HandlerId nextId_ = 1;
  // Every delivery goes through here; closed when the messenger goes.
  ThreadPoster mailbox_;
};

}  // namespace solvane::channels
