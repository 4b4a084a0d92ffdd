#pragma once

#include "toolkit/channels/method_channel.h"

namespace solvane::app {

class AppConfig;

// The App end of the WeChat kit's channel: it checks the responses the kit reports and keeps
// nothing of them.
class WeChatService final {
 public:
  static constexpr const char* kChannel = "com.Vondri.Halcyra/wechat_sdk";

  WeChatService(channels::ChannelMessenger& messenger, const AppConfig& config);
  WeChatService(const WeChatService&) = delete;
  WeChatService& operator=(const WeChatService&) = delete;

 private:
  static void handleCall(const channels::MethodCall& call, const channels::MethodResult& result);

  channels::MethodChannel channel_;
};

}  // namespace solvane::app
