#include "host/single_instance.h"

#include "host/main_window.h"
#include "tests/support/wait.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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
  QProcess& startProgram(const QString& home, const QStringList& arguments,
                         std::function<void()> inChild = nullptr) {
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
    if (inChild) child->setChildProcessModifier(inChild);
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

// A later start's end of a hand-over over a plain socket, so that this thread serves it at the
// same time: what it sends, what comes back and whether the running copy closed it.
class RawHandOver final {
 public:
  explicit RawHandOver(const QString& name) {
    QObject::connect(&socket, &QLocalSocket::readyRead, &socket,
                     [this] { received += socket.readAll(); });
    socket.connectToServer(name);
  }
  void send(const QString& location) { socket.write(location.toUtf8().toBase64() + '\n'); }
  bool answered() const { return received.startsWith("ok\n"); }
  bool closed() const { return socket.state() == QLocalSocket::UnconnectedState; }

  QLocalSocket socket;
  QByteArray received;
};

// The descriptors this process holds now.
int openDescriptors() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                              .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                              .size());
}

class SingleInstanceServing : public ::testing::Test {
 protected:
  // A running copy of this process on a fresh data folder, listening.
  SingleInstance& startRunning(SingleInstance::Options options = {}) {
    running_ = std::make_unique<SingleInstance>(folder(), std::move(options));
    EXPECT_EQ(running_->claim({}), SingleInstance::Role::first) << running_->error().toStdString();
    EXPECT_TRUE(running_->listen()) << running_->error().toStdString();
    handed_ = std::make_unique<QSignalSpy>(running_.get(), &SingleInstance::locationHandedOver);
    return *running_;
  }
  QString folder() const { return dataFolderIn(dir_.filePath(QStringLiteral("data"))); }

  // A whole hand-over of `location` over a plain socket, answered within the bound.
  bool handsOver(const QString& location) {
    RawHandOver later(running_->serverName());
    later.send(location);
    if (!QTest::qWaitFor([&] { return later.answered(); }, 5000)) return false;
    return QTest::qWaitFor([&] { return !handed_->isEmpty(); }, 5000) &&
           handed_->takeLast().at(0).toString() == location;
  }

  QTemporaryDir dir_;
  std::unique_ptr<SingleInstance> running_;
  std::unique_ptr<QSignalSpy> handed_;
};

TEST_F(SingleInstanceServing, WithoutARuntimeFolderTheSocketLiesInAFolderOnlyThisUserEnters) {
  SingleInstance::Options options;
  options.runtimeFolder = QString();
  const SingleInstance& running = startRunning(options);
  const QFileInfo socket(running.serverName());
  EXPECT_EQ(socket.absolutePath(), QDir(folder()).filePath(QStringLiteral("run")));
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(socket.absolutePath()).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_TRUE(handsOver(QStringLiteral("/app/wechat?code=abc")));
}

// The socket's folder is this user's alone, or the socket is not opened there.
TEST(SingleInstanceFolder, TheSocketsFolderMustBeThisUsersAlone) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder)> prepare;
    bool listens;
    const char* error;
  };
  const uid_t someoneElse = ::geteuid() + 4242;
  const std::vector<Case> cases = {
      {"missing: made closed", [](const QString&) {}, true, ""},
      {"open to others: closed",
       [](const QString& folder) {
         QDir().mkpath(folder);
         ::chmod(QFile::encodeName(folder).constData(), 0777);
       },
       true, ""},
      {"a link to another folder",
       [](const QString& folder) {
         QDir().mkpath(folder + QStringLiteral(".elsewhere"));
         QDir().mkpath(QFileInfo(folder).absolutePath());
         QFile::link(folder + QStringLiteral(".elsewhere"), folder);
       },
       false, "is not a folder"},
      {"another user's",
       [someoneElse](const QString& folder) {
         QDir().mkpath(folder);
         // Only the superuser can give a folder away; anyone else cannot make this case.
         if (::chown(QFile::encodeName(folder).constData(), someoneElse, someoneElse) != 0) {
           QDir(folder).removeRecursively();
         }
       },
       false, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString data = dataFolderIn(dir.path());
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    c.prepare(runtime);
    if (std::string(c.name) == "another user's" && !QFileInfo::exists(runtime)) continue;
    SingleInstance::Options options;
    options.runtimeFolder = runtime;
    SingleInstance running(data, options);
    ASSERT_EQ(running.claim({}), SingleInstance::Role::first);
    EXPECT_EQ(running.listen(), c.listens) << running.error().toStdString();
    EXPECT_TRUE(running.error().contains(QString::fromUtf8(c.error)))
        << running.error().toStdString();
    if (!c.listens) continue;
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(runtime).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

TEST_F(SingleInstanceServing, NothingCrossesToOrFromACopyOfAnotherUser) {
  SingleInstance::Options someoneElse;
  someoneElse.peerUser = ::geteuid() + 4242;
  {
    // A later start whose running copy seems to be another user's hands nothing over and does
    // not end as if it had.
    startRunning();
    SingleInstance later(folder(), someoneElse);
    EXPECT_EQ(later.claim(QStringLiteral("/app/wechat?code=secret"), 2s),
              SingleInstance::Role::failed);
    EXPECT_TRUE(later.error().contains(QStringLiteral("another user")))
        << later.error().toStdString();
    solvane::testing::drainEvents();
    EXPECT_TRUE(handed_->isEmpty());
  }
  {
    // A running copy takes nothing from a start of another user.
    handed_.reset();
    running_.reset();
    startRunning(someoneElse);
    RawHandOver later(running_->serverName());
    later.send(QStringLiteral("/app/wechat?code=forged"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.closed(); }, 5000));
    EXPECT_FALSE(later.answered());
    solvane::testing::drainEvents();
    EXPECT_TRUE(handed_->isEmpty());
  }
}

TEST_F(SingleInstanceServing, ManyConnectionsAtOnceHoldFewDescriptorsAndLaterStartsGetThrough) {
  startRunning();
  const int before = openDescriptors();
  constexpr int kIdle = 60;
  std::vector<std::unique_ptr<RawHandOver>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawHandOver>(running_->serverName()));
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto& c) {
          return c->socket.state() == QLocalSocket::ConnectedState;
        });
      },
      5000));
  solvane::testing::drainEvents();
  // Each idle start holds one descriptor here; the running copy only those it serves and
  // those waiting in its queue.
  const int held = openDescriptors() - before - kIdle;
  EXPECT_LE(held, 2 * SingleInstance::kMaxConnections + 2);
  idle.clear();
  EXPECT_TRUE(handsOver(QStringLiteral("/app/after-many")));
}

