#include "host/main_window.h"

#include "app/classroom/chat_socket_service.h"
#include "app/classroom/websocket_channel.h"
#include "app/ui/platform_clients.h"
#include "host/plugin_setup.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/logging/logger.h"
#include "toolkit/registry/service_registry.h"
#include "toolkit/router/router.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QTest>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace solvane::host {
namespace {

// A lesson service that opens the socket and then reads nothing more, so a closing handshake
// never hears its answer.
class SilentSocketService final {
 public:
  SilentSocketService() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { upgrade(*socket); });
      }
    });
  }

  bool listening() const { return server_.isListening(); }
  QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }

 private:
  static void upgrade(QTcpSocket& socket) {
    if (socket.property("open").toBool()) return;
    const QByteArray request = socket.property("request").toByteArray() + socket.readAll();
    socket.setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    QByteArray key;
    for (const QByteArray& line : request.split('\n')) {
      if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
    }
    if (key.isEmpty()) {  // the app's REST calls: nothing here
      socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket.disconnectFromHost();
      return;
    }
    const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                       QCryptographicHash::Sha1)
                                  .toBase64();
    socket.write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
        accept + "\r\n\r\n");
    socket.setProperty("open", true);
    socket.setReadBufferSize(1);  // reads no further from the network
  }

  QTcpServer server_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // How long App may take to build its first page, on a machine busy with other work.
  static constexpr int kAppStartBound = 30000;
  QTemporaryDir dir;
  QString settingsFile() const { return dir.filePath("frames.ini"); }
  channels::ChannelMessenger messenger;
  channels::PluginRegistry plugins{messenger};
};

TEST_F(MainWindowTest, OpensTitledAndNeverBelowTheMinimumSize) {
  MainWindow window(messenger, plugins, {}, settingsFile());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Solvane");
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(available.contains(window.frameGeometry())) << "the first frame opens on the screen";
  EXPECT_GE(window.width(), 1200);
  EXPECT_GE(window.height(), 800);
  window.resize(800, 600);
  EXPECT_EQ(window.size(), QSize(1200, 800));
  EXPECT_EQ(window.centralWidget()->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(MainWindowTest, FrameComesBackAtTheNextStart) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect stored(available.topLeft() + QPoint(40, 30), MainWindow::kMinimumSize);
  {
    MainWindow window(messenger, plugins, {}, settingsFile());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setGeometry(stored);
    window.close();  // saved on close
  }
  MainWindow again(messenger, plugins, {}, settingsFile());
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.geometry().size(), stored.size());
  EXPECT_EQ(again.geometry().topLeft(), stored.topLeft());
}

// Frames stored on another screen, or at another scale: each comes back inside this screen.
TEST_F(MainWindowTest, AStoredFrameThatNoLongerFitsComesBackInsideTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect stored[] = {
      QRect(available.bottomRight() + QPoint(3000, 2000), QSize(1300, 850)),
      QRect(available.topLeft() + QPoint(300, -200), available.size() * 1.5),
      QRect(available.topLeft() - QPoint(100, 100), available.size() + QSize(50, 50)),
  };
  for (const QRect& frame : stored) {
    {
      QWidget elsewhere;
      elsewhere.setGeometry(frame);
      FrameAutosave(elsewhere, MainWindow::kAutosaveName, settingsFile()).saveNow();
    }
    MainWindow window(messenger, plugins, {}, settingsFile());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect shown = window.frameGeometry();
    EXPECT_TRUE(available.contains(shown.topLeft())) << "the title bar can be reached";
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
  }
}

// On a laptop screen smaller than the window's minimum the window takes the whole usable area,
// frame and all, and cannot be made larger than that by its minimum (else the push-to-talk
// button at the bottom would be off the screen).
using SmallScreenChild = MainWindowTest;

TEST_F(SmallScreenChild, TheWholeWindowStaysOnTheScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available.size(), QSize(1366, 768)) << "not on the small screen";
  MainWindow window(messenger, plugins, {}, settingsFile());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The frame's size is known once the window is shown, and the window is fitted again then.
  EXPECT_TRUE(QTest::qWaitFor([&] { return available.contains(window.frameGeometry()); }, 5000))
      << window.frameGeometry().width() << "x" << window.frameGeometry().height();
  EXPECT_EQ(window.minimumWidth(), MainWindow::kMinimumSize.width());
  EXPECT_LT(window.minimumHeight(), MainWindow::kMinimumSize.height());
  window.resize(800, 600);
  EXPECT_EQ(window.size(), window.minimumSize());
  EXPECT_LE(window.frameGeometry().height(), available.height());
}

TEST_F(MainWindowTest, OnAScreenSmallerThanItsMinimumTheWindowStaysOnTheScreen) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                     QStringLiteral(SOLVANE_SMALL_SCREEN_PLATFORM));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SmallScreenChild.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(MainWindowTest, MovesAndResizesAreSavedWithoutClosing) {
  MainWindow window(messenger, plugins, {}, settingsFile());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.resize(1500, 950);
  QWidget probe;
  FrameAutosave reader(probe, "MainWindow", settingsFile());
  // Saved after the autosave's delay, while the window stays open.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return reader.restore() && probe.size() == QSize(1500, 950); }, 5000))
      << probe.width() << "x" << probe.height();
}

TEST_F(MainWindowTest, PluginsAreRegisteredInTheirFixedOrder) {
  MainWindow window(messenger, plugins, {}, settingsFile());
  EXPECT_EQ(plugins.keys(), pluginOrder());
  EXPECT_EQ(pluginOrder(), (std::vector<std::string>{"AppUpdatePlugin", "AudioKitPlugin",
                                                     "PermissionManagerPlugin"}));
}

