#include "host/single_instance.h"

#include "host/main_window.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace solvane::host {

void PrintTo(SingleInstance::Role role, std::ostream* os) {
  switch (role) {
    case SingleInstance::Role::first: *os << "first"; break;
    case SingleInstance::Role::handedOver: *os << "handedOver"; break;
    case SingleInstance::Role::failed: *os << "failed"; break;
  }
}

namespace {

using namespace std::chrono_literals;

// The program's data folder for XDG_DATA_HOME=`home`.
QString dataFolderIn(const QString& home) { return QDir(home).filePath(QStringLiteral("Solvane")); }

class SingleInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& child : children_) {
      if (child->state() != QProcess::NotRunning) {
        child->kill();
        child->waitForFinished(10000);
      }
    }
  }

  // The program started with XDG_DATA_HOME=`home`; a child that must open its window gets the
  // offscreen platform and a lesson service address on this machine that nothing answers.
  QProcess& startProgram(const QString& home, const QStringList& arguments) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SOLVANE_LOCAL_API_BASE"),
                       QStringLiteral("http://127.0.0.1:9"));
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QStringLiteral(SOLVANE_PROGRAM), arguments);
    children_.push_back(std::move(child));
    return *children_.back();
  }

  static bool endsWithin(QProcess& child, std::chrono::milliseconds wait) {
    return QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; },
                           static_cast<int>(wait.count()));
  }

  QTemporaryDir dir;
  std::vector<std::unique_ptr<QProcess>> children_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsLocationToTheRunningCopyAndEndsWithZero) {
  struct Case {
    const char* name;
    QStringList arguments;
    QString handedOver;
  };
  const std::vector<Case> cases = {
      {"deep link",
       {QStringLiteral("/app/wechat?code=abc&state=x")},
       "/app/wechat?code=abc&state=x"},
      {"no location: only shown", {}, QString()},
      {"text beyond Latin", {QStringLiteral("/app/classroom?r=课堂")}, "/app/classroom?r=课堂"},
  };
  const QString home = dir.filePath(QStringLiteral("data"));
  SingleInstance running(dataFolderIn(home));
  ASSERT_EQ(running.claim({}), SingleInstance::Role::first) << running.error().toStdString();
  ASSERT_TRUE(running.listen()) << running.error().toStdString();
  QSignalSpy handed(&running, &SingleInstance::locationHandedOver);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handed.clear();
    QProcess& later = startProgram(home, c.arguments);
    ASSERT_TRUE(endsWithin(later, 30s)) << "the later start did not end";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed.size() == 1; }, 5000));
    EXPECT_EQ(handed.at(0).at(0).toString(), c.handedOver);
  }
}

TEST_F(SingleInstanceTest, ACopyThatDoesNotAnswerIsReportedNotPassedOver) {
  // The lock is held but nothing listens: the later start fails out loud after its wait.
  const QString folder = dataFolderIn(dir.filePath(QStringLiteral("data")));
  SingleInstance running(folder);
  ASSERT_EQ(running.claim({}), SingleInstance::Role::first);
  SingleInstance later(folder);
  EXPECT_EQ(later.claim(QStringLiteral("/app/x"), 300ms), SingleInstance::Role::failed);
  EXPECT_TRUE(later.error().contains(QStringLiteral("did not answer")))
      << later.error().toStdString();
}

TEST_F(SingleInstanceTest, AnotherDataFolderIsAnotherCopyAndACrashedCopysLockIsTakenOver) {
  SingleInstance first(dataFolderIn(dir.filePath(QStringLiteral("a"))));
  ASSERT_EQ(first.claim({}), SingleInstance::Role::first);
  ASSERT_TRUE(first.listen());

  // A start on another data folder is a copy of its own: it keeps running and takes hand-overs.
  const QString otherHome = dir.filePath(QStringLiteral("b"));
  QProcess& other = startProgram(otherHome, {});
  const QString otherLock = QDir(dataFolderIn(otherHome)).filePath("instance.lock");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(otherLock); }, 30000))
      << other.readAll().toStdString();
  SingleInstance toOther(dataFolderIn(otherHome));
  ASSERT_EQ(toOther.claim(QStringLiteral("/app/wechat?code=1"), 60s),
            SingleInstance::Role::handedOver)
      << toOther.error().toStdString() << other.readAll().toStdString();
  EXPECT_EQ(other.state(), QProcess::Running);

  // That copy crashes, leaving its lock file and its socket: the next start is the first again.
  other.kill();
  ASSERT_TRUE(endsWithin(other, 10s));
  ASSERT_TRUE(QFileInfo::exists(otherLock));
  SingleInstance next(dataFolderIn(otherHome));
  ASSERT_EQ(next.claim({}, 2s), SingleInstance::Role::first) << next.error().toStdString();
  EXPECT_TRUE(next.listen()) << next.error().toStdString();
}

TEST(SingleInstanceName, ComesFromTheDataFolderWhateverItsSpelling) {
  EXPECT_EQ(SingleInstance::serverName(QStringLiteral("/home/p/.local/share/Solvane")),
            SingleInstance::serverName(QStringLiteral("/home/p/.local/share/../share/Solvane/")));
  EXPECT_NE(SingleInstance::serverName(QStringLiteral("/home/p/.local/share/Solvane")),
            SingleInstance::serverName(QStringLiteral("/home/q/.local/share/Solvane")));
}

TEST(MainWindowLocation, AHandedOverLocationIsOpenedAndTheWindowShown) {
  QTemporaryDir dir;
  channels::ChannelMessenger messenger;
  channels::PluginRegistry plugins{messenger};
  MainWindow window(messenger, plugins, {}, dir.filePath(QStringLiteral("frames.ini")));
  window.showMinimized();
  QTest::qWait(50);
  window.showLocation(QStringLiteral("/app/classroom?r=handed"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  auto* router = window.findChild<router::Router*>();
  ASSERT_NE(router, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto top = router->navigator().topRoute();
        return top && top->key == QStringLiteral("handed");
      },
      10000))
      << (router->navigator().topRoute() ? router->navigator().topRoute()->toString().toStdString()
                                         : std::string("no route"));
}

}  // namespace
}  // namespace solvane::host
