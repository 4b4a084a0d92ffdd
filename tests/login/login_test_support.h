/*
 * Gives the login tests a complete page without the real desktop, keyring or clock.
 * LoginPageFixture builds the secret store, local store and registry on first use, then openPage
 * puts the page on a router and collects its result in pageResult. Tests act through widget names
 * and wait for an alert or that result. UnreadableSecretStore and HeldHttpServer stand in for a
 * failing keyring and a slow service. The page keeps references into the fixture, so the window
 * has to go before the objects it uses.
 */
#pragma once

#include "app/account/api_failure.h"
#include "app/account/auth_repository.h"
#include "app/config/app_config.h"
#include "app/login/huawei_login_service.h"
#include "app/login/login_page.h"
#include "app/login/login_view_model.h"
#include "app/ui/alert.h"
#include "tests/account/account_test_support.h"
#include "tests/ui/alert_probe.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/registry/service_registry.h"
#include "toolkit/router/router.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the global namespace
// where QString is declared. Failed comparisons then print readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace solvane::app::testing {

inline const QString kPhone = QString::fromLatin1(lesson::AccountDirectory::kSeededPhone);
inline const QString kPassword = QString::fromLatin1(lesson::AccountDirectory::kSeededPassword);

// A secret store that refuses every read, as a locked or absent keyring does; writes and
// removals succeed.
class UnreadableSecretStore final : public SecretStore {
 public:
  QCoro::Task<Result<std::optional<QString>>> read(QString /*key*/) override {
    // An error is not the same as an empty value: it says that the key could not be looked up, not
    // that nothing is stored.
    co_return Result<std::optional<QString>>::error(makeError("KeychainError", "locked"));
  }
  QCoro::Task<VoidResult> write(QString /*key*/, QString /*value*/) override {
    co_return VoidResult::ok();
  }
  QCoro::Task<VoidResult> remove(QString /*key*/) override { co_return VoidResult::ok(); }
};

// A loopback HTTP server that takes requests and answers only when told to.
class HeldHttpServer final : public QObject {
 public:
  HeldHttpServer() {
    // Port 0 lets the system pick a free port, so tests can run side by side; base() reads the
    // chosen one back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // Several connections may be waiting when the signal comes, so the queue is emptied each
      // time.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The request is read and thrown away; its content plays no part in the answer.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        held_.push_back(socket);
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  // Counts accepted connections that have not been answered, not parsed requests.
  std::size_t held() const { return held_.size(); }
  // Sends one and the same answer to the connections held so far. Content-Length is the body's
  // size in bytes, and the list is emptied, so a later call reaches only connections made since.
  void answerAll(int status, const QByteArray& body) {
    const QByteArray text = "HTTP/1.1 " + QByteArray::number(status) +
                            " Held\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                            body;
    for (QTcpSocket* socket : held_) {
      socket->write(text);
      // Closes after the pending bytes are written, as the Connection header announces.
      socket->disconnectFromHost();
    }
    held_.clear();
  }

 private:
  QTcpServer server_;
  // The server owns its sockets, so these are weak pointers that turn null when a socket is
  // deleted.
  std::vector<QPointer<QTcpSocket>> held_;
};

// The login page on a router of a shown window (a modal route, as in the app), with the account
// store against the local lesson service (or against another server a test points it to), a
// registry holding what the page reads, and a clock the test moves.
class LoginPageFixture : public ServiceFixture {
 protected:
  void SetUp() override { ServiceFixture::SetUp(); }
  void TearDown() override {
    // The page goes first, while the clock, messenger and registry it reads still exist; the
    // events drained next let deferred deletions and finished coroutines run out.
    window_.reset();
    solvane::testing::drainEvents();
  }

  // A derived fixture overrides this to use another store, such as the unreadable one.
  // memorySecrets then stays null unless the override sets it.
  virtual std::unique_ptr<SecretStore> makeSecrets() {
    auto secrets = std::make_unique<InMemorySecretStore>();
    memorySecrets = secrets.get();
    return secrets;
  }

  LocalStore& store() {
    // Created on first use and not in the constructor, where a derived makeSecrets would not be
    // called yet.
    if (!store_) store_ = std::make_unique<LocalStore>(makeSecrets(), dir.path() + "/prefs.json");
    return *store_;
  }

  AuthRepository& auth() { return registry().get<AuthRepository>(); }

  ServiceRegistry& registry() {
    if (!registry_) {
      registry_ = std::make_unique<ServiceRegistry>();
      registry_->registerLazy<HuaweiLoginService>("HuaweiLoginService", [this](ServiceRegistry&) {
        return std::make_unique<HuaweiLoginService>(messenger);
      });
      registry_->registerLazy<AuthRepository>(
          "AuthRepository",
          [this](ServiceRegistry&) {
            // The client is dereferenced when the factory runs, so a test that replaces api must
            // do so before anything asks for the repository.
            return std::make_unique<AuthRepository>(*api, endpoint, store());
          },
          ServiceRegistry::Kind::notifying);
    }
    return *registry_;
  }

