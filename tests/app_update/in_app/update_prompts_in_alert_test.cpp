/*
 * Drives update checks through a real main window against local HTTP servers and checks what the
 * pupil sees and which page gets opened. The fixture starts the lesson service and opens the
 * window at the settings panel; a test then hands the app a feed address, presses the check row
 * and waits for the alert widget to appear. Clicking the alert's buttons sends the answer back,
 * and a fake opener on PATH records the pages asked for. Two tests call the alert presenter
 * directly over the same messenger, and the last one runs with no window, where message boxes take
 * over.
 */
#include "app/app_entry.h"
#include "app/ui/alert.h"
#include "app/ui/platform_clients.h"
#include "host/main_window.h"
#include "host/plugin_setup.h"
#include "packages/app_update/client/app_update_service.h"
#include "solvane/version.h"
#include "tests/account/canned_http_server.h"
#include "tests/support/wait.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/channels/plugin_registry.h"
#include "tools/lesson_service/lesson_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace solvane::host {
namespace {

using app::AlertView;
using app::HostAlert;
using app::HostAlertAnswer;
using app::testing::CannedHttpServer;
using ::solvane::testing::await;
using ::solvane::testing::drainEvents;
using ::solvane::testing::waitUntil;

// Stands in for the desktop's opener program while it lives: an `xdg-open` of its own, first on
// the path, notes the pages it is asked to open and answers as a desktop with (or without) a
// browser does.
class BrowserStandIn final {
 public:
  // The old PATH is saved before it is changed, because the script folder is put in front of it
  // and the destructor has to put the old value back. The status starts at 0, so a test that says
  // nothing gets a desktop whose browser works.
  BrowserStandIn() : path_(qgetenv("PATH")) {
    qputenv("PATH", QFile::encodeName(folder_.path()) + ':' + path_);
    answerWith(0);
  }
  ~BrowserStandIn() { qputenv("PATH", path_); }

  // The opener's exit status: 0 opened, 3 as xdg-open ends when no handler takes the address.
  void answerWith(int status) {
    // Truncating replaces only the script. The notes live in a separate file, so changing the
    // status in the middle of a test keeps the pages already recorded.
    QFile script(folder_.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The script appends its first argument as one line and then exits with the status. The note
    // is written before the exit, so a page is recorded even when the opener reports failure.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                 QFile::encodeName(folder_.filePath(QStringLiteral("opened"))) + "'\nexit " +
                 QByteArray::number(status) + "\n");
    // The file is closed before anyone can run it: this writes out buffered text, and Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    // A newly created file has no execute permission, and a PATH lookup would pass over it and go
    // on to the desktop's real opener.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // Reads the notes afresh on each call, so it can be polled while the opener runs as a separate
  // process. A missing file means nothing was opened and gives an empty list.
  std::vector<QUrl> opened() const {
    QFile noted(folder_.filePath(QStringLiteral("opened")));
    std::vector<QUrl> pages;
    if (!noted.open(QIODevice::ReadOnly)) return pages;
    // Each note ends in a newline, so the split leaves an empty last piece: "a\n" gives "a" and
    // "". Skipping empty pieces keeps that from counting as a page.
    for (const QByteArray& line : noted.readAll().split('\n')) {
      if (!line.isEmpty()) pages.emplace_back(QString::fromUtf8(line));
    }
    return pages;
  }

 private:
  QTemporaryDir folder_;
  QByteArray path_;
};

QString running() { return QString::fromUtf8(build::kVersion); }

// An update feed holding one release for this system.
QByteArray feedOf(const QByteArray& build, const QByteArray& shown) {
  // The two arguments fill separate elements: `build` goes into the version element and `shown`
  // into the short version text. The item carries no enclosure, only a link.
  return CannedHttpServer::answer(
      200, "application/rss+xml",
      "<?xml version=\"1.0\"?><rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
      "<title>Solvane</title><link>https://d.example.cn/</link><sparkle:version>" +
          build + "</sparkle:version><sparkle:shortVersionString>" + shown +
          "</sparkle:shortVersionString></item></channel></rss>");
}

// The program's window with the app and the native plug-ins, as main makes them, open at the
// settings panel, and the local lesson service, whose feed a test may make offer a release newer
// than this build.
class UpdatePromptsInAlert : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty console callback keeps the service's messages out of the test output.
    service.setConsole([](const QString&) {});
    lesson::ListenOptions options;
    // Port 0 leaves the choice of a free port to the system, so parallel runs do not collide.
    // Tests therefore ask baseAddress() for the address.
    options.port = 0;
    ASSERT_TRUE(service.listen(options));
    // The settings panel alone, where the pupil asks for a check.
    window = std::make_unique<MainWindow>(messenger, plugins,
                                          app::AppLaunchOptions{QStringLiteral("/settings")},
                                          frames.filePath(QStringLiteral("frames.ini")));
    window->show();
    // Mouse clicks are sent to widgets of this window, so it has to be on screen before a test
    // goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // The window goes before the events are drained, so that whatever its destruction posts is
    // handled while the messenger, plug-ins and service still exist.
    window.reset();
    drainEvents(5);
  }

