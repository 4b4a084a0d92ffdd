#pragma once

#include "toolkit/channels/method_channel.h"
#include "toolkit/core/result.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace solvane::app {

// What a Huawei account sign-in hands over; every field is a credential.
struct HuaweiAuthorization {
  QString authorizationCode;
  QString idToken;
  QString openId;
  QString unionId;

  bool operator==(const HuaweiAuthorization&) const = default;
};

// The App end of the Huawei account kit's channel. This host has no handler for it: a request
// then fails with a MissingPluginException. Calls from the other side are never handled.
class HuaweiLoginService final {
 public:
  static constexpr const char* kChannel = "com.Vondri.Halcyra/login_with_huawei";

  explicit HuaweiLoginService(channels::ChannelMessenger& messenger);
  HuaweiLoginService(const HuaweiLoginService&) = delete;
  HuaweiLoginService& operator=(const HuaweiLoginService&) = delete;

  // Error answers of the kit come back as LoginWithHuaweiException; an answer that is not a
  // map of the four texts as a FormatException; a missing native end as a
  // MissingPluginException.
  QCoro::Task<Result<HuaweiAuthorization>> requestAuthorization();

 private:
  channels::MethodChannel channel_;
};

}  // namespace solvane::app