TEST_F(MainWindowTest, ACallMadeWhileAppStartsIsAnsweredByItsPlugin) {
  // App's first channel calls may go out before the window has registered the plug-ins; the
  // messenger delivers them queued, so the plug-in answers them.
  std::optional<channels::MethodReply> reply;
  messenger.send(channels::ChannelSide::app, "com.Vondri.audio_kit",
                 channels::MethodCall{"getPlatformVersion", channels::ChannelValue()},
                 [&](const channels::MethodReply& r) { reply = r; });
  MainWindow window(messenger, plugins, {}, settingsFile());
  // App's first page is built on the event loop, ahead of the answer: that start is waited for
  // as an event of its own (a loaded machine takes longer), then the answer.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.findChild<QWidget*>(QStringLiteral("classroomPage")) != nullptr; },
      kAppStartBound));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 5000));
  ASSERT_TRUE(reply->isSuccess()) << *reply;
  ASSERT_NE(reply->value().string(), nullptr);
  EXPECT_EQ(reply->value().string()->substr(0, 6), "Linux ");
}

// App lives in its own library; both it and the host use the one shared toolkit, so what App
// set up at start is what the host sees (a second copy of the toolkit would leave these apart).
TEST_F(MainWindowTest, AppAndTheHostShareOneToolkit) {
  MainWindow window(messenger, plugins, {}, settingsFile());
  ASSERT_NE(window.app(), nullptr);
  EXPECT_EQ(crash::CrashReporter::active(), &window.app()->crashReporter());

  // App attached its bridge to the root logger at start: a host record reaches appLogger.
  std::vector<std::string> lines;
  logging::AppLogger& appLogger = logging::appLogger();
  appLogger.setEnabled(true);
  appLogger.setSink([&lines](std::string_view line) { lines.emplace_back(line); });
  logging::Logger::get("host.check").warning("seen by App");
  appLogger.setSink(nullptr);
  appLogger.setEnabled(logging::AppLogger::enabledByDefault());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("[host.check] seen by App"), std::string::npos) << lines.front();

  // App's objects are of the host's toolkit types (one meta-object per class), and App talks
  // over the host's messenger.
  EXPECT_NE(window.app()->rootView()->findChild<router::Router*>(), nullptr);
  EXPECT_EQ(&window.app()->messenger(), &messenger);
  EXPECT_EQ(&window.app()->platform().messenger(), &messenger);
}

TEST_F(MainWindowTest, QuittingWaitsForWorkInFlightWhileTheWindowIsWhole) {
  auto window =
      std::make_unique<MainWindow>(messenger, plugins, app::AppLaunchOptions{}, settingsFile());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();

  // Work still under way as the event loop ends; it finishes on the event loop.
  std::optional<WorkInFlight::Token> work{std::in_place};
  bool windowWholeAtTheEnd = false;
  QTimer::singleShot(0, [&] {
    windowWholeAtTheEnd = window && window->centralWidget() && window->windowHandle();
    work.reset();
  });
  window->closeApp();
  EXPECT_FALSE(work.has_value()) << "closing App waits for the work in flight";
  EXPECT_TRUE(windowWholeAtTheEnd);
  EXPECT_EQ(window->app(), nullptr);
  window.reset();
}

TEST_F(MainWindowTest, QuittingEndsALessonSocketWhoseServiceNeverAnswersItsClose) {
  // The lesson service's address is read once per process: the test runs in a child.
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("SOLVANE_QUIT_CHILD"), QStringLiteral("1"));
  environment.remove(QStringLiteral("SOLVANE_LOCAL_API_BASE"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=QuitChild.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

using QuitChild = MainWindowTest;

TEST_F(QuitChild, TheSocketClosesWithinQuittingsWait) {
  if (!qEnvironmentVariableIsSet("SOLVANE_QUIT_CHILD")) GTEST_SKIP() << "runs as a child only";
  SilentSocketService service;
  ASSERT_TRUE(service.listening());
  qputenv("SOLVANE_LOCAL_API_BASE", service.base());
  auto window =
      std::make_unique<MainWindow>(messenger, plugins, app::AppLaunchOptions{}, settingsFile());
  auto& sockets = window->app()->registry().get<app::ChatSocketService>();
  std::optional<Result<std::shared_ptr<app::WebSocketChannel>>> opened;
  // Parameters, not captures: the lambda itself is gone once the coroutine first waits.
  auto opening =
      [](app::ChatSocketService& socketService,
         std::optional<Result<std::shared_ptr<app::WebSocketChannel>>>& into) -> QCoro::Task<> {
    into.emplace(co_await socketService.openSocket(QStringLiteral("token"), std::nullopt));
  }(sockets, opened);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value(); }, 20000));
  ASSERT_TRUE(*opened) << opened->error()->toString();
  std::shared_ptr<app::WebSocketChannel> channel = opened->value();

  // Held as the lesson's connection holds one until its socket has ended.
  std::optional<WorkInFlight::Token> connection{std::in_place};
  bool ended = false;
  QObject::connect(channel.get(), &app::WebSocketChannel::ended, [&] {
    ended = true;
    connection.reset();
  });
  QObject::connect(channel.get(), &app::WebSocketChannel::failed, [&] {
    ended = true;
    connection.reset();
  });
  channel->startDelivery();
  QTimer::singleShot(0, [&] {
    channel->close(1000, QStringLiteral("leaving"));
    QCoreApplication::quit();
  });
  QCoreApplication::exec();

  window->closeApp();
  EXPECT_TRUE(ended) << "the close outlasted quitting's wait";
  channel.reset();
  window.reset();
}

}  // namespace
}  // namespace solvane::host
