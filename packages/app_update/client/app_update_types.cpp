/*
 * Translates the update types between C++ values and what crosses the channel or goes into
 * messages. Error codes share one table for both directions, event codes use a cast one way and a
 * switch the other, and the configuration becomes a keyed map. Incoming codes with no match turn
 * into `unknown` instead of failing.
 */
#include "packages/app_update/client/app_update_types.h"

#include <array>
#include <utility>

namespace solvane::app_update::client {
namespace {

// The row count is written out and must match the rows: a spare entry would hold a null text,
// which the comparison in appUpdateErrorCodeFrom cannot take.
constexpr std::array<std::pair<AppUpdateErrorCode, const char*>, 4> kErrorCodes{{
    {AppUpdateErrorCode::unknown, "UNKNOWN"},
    {AppUpdateErrorCode::pluginError, "PLUGIN_ERROR"},
    {AppUpdateErrorCode::networkError, "NETWORK_ERROR"},
    {AppUpdateErrorCode::serviceError, "SERVICE_ERROR"},
}};

}  // namespace

channels::ChannelValue AppUpdateConfig::toChannelValue() const {
  channels::ChannelMap map{
      {"versionQueryUrl", versionQueryUrl},
      {"iosAppStoreAppId", iosAppStoreAppId},
      {"macFeedUrl", macFeedUrl},
      {"winFeedUrl", winFeedUrl},
  };
  // Without certificates the key is left out altogether, not sent as an empty list.
  if (!trustedCertificates.isEmpty()) {
    channels::ChannelValue::List pems;
    for (const QByteArray& pem : trustedCertificates) {
      pems.push_back(channels::ChannelValue::fromBytes(pem));
    }
    map.set("trustedCertificates", std::move(pems));
  }
  return map;
}

const char* codeText(AppUpdateErrorCode code) {
  for (const auto& [value, text] : kErrorCodes) {
    if (value == code) return text;
  }
  return "UNKNOWN";
}

AppUpdateErrorCode appUpdateErrorCodeFrom(const std::string& text) {
  // The match is exact: "NETWORK_ERROR" gives networkError, but "network_error" gives unknown.
  for (const auto& [value, codeTextOfValue] : kErrorCodes) {
    if (text == codeTextOfValue) return value;
  }
  return AppUpdateErrorCode::unknown;
}

std::string toString(AppUpdateErrorCode code) {
  // There is no default case, so a compiler can warn of a code left out here; the return after the
  // switch serves a value outside the enumeration.
  switch (code) {
    case AppUpdateErrorCode::unknown: return "AppUpdateErrorCode.unknown";
    case AppUpdateErrorCode::pluginError: return "AppUpdateErrorCode.pluginError";
    case AppUpdateErrorCode::networkError: return "AppUpdateErrorCode.networkError";
    case AppUpdateErrorCode::serviceError: return "AppUpdateErrorCode.serviceError";
  }
  return "AppUpdateErrorCode.unknown";
}

std::string AppUpdateError::toString() const {
  // The `client::` is needed: inside this member a plain toString would find the member itself,
  // which takes no argument.
  return "AppUpdateError{code: " + client::toString(code_) +
         ", message: " + message_.value_or("null") + "}";
}

std::int64_t toInt(AppUpdateEventCode code) { return static_cast<std::int64_t>(code); }

AppUpdateEventCode appUpdateEventCodeFrom(std::int64_t number) {
  // The numbers are spelled out here while toInt casts, so the enumerators' own values must agree
  // with them for a code to survive the round trip. 2 gives hasUpdate; 0 and 7 both give unknown.
  switch (number) {
    case 1: return AppUpdateEventCode::noUpdate;
    case 2: return AppUpdateEventCode::hasUpdate;
    case 3: return AppUpdateEventCode::downloaded;
    default: return AppUpdateEventCode::unknown;
  }
}

std::string toString(AppUpdateEventCode code) {
  switch (code) {
    case AppUpdateEventCode::unknown: return "AppUpdateEventCode.unknown";
    case AppUpdateEventCode::noUpdate: return "AppUpdateEventCode.noUpdate";
    case AppUpdateEventCode::hasUpdate: return "AppUpdateEventCode.hasUpdate";
    case AppUpdateEventCode::downloaded: return "AppUpdateEventCode.downloaded";
  }
  return "AppUpdateEventCode.unknown";
}

}  // namespace solvane::app_update::client
