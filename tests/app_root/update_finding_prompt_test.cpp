/*
 * Checks when the classroom page offers a newer release that the host end of the update channel
 * has reported. Each test opens a real page in a Navigator, joined to an AppUpdateService by
 * offerUpdateFindings, and then sends "onEvent" from the host side. The prompt must come once per
 * run and must wait while a lesson dialog is open or the pupil is talking. Confirming it must open
 * the download page, whose address the tests collect in `opened`.
 */
#include "app/update_finding_prompt.h"

#include "app/classroom/screen/classroom_page.h"
#include "app/classroom/screen/voice_button.h"
#include "app/classroom/screen/voice_input_bar.h"
#include "app/ui/alert.h"
#include "packages/app_update/client/app_update_service.h"
#include "tests/classroom/session_fixture.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/router/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace solvane::app::testing {
namespace {

using app_update::client::AppUpdateClient;
using app_update::client::AppUpdateService;
using channels::ChannelMap;

// The classroom in a window on a real session, with this run's update service fed by a host
// end the test speaks for.
QCoro::Task<bool> openedAtOnce() { co_return true; }

class UpdateFindingPromptTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    window_ = std::make_unique<QWidget>();
    window_->resize(1200, 800);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new router::Navigator(window_.get());
    navigator_->setTransitionsEnabled(false);
    layout->addWidget(navigator_);
  }
  void TearDown() override {
    // The window goes first because the page inside it works on the session and on `updates`.
    // Events left over from its destruction run while the session fixture still stands.
    window_.reset();
    drainEvents(5);
    SessionFixture::TearDown();
  }

  // The build function moves viewModel into the page, so it can build only one page for each
  // make().
  ClassRoomPage& open() {
    make();
    router::PageDefinition definition;
    definition.key = QStringLiteral("classroom");
    definition.build = [this] {
      ClassroomPageHooks hooks;
      hooks.keyIdOf = [](const QKeyEvent&) -> std::optional<std::int64_t> { return std::nullopt; };
      auto* page = new ClassRoomPage(std::move(viewModel), std::move(hooks));
      // "0.1.0" is the current version that the prompt shows. The opener only records the address
      // and reports success, so no browser starts.
      offerUpdateFindings(*page, updates, QStringLiteral("0.1.0"), [this](const QUrl& url) {
        opened.push_back(url);
        return openedAtOnce();
      });
      return page;
    };
    navigator_->resetTo(std::move(definition));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *qobject_cast<ClassRoomPage*>(navigator_->pageAt(0));
  }

  // The host reports a newer release, as a background check does.
  void reportNewerRelease(const char* version) {
    bool answered = false;
    // Code 2 is decoded as hasUpdate. The call is answered later, so the helper waits for the
    // reply and then lets pending events run.
    host.invokeMethod("onEvent",
                      ChannelMap{{"code", 2},
                                 {"version", version},
                                 {"buildNumber", "7"},
                                 {"downloadUrl", "https://d.example.cn/download/"}},
                      [&](const channels::MethodReply&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    drainEvents();
  }

  // Null when the top page is no alert, so tests check it before they use its buttons or
  // alertTexts().
  AlertView* alert() const { return qobject_cast<AlertView*>(navigator_->topPage()); }
  QString alertTexts() const {
    QStringList texts;
    for (auto* label : alert()->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('|'));
  }
  // Looks through the whole stack and not just at the top, so an update alert lying under a lesson
  // dialog is found too. The download button's text tells it from the lesson's own alerts.
  bool anUpdateAlertIsOpen() const {
    for (int i = 0; i < navigator_->depth(); ++i) {
      auto* view = qobject_cast<AlertView*>(navigator_->pageAt(i));
      if (view && view->confirmButton()->text() == QStringLiteral("前往下载")) return true;
    }
    return false;
  }

  // The service is built on the client, and both channel ends share the fixture's messenger, so
  // these members must stay in this order.
  channels::MethodChannel host{messenger, "app_update", channels::ChannelSide::host};
  AppUpdateClient updateClient{messenger};
  AppUpdateService updates{updateClient};
  std::vector<QUrl> opened;
  std::unique_ptr<QWidget> window_;
  router::Navigator* navigator_ = nullptr;
};

TEST_F(UpdateFindingPromptTest, IsShownOncePerRunInTheAppsAlert) {
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.isQuiet() && !page.session().uiState().initializing; }));
  reportNewerRelease("0.2.0");
  ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("检查更新")));
  EXPECT_TRUE(alertTexts().contains(
      QStringLiteral("发现新版本 v0.2.0\n当前版本 v0.1.0，是否前往下载页面？")));
  ASSERT_NE(alert()->cancelButton(), nullptr);
  EXPECT_EQ(alert()->cancelButton()->text(), QStringLiteral("稍后"));
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://d.example.cn/download/")}));

  // The run's one finding has already been handed out, so this report neither opens an alert nor
  // stays pending.
  reportNewerRelease("0.3.0");  // a later check of the same run
  drainEvents(5);
  EXPECT_EQ(navigator_->depth(), 1);
  EXPECT_FALSE(updates.hasPendingFinding());
}

TEST_F(UpdateFindingPromptTest, WaitsForALessonDialogToClose) {
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return !page.session().uiState().initializing; }));
  // Opens a lesson dialog directly, without a recording. The page counts as not quiet while it is
  // open.
  page.handleUIAction(UIAction{UIActionType::showRecordingTooShortDialog, std::nullopt});
  ASSERT_NE(alert(), nullptr);
  EXPECT_FALSE(page.isQuiet());
  reportNewerRelease("0.2.0");
  drainEvents(5);
  EXPECT_FALSE(anUpdateAlertIsOpen()) << "never over a lesson dialog";
  EXPECT_TRUE(updates.hasPendingFinding());

  // Closes the lesson dialog. The host reports nothing again, so the alert that follows must come
  // from the finding kept in the service.
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return anUpdateAlertIsOpen(); }));
  QTest::mouseClick(alert()->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
  drainEvents(5);
  EXPECT_TRUE(opened.empty()) << "稍后 opens nothing";
}

TEST_F(UpdateFindingPromptTest, WaitsForThePupilsTurnToEnd) {
  signIn();
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
  VoiceButton* button = page.voiceBar()->button();
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  // The press starts the recorder, and the test supplies the samples itself. Waiting for `talking`
  // makes sure that the report arrives in the middle of the turn.
  ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == 1; }));
  recorder.capture(pcmSamples(2048));
  ASSERT_TRUE(
      waitUntil([&] { return page.session().voice().state() == VoiceInteractorState::talking; }));

  reportNewerRelease("0.2.0");
  drainEvents(5);
  EXPECT_FALSE(anUpdateAlertIsOpen()) << "never while the pupil talks";

  // Releasing the button does not finish the turn at once; the prompt is expected only after the
  // voice state is back at idle.
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  ASSERT_TRUE(
      waitUntil([&] { return page.session().voice().state() == VoiceInteractorState::idle; }, 10s));
  EXPECT_TRUE(waitUntil([&] { return anUpdateAlertIsOpen(); }));
}

}  // namespace
}  // namespace solvane::app::testing