  void offerNewerRelease() { service.state().offersNewerRelease = true; }

  // The app's one "init" names `feed`; then the settings page's "检查更新" row is pressed.
  void checkInteractively(const QString& feed) {
    app_update::client::AppUpdateConfig config;
    config.macFeedUrl = feed;
    ASSERT_TRUE(await(window->app()->platform().appUpdate().init(config)).isOk());
    QAbstractButton* row = nullptr;
    // The row is looked up again on each poll, since the settings page may not have been built
    // when init completes. Being found is not enough: it must also be visible to take the click.
    ASSERT_TRUE(waitUntil([&] {
      row = window->findChild<QAbstractButton*>(QStringLiteral("checkForUpdateRow"));
      return row != nullptr && row->isVisible();
    }));
    QTest::mouseClick(row, Qt::LeftButton);
  }

  // Searches the window on each call instead of keeping a pointer, because the view goes away once
  // answered. Null means no alert is showing; it needs a live window, so it must not be called
  // after window.reset().
  AlertView* alert() const { return window->findChild<AlertView*>(QStringLiteral("alertView")); }
  // Needs an open alert, as the result of alert() is used unchecked. A label that is not found
  // reads as an empty string.
  QString labelText(const char* name) const {
    auto* label = alert()->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
  }
  // A message box is a window of its own and not a child of the main window, so it is looked for
  // among the application's top-level widgets.
  bool aMessageBoxIsOpen() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) return true;
    }
    return false;
  }

  // Holds the window's frames.ini, so that no run reads the file another one left.
  QTemporaryDir frames;
  lesson::LessonService service;
  channels::ChannelMessenger messenger;
  channels::PluginRegistry plugins{messenger};
  // Constructed with the fixture, before SetUp() makes the window, so the changed PATH is in force
  // for the window's whole life. As the members are destroyed in reverse order, it also outlasts
  // the window.
  BrowserStandIn browser;
  std::unique_ptr<MainWindow> window;
};

TEST_F(UpdatePromptsInAlert, TheServicesNewerReleaseIsOfferedAndItsPageOpened) {
  offerNewerRelease();
  checkInteractively(service.baseAddress() + "/appcast.xml");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(labelText("alertTitle"), QStringLiteral("检查更新"));
  // The offered version number is left unchecked; only the texts around it are fixed. The ending
  // must name the running build and ask about the download page.
  const QString message = labelText("alertMessage");
  EXPECT_TRUE(message.startsWith(QStringLiteral("发现新版本 v"))) << message.toStdString();
  EXPECT_TRUE(message.endsWith(QStringLiteral("\n当前版本 v%1，是否前往下载页面？").arg(running())))
      << message.toStdString();
  ASSERT_NE(alert()->cancelButton(), nullptr);
  EXPECT_EQ(alert()->cancelButton()->text(), QStringLiteral("稍后"));
  EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("前往下载"));
  EXPECT_FALSE(aMessageBoxIsOpen());

  QTest::mouseClick(alert()->findChild<QPushButton*>(QStringLiteral("alertConfirm")),
                    Qt::LeftButton);
  // Two things finish independently here: the opener process writes its note, and the alert
  // closes. Both are awaited before the page list is compared.
  ASSERT_TRUE(waitUntil([&] { return !browser.opened().empty() && alert() == nullptr; }));
  EXPECT_EQ(browser.opened(), (std::vector<QUrl>{QUrl(service.baseAddress() + "/download/")}));
  // Gives a late follow-up alert the chance to show up, without which the check for none would
  // pass too early.
  drainEvents(5);
  EXPECT_EQ(alert(), nullptr) << "the page opened: nothing more to say";
  EXPECT_FALSE(aMessageBoxIsOpen());
}

