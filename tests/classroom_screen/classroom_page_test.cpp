#include "app/classroom/screen/classroom_page.h"
#include "app/classroom/screen/caption_bubble.h"
#include "app/classroom/screen/classroom_header.h"
#include "app/classroom/screen/voice_input_bar.h"
#include "app/ui/alert.h"
#include "tests/classroom/session_fixture.h"
#include "toolkit/router/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace solvane::app::testing {
namespace {

// The classroom page on a real session against the local lesson service, shown in a window.
class ClassroomPageTest : public SessionFixture {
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
    window_.reset();
    drainEvents(5);
    SessionFixture::TearDown();
  }

  ClassRoomPage& open() {
    make();
    ClassroomPageHooks hooks;
    hooks.keyIdOf = [](const QKeyEvent& event) -> std::optional<std::int64_t> {
      return event.key() == Qt::Key_Space ? std::optional<std::int64_t>(32) : std::nullopt;
    };
    hooks.runUpdateStartup = [this] { ++updateStartups_; };
    hooks.takeLogoutReason = [this] { return auth->takeLogoutReason(); };
    router::PageDefinition definition;
    definition.key = QStringLiteral("classroom");
    definition.build = [this, hooks] { return new ClassRoomPage(std::move(viewModel), hooks); };
    navigator_->resetTo(std::move(definition));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *qobject_cast<ClassRoomPage*>(navigator_->pageAt(0));
  }

  AlertView* alert() const { return qobject_cast<AlertView*>(navigator_->topPage()); }

  QString alertTexts() const {
    QStringList texts;
    for (auto* label : alert()->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char('|'));
  }

  std::unique_ptr<QWidget> window_;
  router::Navigator* navigator_ = nullptr;
  int updateStartups_ = 0;
};

TEST_F(ClassroomPageTest, NobodySignedInShowsTheSignInButtonAndNoLesson) {
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<SignInButton*>(page.userArea()) != nullptr; }));
  EXPECT_EQ(page.subjectChip(), nullptr);
  EXPECT_EQ(page.voiceBar(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return updateStartups_ == 1; })) << "after start-up";
}

TEST_F(ClassroomPageTest, SignedInPupilGetsTheLessonAndPushToTalk) {
  signIn();
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return page.voiceBar() != nullptr; }, 10s));
  auto* chip = qobject_cast<UserChip*>(page.userArea());
  ASSERT_NE(chip, nullptr);
  ASSERT_NE(page.subjectChip(), nullptr);
  EXPECT_EQ(page.subjectChip()->subjectText(), QStringLiteral("数学"));
  EXPECT_TRUE(
      waitUntil([&] { return page.subjectChip()->remainingText().contains(QLatin1Char(':')); }));
  EXPECT_TRUE(page.voiceBar()->button()->hasFocus()) << "the bound key reaches the button";
  // A panel over the classroom (the settings) takes the keyboard; once it closes, the bound
  // key reaches the button again.
  router::PageDefinition panel;
  panel.key = QStringLiteral("panel");
  panel.opaque = false;
  panel.barrier = router::PageBarrier::modal;
  panel.build = [] { return new QLineEdit; };
  auto closed = navigator_->push(std::move(panel));
  navigator_->topPage()->setFocus();
  ASSERT_TRUE(waitUntil([&] { return !page.voiceBar()->button()->hasFocus(); }));
  navigator_->pop();
  EXPECT_TRUE(waitUntil([&] { return page.voiceBar()->button()->hasFocus(); }));

  // Overlays that only inform let the pointer through to the board.
  const QPoint onCaption = page.caption()->geometry().center();
  QWidget* under = page.childAt(onCaption);
  EXPECT_NE(under, page.caption());
  const QPoint onNote =
      page.findChild<QLabel*>(QStringLiteral("synthesisNote"))->geometry().center();
  EXPECT_NE(page.childAt(onNote), page.findChild<QLabel*>(QStringLiteral("synthesisNote")));

  // The lesson socket ends: the bar is removed, not hidden.
  QPointer<VoiceInputBar> bar = page.voiceBar();
  chat().closeAll(4001, QStringLiteral("lesson over"));
  EXPECT_TRUE(waitUntil([&] { return bar.isNull(); }, 10s));
}

TEST_F(ClassroomPageTest, DialogsRunTheirActions) {
  ClassRoomPage& page = open();
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<SignInButton*>(page.userArea()) != nullptr; }));

  page.handleUIAction(
      UIAction{UIActionType::showChatCheckErrorDialog,
               UIAction::Payload{{QStringLiteral("message"), QStringLiteral("<i>维护中</i>")}}});
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("预检失败")));
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("<i>维护中</i>")));
  const int checksBefore = requestsTo(QStringLiteral("/api/ws/chat/check/"));
  EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("重试"));
  signIn();
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] {
    return requestsTo(QStringLiteral("/api/ws/chat/check/")) > checksBefore;
  })) << "重试 runs the connect flow";
  EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));

  page.handleUIAction(UIAction{UIActionType::showRecordingTooShortDialog, std::nullopt});
  ASSERT_NE(alert(), nullptr);
  EXPECT_TRUE(alertTexts().contains(QStringLiteral("说话时长太短")));
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return navigator_->depth() == 1; }));
}

TEST_F(ClassroomPageTest, AnActionAfterThePageIsGoneShowsNothing) {
  ClassRoomPage& page = open();
  QPointer<ClassRoomPage> gone(&page);
  router::PageDefinition other;
  other.key = QStringLiteral("other");
  other.build = [] { return new QWidget; };
  navigator_->resetTo(std::move(other));
  EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
  drainEvents(5);
  EXPECT_EQ(alert(), nullptr);
}

}  // namespace
}  // namespace solvane::app::testing
