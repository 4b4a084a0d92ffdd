#pragma once

#include "packages/app_update/client/app_update_types.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

namespace solvane::app_update::client {

// The App end of "app_update". One per run, made by the composition root. A host without the
// plug-in (no handler, or a method it does not implement) is not a failure: "init" counts as
// done and a check answers false. An error answer becomes an AppUpdateError; anything else
// that goes wrong (an answer of the wrong kind) is an error of its own.
class AppUpdateClient final {
 public:
  static constexpr const char* kChannelName = "app_update";

  explicit AppUpdateClient(channels::ChannelMessenger& messenger);
  AppUpdateClient(const AppUpdateClient&) = delete;
  AppUpdateClient& operator=(const AppUpdateClient&) = delete;

  QCoro::Task<VoidResult> init(AppUpdateConfig config);
  // Whether the host took the request (false without the plug-in or for a null answer).
  QCoro::Task<Result<bool>> checkForUpdate(bool isSilent);

  // What the host reports with "onEvent"; the service keeps a newer release to show.
  EventStream<AppUpdateEvent>& events() { return events_; }

 private:
  void handleHostCall(const channels::MethodCall& call, const channels::MethodResult& result);

  channels::MethodChannel channel_;
  EventStream<AppUpdateEvent> events_;
};

}  // namespace solvane::app_update::client