// A desktop with no browser: the opener finds no handler, and the pupil is told the page could
// not be opened rather than left with nothing.
TEST_F(UpdatePromptsInAlert, ADownloadPageNothingCanOpenIsSaidToBeUnopened) {
  // Set before the check starts, so the script already answers 3 when the confirm button runs it.
  browser.answerWith(3);
  offerNewerRelease();
  checkInteractively(service.baseAddress() + "/appcast.xml");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, std::chrono::seconds(20)));
  QTest::mouseClick(alert()->findChild<QPushButton*>(QStringLiteral("alertConfirm")),
                    Qt::LeftButton);
  // The offer may still be open just after the click, so a non-null alert alone proves nothing.
  // The beginning of the message tells the failure alert from the offer.
  ASSERT_TRUE(waitUntil([&] {
    return alert() != nullptr &&
           labelText("alertMessage").startsWith(QStringLiteral("检查更新失败\n"));
  }));
  EXPECT_EQ(browser.opened(), (std::vector<QUrl>{QUrl(service.baseAddress() + "/download/")}));
  EXPECT_EQ(labelText("alertMessage"), QStringLiteral("检查更新失败\n无法打开下载页面：") +
                                           service.baseAddress() + "/download/");
}

// Unless asked to offer a newer release, the local lesson service's feed announces this build's
// own: a new pupil is not met by an update prompt.
TEST_F(UpdatePromptsInAlert, TheServicesOwnFeedFindsThisBuildUpToDate) {
  // The feed is used as the service serves it, without offerNewerRelease(). The result is a note
  // with one button, hence no cancel button and no page opened.
  checkInteractively(service.baseAddress() + "/appcast.xml");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(labelText("alertTitle"), QStringLiteral("检查更新"));
  EXPECT_EQ(labelText("alertMessage"), QStringLiteral("当前已是最新版本\n当前版本 v") + running());
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  QTest::mouseClick(alert()->findChild<QPushButton*>(QStringLiteral("alertConfirm")),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return alert() == nullptr; }));
  EXPECT_TRUE(browser.opened().empty());
}

// The offer is declined with its cancel button. The events are drained after the alert has closed,
// so an opener started late would still be noticed.
TEST_F(UpdatePromptsInAlert, LaterClosesTheOfferAndOpensNothing) {
  offerNewerRelease();
  checkInteractively(service.baseAddress() + "/appcast.xml");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, std::chrono::seconds(20)));
  QTest::mouseClick(alert()->findChild<QPushButton*>(QStringLiteral("alertCancel")),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return alert() == nullptr; }));
  drainEvents(5);
  EXPECT_TRUE(browser.opened().empty());
  EXPECT_FALSE(aMessageBoxIsOpen());
}

// The prompts with a single action, each closed with it.
struct NoteRow {
  // Becomes the test's name suffix through the generator below, so it may hold only letters,
  // digits and underscores and must differ from row to row.
  const char* name;
  QByteArray feedAnswer;  // served by a canned server; when empty, `feed` is the address
  const char* feed;
  QString message;
  // False where the text after the fixed beginning is a cause that the row does not spell out.
  bool whole;  // the message is all of it, not its beginning
};

class UpdateNotes : public UpdatePromptsInAlert, public ::testing::WithParamInterface<NoteRow> {};

TEST_P(UpdateNotes, AreShownInTheAlertWithOneAction) {
  // Made for each row, even when the answer is empty; in that case the row's own address is used
  // and this server's address is not handed out.
  CannedHttpServer server(GetParam().feedAnswer);
  checkInteractively(GetParam().feedAnswer.isEmpty() ? QString::fromUtf8(GetParam().feed)
                                                     : server.base() + "/appcast.xml");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(labelText("alertTitle"), QStringLiteral("检查更新"));
  const QString message = labelText("alertMessage");
  if (GetParam().whole) {
    EXPECT_EQ(message, GetParam().message);
  } else {
    EXPECT_TRUE(message.startsWith(GetParam().message)) << message.toStdString();
  }
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("好"));
  EXPECT_FALSE(aMessageBoxIsOpen());
  QTest::mouseClick(alert()->findChild<QPushButton*>(QStringLiteral("alertConfirm")),
                    Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return alert() == nullptr; }));
  EXPECT_TRUE(browser.opened().empty());
}

