#pragma once

#include "toolkit/channels/channel_value.h"
#include "toolkit/core/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace solvane::app_update::client {

// What App tells the update plug-in at "init": where the feeds and the version query are, the
// product's identifier in the application store, and the authorities (PEM) that the feed's TLS
// answer must chain to, the same that REST and the lesson socket trust.
struct AppUpdateConfig {
  QString versionQueryUrl;
  QString iosAppStoreAppId;
  QString macFeedUrl;
  QString winFeedUrl;
  QList<QByteArray> trustedCertificates;

  bool operator==(const AppUpdateConfig&) const = default;
  // {"versionQueryUrl", "iosAppStoreAppId", "macFeedUrl", "winFeedUrl"}, in this order, then
  // "trustedCertificates" (a list of byte strings) when there are any.
  channels::ChannelValue toChannelValue() const;
};

enum class AppUpdateErrorCode { unknown, pluginError, networkError, serviceError };

// "UNKNOWN", "PLUGIN_ERROR", "NETWORK_ERROR", "SERVICE_ERROR".
const char* codeText(AppUpdateErrorCode code);
// The value whose code text equals `text` exactly; unknown for anything else.
AppUpdateErrorCode appUpdateErrorCodeFrom(const std::string& text);
// "AppUpdateErrorCode.networkError" and so on.
std::string toString(AppUpdateErrorCode code);

// An error answer of the update plug-in.
class AppUpdateError final : public AppError {
 public:
  AppUpdateError(AppUpdateErrorCode code, std::optional<std::string> message)
      : code_(code), message_(std::move(message)) {}

  AppUpdateErrorCode code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  // "AppUpdateError{code: AppUpdateErrorCode.pluginError, message: …}" (an absent message
  // as null).
  std::string toString() const override;

 private:
  AppUpdateErrorCode code_;
  std::optional<std::string> message_;
};

// What a host may report about an update; the numbers are ours (0 to 3 in this order).
enum class AppUpdateEventCode { unknown, noUpdate, hasUpdate, downloaded };

std::int64_t toInt(AppUpdateEventCode code);
// The value carrying `number`; unknown for any other number.
AppUpdateEventCode appUpdateEventCodeFrom(std::int64_t number);
// "AppUpdateEventCode.hasUpdate" and so on.
std::string toString(AppUpdateEventCode code);

struct AppUpdateEvent {
  AppUpdateEventCode code = AppUpdateEventCode::unknown;
  std::optional<QString> version;
  std::optional<QString> buildNumber;
  // The release's page, one the host would open itself; none when it named none.
  std::optional<QString> downloadUrl;

  bool operator==(const AppUpdateEvent&) const = default;
};

}  // namespace solvane::app_update::client
