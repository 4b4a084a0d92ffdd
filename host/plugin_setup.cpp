/*
 * Registers the native plug-ins from one ordered table of keys and functions, which both
 * pluginOrder() and registerPlugins() read, so the two cannot disagree. The update plug-in gets
 * prompts that first try the app's alert presenter, looked up through the registrar's messenger.
 * When there is no presenter or it declines, the plug-in's own message boxes show the same news.
 */
#include "host/plugin_setup.h"

#include "packages/app_update/linux/app_update_plugin.h"
#include "packages/app_update/linux/update_prompts.h"
#include "packages/audio_kit/linux/audio_kit_plugin.h"
#include "packages/permission_manager/linux/permission_manager_plugin.h"

#include <functional>
#include <utility>

namespace solvane::host {
namespace {

using app_update::AppcastItem;
using app_update::ReleaseVersion;
using Texts = app_update::UpdatePromptTexts;

// The update plug-in's windows as the app's alerts. An answer may come after the plug-in has
// gone: it reaches the updater only through the guarded callback the updater handed over.
class AppAlertUpdatePrompts final : public app_update::UpdatePrompts {
 public:
  explicit AppAlertUpdatePrompts(app::HostAlertPresenter presenter)
      : presenter_(std::move(presenter)) {}

  void showUpToDate(const ReleaseVersion& running) override {
    // std::nullopt leaves out the second button, and the empty callback means that nobody waits
    // for the answer.
    if (!present({Texts::title(), Texts::upToDate(running), Texts::ok(), std::nullopt}, {})) {
      fallback_.showUpToDate(running);
    }
  }

  void offerUpdate(const AppcastItem& release, const ReleaseVersion& running,
                   std::function<void()> openDownloadPage) override {
    // Captures its own copy of the callback and not `this`, so a late answer does not touch this
    // object. The copy also leaves the original intact for the fallback below. Any answer but
    // `confirmed` does nothing.
    const auto opened = [openDownloadPage](app::HostAlertAnswer answer) {
      if (answer == app::HostAlertAnswer::confirmed && openDownloadPage) openDownloadPage();
    };
    if (!present(
            {Texts::title(), Texts::offer(release, running), Texts::download(), Texts::later()},
            opened)) {
      fallback_.offerUpdate(release, running, std::move(openDownloadPage));
    }
  }

  void showCheckFailed(const QString& reason) override {
    if (!present({Texts::title(), Texts::checkFailed(reason), Texts::ok(), std::nullopt}, {})) {
      fallback_.showCheckFailed(reason);
    }
  }

 private:
  // Returns false when the presenter is empty or turns the alert down, and the caller then falls
  // back. An empty `answered` is replaced by one that does nothing, so the presenter gets
  // something it can call.
  bool present(app::HostAlert alert, std::function<void(app::HostAlertAnswer)> answered) {
    if (!answered) answered = [](app::HostAlertAnswer) {};
    return presenter_ && presenter_(std::move(alert), std::move(answered));
  }

  app::HostAlertPresenter presenter_;
  app_update::MessageBoxPrompts fallback_;
};

using Registration = std::pair<std::string, std::function<void(channels::PluginRegistrar&)>>;

void registerUpdatePlugin(channels::PluginRegistrar& registrar) {
  app_update::AppUpdatePlugin::registerWith(
      registrar, appAlertUpdatePrompts(app::hostAlertPresenter(registrar.messenger())));
}

// The fixed order: update, audio, permission.
std::vector<Registration> registrations() {
  return {
      {app_update::AppUpdatePlugin::kRegistrarKey, &registerUpdatePlugin},
      {audio_kit::AudioKitPlugin::kRegistrarKey, &audio_kit::AudioKitPlugin::registerWith},
      {permission_manager::PermissionManagerPlugin::kRegistrarKey,
       &permission_manager::PermissionManagerPlugin::registerWith},
  };
}

}  // namespace

// Lists the keys without registering anything.
std::vector<std::string> pluginOrder() {
  std::vector<std::string> keys;
  for (const Registration& registration : registrations()) keys.push_back(registration.first);
  return keys;
}

void registerPlugins(channels::PluginRegistry& registry) {
  for (const auto& [key, registerWith] : registrations()) {
    // Each plug-in gets the registrar made for its own key.
    registerWith(registry.registrarForPlugin(key));
  }
}

std::unique_ptr<app_update::UpdatePrompts> appAlertUpdatePrompts(
    app::HostAlertPresenter presenter) {
  return std::make_unique<AppAlertUpdatePrompts>(std::move(presenter));
}

}  // namespace solvane::host
