#pragma once

#include "packages/app_update/linux/updater.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registry.h"

#include <QObject>

#include <memory>
#include <optional>

namespace solvane::app_update {

// The native end of "app_update". "init" stores the feed address App sends (its macFeedUrl,
// the desktop feed) and starts the updater; "checkForUpdate" starts an interactive check, or a
// background one for {"isSilent": true}, and answers true at once. A background check's
// finding goes back to App as "onEvent" {code, version, buildNumber}: 1 up to date, 2 a newer
// release (with its version, build number and, when it may be opened, "downloadUrl", its page),
// which App shows to the pupil when the moment suits. Lives on the GUI thread.
class AppUpdatePlugin final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AppUpdatePlugin)

 public:
  static constexpr const char* kChannelName = "app_update";
  static constexpr const char* kRegistrarKey = "AppUpdatePlugin";
  static constexpr std::int64_t kEventNoUpdate = 1;
  static constexpr std::int64_t kEventHasUpdate = 2;

  // Registers the plug-in for the running build with message-box prompts and the desktop's
  // browser.
  static void registerWith(channels::PluginRegistrar& registrar);
  // The same with the interactive check's windows shown by `prompts` (message boxes if none).
  static void registerWith(channels::PluginRegistrar& registrar,
                           std::unique_ptr<UpdatePrompts> prompts);

  AppUpdatePlugin(channels::ChannelMessenger& messenger, ReleaseVersion running,
                  std::unique_ptr<UpdatePrompts> prompts, Updater::UrlOpener openUrl);
  ~AppUpdatePlugin() override;

  // The address the updater reads: the last one a good "init" stored, none before.
  const std::optional<QString>& feedUrlString() const { return feedUrlString_; }
  Updater& updater() { return updater_; }

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);
  void initialize(const channels::MethodCall& call, const channels::MethodResult& result);
  void checkForUpdate(const channels::MethodCall& call, const channels::MethodResult& result);
  void reportBackgroundOutcome(const CheckOutcome& outcome);

  std::optional<QString> feedUrlString_;
  Updater updater_;
  channels::MethodChannel channel_;
};

}  // namespace solvane::app_update
