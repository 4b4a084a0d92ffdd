/*
 * Starts the whole app inside a plain widget and checks what exists at which moment. runApp()
 * registers the services at once, but the registry builds one only when get() first asks for it,
 * after the services it depends on. registrationOrder() and creationOrder() make that visible, so
 * a service created too early or a new dependency fails here. In each test the messenger is
 * declared before the container, so it is destroyed after the app that uses it.
 */
#include "app/app_entry.h"

#include "app/account/auth_repository.h"
#include "app/config/chat_endpoint.h"
#include "app/placeholder_notifier.h"
#include "app/ui/platform_clients.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/registry/service_registry.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

TEST(AppEntry, StartsCrashReportingAndCreatesNoServiceAtStart) {
  channels::ChannelMessenger messenger;
  auto container = std::make_unique<QWidget>();
  AppInstance* instance = runApp(messenger, *container);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(crash::CrashReporter::active(), &instance->crashReporter());
  EXPECT_DOUBLE_EQ(instance->crashReporter().options().tracesSampleRate, 0.01);
  EXPECT_TRUE(instance->crashReporter().options().sendDefaultPii);
  // Has to come before the first get(), which would add to this list.
  EXPECT_TRUE(instance->registry().creationOrder().empty());
  ASSERT_NE(instance->rootView(), nullptr);
  EXPECT_EQ(instance->rootView()->parentWidget(), container.get());

  ChatEndpoint& endpoint = instance->registry().get<ChatEndpoint>();
  EXPECT_FALSE(endpoint.currentAuthorization().has_value());
  EXPECT_EQ(&endpoint, &instance->registry().get<ChatEndpoint>());
}

TEST(AppEntry, ServicesAreRegisteredInOrderAndCreatedWithTheirDependencies) {
  channels::ChannelMessenger messenger;
  auto container = std::make_unique<QWidget>();
  AppInstance* instance = runApp(messenger, *container);
  ServiceRegistry& registry = instance->registry();
  // The list is compared as a whole, so a newly registered service must be entered here at its
  // place.
  EXPECT_EQ(registry.registrationOrder(),
            (std::vector<std::string>{"ApiClient", "ChatEndpoint", "LocalStore", "WeChatService",
                                      "AppleSignInService", "HuaweiLoginService", "WhiteboardStore",
                                      "AuthRepository", "AccountService", "ChatSocketService",
                                      "PreferencesRepository", "PlaceholderNotifier",
                                      "DiagnosticsUploader"}));
  // Asking for one service brings its dependency first: LocalStore is listed ahead of
  // PlaceholderNotifier.
  registry.get<PlaceholderNotifier>();
  EXPECT_EQ(registry.creationOrder(),
            (std::vector<std::string>{"LocalStore", "PlaceholderNotifier"}));
  // LocalStore exists by now and is not listed twice. This call adds ApiClient and ChatEndpoint,
  // then AuthRepository itself.
  AuthRepository& auth = registry.get<AuthRepository>();
  EXPECT_EQ(registry.creationOrder(),
            (std::vector<std::string>{"LocalStore", "PlaceholderNotifier", "ApiClient",
                                      "ChatEndpoint", "AuthRepository"}));
  EXPECT_EQ(&auth, &registry.get<AuthRepository>());
  // Signed out: neither the REST client nor the socket carries an authorization header.
  EXPECT_FALSE(registry.get<ChatEndpoint>().currentAuthorization().has_value());
  EXPECT_FALSE(auth.authorizationHeader().has_value());
}

TEST(AppEntry, PluginClientsAreOnePerRun) {
  channels::ChannelMessenger messenger;
  auto container = std::make_unique<QWidget>();
  AppInstance* instance = runApp(messenger, *container);
  PlatformClients& platform = instance->platform();
  EXPECT_EQ(&platform.audioKit(), &platform.audioKit());
  EXPECT_EQ(&platform.permissionManager(), &platform.permissionManager());
  // The platform hands out the instance's own reporter, not a second one.
  EXPECT_EQ(&platform.crashReporter(), &instance->crashReporter());
  EXPECT_EQ(&platform.messenger(), &messenger);
}

TEST(AppEntry, ContainerTakesTheAppDownWithIt) {
  channels::ChannelMessenger messenger;
  auto container = std::make_unique<QWidget>();
  // A QPointer turns null when its object is destroyed, so the test can ask about both objects
  // afterwards without touching freed memory.
  QPointer<AppInstance> instance = runApp(messenger, *container);
  QPointer<QWidget> root = instance->rootView();
  container.reset();
  EXPECT_TRUE(instance.isNull());
  EXPECT_TRUE(root.isNull());
}

}  // namespace
}  // namespace solvane::app
