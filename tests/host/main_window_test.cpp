#include "host/main_window.h"

#include "app/ui/platform_clients.h"
#include "host/plugin_setup.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/logging/logger.h"
#include "toolkit/router/router.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>

#include <QTest>
#include <optional>

#include <gtest/gtest.h>

namespace solvane::host {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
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
  QTest::qWait(50);
  EXPECT_TRUE(available.contains(window.frameGeometry()))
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
  QTest::qWait(FrameAutosave::kSaveDelayMs * 2);
  QWidget probe;
  FrameAutosave reader(probe, "MainWindow", settingsFile());
  ASSERT_TRUE(reader.restore());
  EXPECT_EQ(probe.size(), QSize(1500, 950));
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

}  // namespace
}  // namespace solvane::host