  // Saves a user as a finished login would.
  void saveUser(std::int64_t id, const QString& name, const QString& token) {
    AuthUser user;
    user.id = id;
    user.name = name;
    user.phone = QStringLiteral("13800000009");
    user.token = token;
    // Waits for the save to finish, so a page opened next finds the user; the outcome is dropped.
    static_cast<void>(await(store().upsertSavedUser(user)));
  }

  // Opens a window whose router starts on a plain page and pushes the login page over it.
  void openPage(bool strictCompliance = false) {
    // A second call replaces the window together with its router and page, while the stores and
    // registry carry over.
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 700);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    router::RouterConfig config;
    config.initialLocation = QStringLiteral("/home");
    for (const QString name : {"home", "terms", "privacy"}) {
      // The name is captured by value, because the builders run after the loop variable is gone.
      config.routes.push_back({"/" + name, name, [name](const router::RouteState&) {
                                 router::PageDefinition definition;
                                 definition.key = name;
                                 definition.transition = router::PageTransition::none;
                                 definition.build = [name] {
                                   auto* label = new QLabel(name);
                                   label->setObjectName(name);
                                   return label;
                                 };
                                 return definition;
                               }});
    }
    config.routes.push_back({QStringLiteral("/login"), QStringLiteral("login"),
                             [this, strictCompliance](const router::RouteState&) {
                               router::PageDefinition definition;
                               definition.key = QStringLiteral("login");
                               definition.transition = router::PageTransition::none;
                               // As the app's route: Escape and a click beside it close it.
                               definition.barrier = router::PageBarrier::modal;
                               definition.barrierDismissible = true;
                               definition.build = [this, strictCompliance] {
                                 LoginPageOptions options;
                                 // Reads the fixture's clock at each call, so a test moves time
                                 // for a page that is already open.
                                 options.clock = [this] { return now; };
                                 options.strictCompliance = strictCompliance;
                                 options.openUrl = openUrl;
                                 return new LoginPage(registry(), options);
                               };
                               return definition;
                             }});
    router_ = new router::Router(config, window_.get());
    // Without transitions a pushed or popped page is in place at once.
    router_->navigator().setTransitionsEnabled(false);
    layout->addWidget(router_);
    router_->start();
    window_->show();
    // A failed ASSERT returns from openPage alone; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // Each page gets its own slot, shared with the coroutine that fills it, so a result arriving
    // late from an earlier page cannot land in the new one.
    pageResult = std::make_shared<std::optional<router::RouteResult>>();
    solvane::crash::spawn(collect(router_->push(QStringLiteral("/login")), pageResult), "test");
    // The spawned coroutine has already made the push when control returns here. The cast gives
    // null if some other page is on top, which the check below reports.
    page = qobject_cast<LoginPage*>(router_->navigator().topPage());
    ASSERT_NE(page, nullptr);
    solvane::testing::drainEvents();
  }

  // Static and with parameters by value, so the coroutine frame owns what it needs across the
  // suspension.
  static QCoro::Task<> collect(QCoro::Task<router::RouteResult> task,
                               std::shared_ptr<std::optional<router::RouteResult>> out) {
    out->emplace(co_await std::move(task));
  }

  template <class W>
  W* find(const char* name) const {
    W* widget = window_->findChild<W*>(QString::fromLatin1(name));
    // Records a missing widget by name but still returns null, so callers may not rely on the
    // result.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QLineEdit* field(const char* name) const { return find<QLineEdit>(name); }
  QPushButton* button(const char* name) const { return find<QPushButton>(name); }
  // Sends key presses and does not set the text, so length limits and input handling apply as they
  // do for a user.
  void type(const char* name, const QString& text) {
    field(name)->clear();
    QTest::keyClicks(field(name), text);
  }
  void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

  AlertView* alert() const { return topAlert(router_); }
  bool waitForAlert() const { return waitForTopAlert(router_); }
  QString alertText(const char* part) const { return topAlertText(router_, part); }
  void answerAlert(bool confirm) const { answerTopAlert(router_, confirm); }

  bool waitForClose() {
    return solvane::testing::waitUntil([this] { return pageResult->has_value(); });
  }
  // Three things must hold: the route has finished, it returned a value, and that value is true. A
  // page dismissed without a value gives false.
  bool pageClosedWithTrue() const {
    return pageResult->has_value() && pageResult->value() && pageResult->value()->toBool();
  }
  std::size_t loginRequests() const {
    return requestsTo(QStringLiteral("/api/auth/login/")).size();
  }

  QTemporaryDir dir;
  ChatEndpoint endpoint;
  channels::ChannelMessenger messenger;
  // A view into the store owned through store_; null until store() has run.
  InMemorySecretStore* memorySecrets = nullptr;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  // The desktop's opener as a program that has no handler for anything (it ends with a failure,
  // as the real one does without a browser).
  UrlOpener openUrl = desktopUrlOpener({QStringLiteral("false"), std::chrono::seconds(10)});
  std::unique_ptr<QWidget> window_;
  router::Router* router_ = nullptr;
  QPointer<LoginPage> page;
  std::shared_ptr<std::optional<router::RouteResult>> pageResult;

 private:
  // Declared before the registry and so destroyed after it, because the repository in the registry
  // refers to this store.
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<ServiceRegistry> registry_;
};

}  // namespace solvane::app::testing