// The rows cover an older release (0.0.1, while the message names the running version), an address
// that is refused and quoted back in the message, and a server that answers 404.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateNotes,
    ::testing::Values(
        NoteRow{"upToDate", feedOf("1", "0.0.1"), "",
                QStringLiteral("当前已是最新版本\n当前版本 v") + running(), true},
        NoteRow{
            "insecureFeed",
            {},
            "http://h.example.invalid/appcast.xml",
            QStringLiteral("检查更新失败\n更新地址不安全：http://h.example.invalid/appcast.xml"),
            true},
        NoteRow{"unreadableFeed", CannedHttpServer::answer(404, "text/plain", "gone"), "",
                QStringLiteral("检查更新失败\n无法获取更新信息："), false}),
    [](const auto& row) { return std::string(row.param.name); });

// An alert still open when its window goes must report `dismissed` exactly once, so that its
// caller is not left waiting. Afterwards the presenter returns false and does not call the
// callback, which the unchanged count of 1 shows.
TEST_F(UpdatePromptsInAlert, AnAlertAnswersOnceWhenTheWindowClosesUnderIt) {
  std::vector<HostAlertAnswer> answers;
  const app::HostAlertPresenter present = app::hostAlertPresenter(messenger);
  ASSERT_TRUE(present(HostAlert{QStringLiteral("检查更新"), QStringLiteral("x"),
                                QStringLiteral("前往下载"), QStringLiteral("稍后")},
                      [&](HostAlertAnswer answer) { answers.push_back(answer); }));
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
  EXPECT_TRUE(answers.empty());
  window.reset();
  ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
  drainEvents(5);
  EXPECT_EQ(answers, (std::vector<HostAlertAnswer>{HostAlertAnswer::dismissed}));
  EXPECT_FALSE(present(
      HostAlert{QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("好"), std::nullopt},
      [&](HostAlertAnswer answer) { answers.push_back(answer); }))
      << "no app is left to show it";
  drainEvents(5);
  EXPECT_EQ(answers.size(), 1u);
}

// Closing the window must not count as confirming the offer: no page is opened and no message box
// takes the alert's place.
TEST_F(UpdatePromptsInAlert, AnOfferOpenWhenTheWindowClosesOpensNothing) {
  offerNewerRelease();
  checkInteractively(service.baseAddress() + "/appcast.xml");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }, std::chrono::seconds(20)));
  window.reset();
  drainEvents(5);
  EXPECT_TRUE(browser.opened().empty());
  EXPECT_FALSE(aMessageBoxIsOpen());
}

// Runs one confirmed and one cancelled alert over the same presenter. Each round waits until its
// alert is gone, otherwise the next round could find and click the old one.
TEST_F(UpdatePromptsInAlert, EachAnswerReachesItsCaller) {
  const app::HostAlertPresenter present = app::hostAlertPresenter(messenger);
  for (const bool confirm : {true, false}) {
    std::vector<HostAlertAnswer> answers;
    ASSERT_TRUE(present(HostAlert{QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("是"),
                                  QStringLiteral("否")},
                        [&](HostAlertAnswer answer) { answers.push_back(answer); }));
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    QTest::mouseClick(alert()->findChild<QPushButton*>(confirm ? QStringLiteral("alertConfirm")
                                                               : QStringLiteral("alertCancel")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !answers.empty() && alert() == nullptr; }));
    drainEvents(5);
    EXPECT_EQ(answers, (std::vector<HostAlertAnswer>{confirm ? HostAlertAnswer::confirmed
                                                             : HostAlertAnswer::cancelled}));
  }
}

// Without an app to show the alert in, the plug-in's own message boxes speak.
TEST(UpdatePromptsWithoutTheApp, FallBackToMessageBoxes) {
  // No window is attached to this messenger, so a presenter made from it has nobody to show the
  // alert. The first round passes an empty presenter instead, and both must lead to the same box.
  channels::ChannelMessenger nobodysMessenger;
  for (const bool withPresenter : {false, true}) {
    auto prompts = appAlertUpdatePrompts(withPresenter ? app::hostAlertPresenter(nobodysMessenger)
                                                       : app::HostAlertPresenter());
    prompts->showCheckFailed(QStringLiteral("连接超时"));
    QMessageBox* box = nullptr;
    // The box has no parent to search from, so it is found by object name among the top-level
    // widgets. A widget of that name that is not a message box leaves `box` null.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("updatePrompt")) {
        box = qobject_cast<QMessageBox*>(widget);
      }
    }
    ASSERT_NE(box, nullptr) << withPresenter;
    EXPECT_EQ(box->text(), QStringLiteral("检查更新失败\n连接超时"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("检查更新"));
    // Draining after this lets the box really go, so the second round cannot pick up the first
    // one's.
    prompts.reset();  // takes its box with it
    drainEvents(5);
  }
}

}  // namespace
}  // namespace solvane::host