TEST_F(SingleInstanceServing, ASocketThatClosedItselfIsOpenedAgain) {
  startRunning();
  // The server closes itself when accepting fails (the process out of descriptors).
  auto* server = running_->findChild<QLocalServer*>();
  ASSERT_NE(server, nullptr);
  server->close();
  ASSERT_FALSE(running_->isListening());
  ASSERT_TRUE(QTest::qWaitFor([&] { return running_->isListening(); },
                              static_cast<int>(3 * SingleInstance::kListenCheck.count())));
  EXPECT_TRUE(handsOver(QStringLiteral("/app/after-reopen")));
}

TEST_F(SingleInstanceServing, WhatFollowsAnAnswerOrALongLineIsNotHeld) {
  struct Case {
    const char* name;
    bool withLine;
  };
  startRunning();
  for (const Case c :
       {Case{"a flood after the hand-over line", true}, Case{"a line that never ends", false}}) {
    SCOPED_TRACE(c.name);
    handed_->clear();
    RawHandOver later(running_->serverName());
    if (c.withLine) later.send(QStringLiteral("/app/flood"));
    const QByteArray flood(1024 * 1024, 'A');
    for (int i = 0; i < 64; ++i) later.socket.write(flood);
    QElapsedTimer elapsed;
    elapsed.start();
    // Ended well before a silent connection would be let go (5 s).
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.closed(); }, 2500))
        << "still open after " << elapsed.elapsed() << " ms";
    solvane::testing::drainEvents();
    EXPECT_EQ(handed_->size(), c.withLine ? 1 : 0);
  }
  EXPECT_TRUE(handsOver(QStringLiteral("/app/after-flood")));
}

TEST_F(SingleInstanceTest, AFullDiskLeavesTheGuardToTheSocketAlone) {
  // Both starts find a disk on which nothing can be written (a file-size limit of 0 fails every
  // write as a full disk does): the first opens all the same, the later one hands over to it.
  const QString home = dir.filePath(QStringLiteral("full"));
  QDir().mkpath(dataFolderIn(home));
  auto fullDisk = [] {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
  };
  QProcess& first = startProgram(home, {}, fullDisk);
  const QString socket = SingleInstance::serverName(dataFolderIn(home));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000))
      << first.readAll().toStdString();
  EXPECT_FALSE(QFileInfo::exists(QDir(dataFolderIn(home)).filePath("instance.lock")));
  QProcess& later = startProgram(home, {QStringLiteral("/app/wechat?code=full")}, fullDisk);
  ASSERT_TRUE(endsWithin(later, 30s)) << "the later start did not end";
  EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
  // A start that can write the lock still finds the copy that runs without it.
  SingleInstance third(dataFolderIn(home));
  EXPECT_EQ(third.claim(QStringLiteral("/app/x"), 10s), SingleInstance::Role::handedOver)
      << third.error().toStdString();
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
