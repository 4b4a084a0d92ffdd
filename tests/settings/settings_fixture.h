#pragma once

#include "app/account/account_service.h"
#include "app/account/auth_repository.h"
#include "app/account/diagnostics_uploader.h"
#include "app/account/local_store.h"
#include "app/account/preferences_repository.h"
#include "app/account/secret_store.h"
#include "app/route_table.h"
#include "app/ui/alert.h"
#include "app/ui/app_router.h"
#include "app/ui/platform_clients.h"
#include "app/ui/settings_dialog.h"
#include "app/whiteboard/whiteboard_store.h"
#include "tests/account/account_test_support.h"
#include "tests/support/wait.h"
#include "tests/ui/alert_probe.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/registry/service_registry.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <deque>
#include <memory>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace solvane::app::testing {

inline const QString kSeededPhone = QString::fromLatin1(lesson::AccountDirectory::kSeededPhone);
inline const QString kSeededPassword =
    QString::fromLatin1(lesson::AccountDirectory::kSeededPassword);
inline constexpr std::int64_t kSeededId = lesson::AccountDirectory::kSeededId;

// The app's router with its real settings pages over a plain classroom, on the services of a
// run against the local lesson service: the account store in a temporary file with an in-memory
// keyring, and a host end of "app_update" that records each call and answers from a queue (or
// holds the answers for the test).
class SettingsFixture : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_TRUE(outbox.isValid());
    reporter.init([this](crash::CrashOptions& options) { options.outboxDirectory = outbox.path(); },
                  [] {});
    store = std::make_unique<LocalStore>(std::make_unique<InMemorySecretStore>(),
                                         dir.path() + "/prefs.json");
    registry.registerLazy<AuthRepository>(
        "AuthRepository",
        [this](ServiceRegistry&) {
          return std::make_unique<AuthRepository>(*api, endpoint, *store, &reporter);
        },
        ServiceRegistry::Kind::notifying);
    registry.registerLazy<PreferencesRepository>(
        "PreferencesRepository",
        [this](ServiceRegistry&) { return std::make_unique<PreferencesRepository>(*store); },
        ServiceRegistry::Kind::notifying);
    registry.registerLazy<AccountService>("AccountService", [this](ServiceRegistry&) {
      return std::make_unique<AccountService>(accountApi ? *accountApi : *api);
    });
    registry.registerLazy<DiagnosticsUploader>("DiagnosticsUploader", [this](ServiceRegistry&) {
      return std::make_unique<DiagnosticsUploader>(*api);
    });
    registry.registerLazy<whiteboard::WhiteboardStore>("WhiteboardStore", [this](ServiceRegistry&) {
      whiteboard::WhiteboardStore::Options options;
      options.baseDirectory = boardsDir.path();
      options.encode = boardEncoder;
      return std::make_unique<whiteboard::WhiteboardStore>(std::move(options));
    });
  }

  void TearDown() override {
    window.reset();
    solvane::testing::drainEvents();
  }

  AuthRepository& auth() { return registry.get<AuthRepository>(); }
  PreferencesRepository& preferences() { return registry.get<PreferencesRepository>(); }

  void signIn() {
    const VoidResult done =
        await(auth().login(LoginCredentials::password(kSeededPhone, kSeededPassword)));
    ASSERT_TRUE(done.isOk()) << done.toString();
  }

  void storePreferences(const Preferences& value, std::int64_t userId = kSeededId) {
    ASSERT_TRUE(await(preferences().save(value, userId)).isOk());
  }
  std::optional<Preferences> storedPreferences(std::int64_t userId = kSeededId) {
    auto read = await(store->readPreferences(userId));
    return read.isOk() ? read.value() : std::nullopt;
  }

  // Answers "app_update" calls: each with the next queued reply (success(null) when none), or
  // holds them while `holdUpdateAnswers` is set.
  void installUpdateHost() {
    updateHost.setMethodCallHandler(
        [this](const channels::MethodCall& call, channels::MethodResult result) {
          updateCalls.push_back(call);
          if (holdUpdateAnswers) {
            heldUpdateAnswers.push_back(result);
            return;
          }
          channels::MethodReply reply;
          if (!updateReplies.empty()) {
            reply = updateReplies.front();
            updateReplies.pop_front();
          }
          result.reply(reply);
        });
  }

  // The pages of this build, with a plain page for the classroom.
  virtual AppPages pages() {
    AppPages built = standardPages();
    built.classroom = [](const PageContext&) {
      auto* page = new QLabel(QStringLiteral("classroom"));
      page->setObjectName(QStringLiteral("classroomStandIn"));
      return page;
    };
    return built;
  }

  // Shows the window on the classroom and opens the settings over it.
  void openSettings() {
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    router = new router::Router(AppRouter::config(registry, platform, pages()), window.get());
    router->navigator().setTransitionsEnabled(false);
    layout->addWidget(router);
    router->start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    router->push(QStringLiteral("/settings"));
    dialog = qobject_cast<SettingsDialog*>(router->navigator().topPage());
    ASSERT_NE(dialog, nullptr);
    dialog->navigator().setTransitionsEnabled(false);
    solvane::testing::drainEvents();
  }

  QWidget* settingsTop() const { return dialog ? dialog->navigator().topPage() : nullptr; }
  QString topRouteName() const {
    auto route = router->navigator().topRoute();
    return route && route->name ? *route->name : QStringLiteral("null");
  }

  template <class W>
  W* find(const char* name) const {
    W* widget = window ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }

  AlertView* alert() const { return topAlert(router); }
  bool waitForAlert() const { return waitForTopAlert(router); }
  QString alertText(const char* part) const { return topAlertText(router, part); }
  void answerAlert(bool confirm) const { answerTopAlert(router, confirm); }

  QTemporaryDir dir;
  QTemporaryDir outbox;
  // The board store's files (its saves are waited for at logout), and how it encodes a save
  // (the usual way when empty); set before the store is first read.
  QTemporaryDir boardsDir;
  whiteboard::files::SnapshotEncoder boardEncoder;
  crash::CrashReporter reporter;
  channels::ChannelMessenger messenger;
  channels::MethodChannel updateHost{messenger, "app_update", channels::ChannelSide::host};
  std::vector<channels::MethodCall> updateCalls;
  std::deque<channels::MethodReply> updateReplies;
  bool holdUpdateAnswers = false;
  std::vector<channels::MethodResult> heldUpdateAnswers;
  PlatformClients platform{messenger, reporter};
  ChatEndpoint endpoint;
  std::unique_ptr<LocalStore> store;
  // Where the account service sends its requests (the lesson service unless a test says).
  ApiClient* accountApi = nullptr;
  ServiceRegistry registry;
  std::unique_ptr<QWidget> window;
  router::Router* router = nullptr;
  QPointer<SettingsDialog> dialog;
};

}  // namespace solvane::app::testing
