#include "app/service_setup.h"

#include "app/account/account_service.h"
#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/diagnostics_uploader.h"
#include "app/account/keychain_secret_store.h"
#include "app/account/local_store.h"
#include "app/account/preferences_repository.h"
#include "app/classroom/auth_user_check.h"
#include "app/classroom/chat_socket_service.h"
#include "app/config/chat_endpoint.h"
#include "app/config/trusted_roots.h"
#include "app/login/apple_sign_in_service.h"
#include "app/login/huawei_login_service.h"
#include "app/login/we_chat_service.h"
#include "app/placeholder_notifier.h"
#include "app/ui/platform_clients.h"
#include "app/whiteboard/whiteboard_store.h"

#include <memory>

namespace solvane::app {

using Kind = ServiceRegistry::Kind;

namespace {

// The one list of authorities that REST and the lesson socket trust, read on a worker from when
// the first of them is made; a call or a socket that needs them before they are read waits for
// them, the UI thread never does.
class SharedTrust {
 public:
  QFuture<TrustedRoots> roots() {
    if (!roots_) roots_ = TrustedRoots::readInBackground();
    return *roots_;
  }

 private:
  std::optional<QFuture<TrustedRoots>> roots_;
};

}  // namespace

void registerServices(ServiceRegistry& registry, const AppConfig& config,
                      PlatformClients& platform) {
  crash::CrashReporter* crashReporter = &platform.crashReporter();
  auto trust = std::make_shared<SharedTrust>();
  registry.registerLazy<ApiClient>("ApiClient", [config, trust](ServiceRegistry&) {
    auto client =
        std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix), config.apiBase());
    client->setTrustedRoots(trust->roots());
    return client;
  });
  registry.registerLazy<ChatEndpoint>("ChatEndpoint", [config](ServiceRegistry&) {
    auto endpoint = std::make_unique<ChatEndpoint>();
    endpoint->socketBase = config.socketBase();
    endpoint->origin = config.origin();
    return endpoint;
  });
  registry.registerLazy<LocalStore>("LocalStore", [](ServiceRegistry&) {
    return std::make_unique<LocalStore>(std::make_unique<KeychainSecretStore>());
  });
  // Nothing reads the WeChat and Apple clients, so they are never made; the login page reads
  // the Huawei client.
  channels::ChannelMessenger& messenger = platform.messenger();
  registry.registerLazy<WeChatService>("WeChatService", [&messenger, config](ServiceRegistry&) {
    return std::make_unique<WeChatService>(messenger, config);
  });
  registry.registerLazy<AppleSignInService>("AppleSignInService", [&messenger](ServiceRegistry&) {
    return std::make_unique<AppleSignInService>(messenger);
  });
  registry.registerLazy<HuaweiLoginService>("HuaweiLoginService", [&messenger](ServiceRegistry&) {
    return std::make_unique<HuaweiLoginService>(messenger);
  });
  registry.registerLazy<whiteboard::WhiteboardStore>("WhiteboardStore", [](ServiceRegistry&) {
    return std::make_unique<whiteboard::WhiteboardStore>();
  });
  registry.registerLazy<AuthRepository>(
      "AuthRepository",
      [crashReporter](ServiceRegistry& r) {
        ApiClient& api = r.get<ApiClient>();
        ChatEndpoint& endpoint = r.get<ChatEndpoint>();
        LocalStore& store = r.get<LocalStore>();
        return std::make_unique<AuthRepository>(api, endpoint, store, crashReporter);
      },
      Kind::notifying);
  registry.registerLazy<AccountService>("AccountService", [](ServiceRegistry& r) {
    return std::make_unique<AccountService>(r.get<ApiClient>());
  });
  registry.registerLazy<ChatSocketService>("ChatSocketService", [trust](ServiceRegistry& r) {
    ApiClient& api = r.get<ApiClient>();
    ChatEndpoint& shared = r.get<ChatEndpoint>();
    // The socket reads the header through the shared endpoint at every attempt, so a header
    // callback installed later (when the account store is created) still reaches it.
    ChatEndpoint endpoint{shared.socketBase, shared.origin,
                          [&shared] { return shared.currentAuthorization(); }};
    ChatSocketService::Options options;
    options.trustedRoots = trust->roots();
    return createChatSocketService(api, std::move(endpoint), std::move(options));
  });
  registry.registerLazy<PreferencesRepository>(
      "PreferencesRepository",
      [](ServiceRegistry& r) {
        return std::make_unique<PreferencesRepository>(r.get<LocalStore>());
      },
      Kind::notifying);
  registry.registerLazy<PlaceholderNotifier>(
      "PlaceholderNotifier",
      [](ServiceRegistry& r) {
        r.get<LocalStore>();  // created here so that the classroom's first build has it
        return std::make_unique<PlaceholderNotifier>();
      },
      Kind::notifying);
  registry.registerLazy<DiagnosticsUploader>("DiagnosticsUploader", [](ServiceRegistry& r) {
    return std::make_unique<DiagnosticsUploader>(r.get<ApiClient>());
  });
}

}  // namespace solvane::app
