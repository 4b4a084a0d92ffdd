/*
 * Checks showAlert(), which puts an AlertView on top of a page's navigator and returns a task with
 * the answer: true for confirm, false for cancel, none when the alert goes away unanswered. The
 * tests show an alert, act on it by mouse, key or navigation, then await the task. AlertTest
 * starts with a single page, so depth 1 means no alert and depth 2 an open one. AlertLinkTest uses
 * a whole Router instead, because links lead to named routes. Transitions are off except where a
 * case needs a page to fade.
 */
#include "app/ui/alert.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_fixture.h"
#include "toolkit/router/modal_barrier.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace solvane::app {
namespace {

// Describes a page that is a label showing its own name. build may run after this function has
// returned, so it captures the name by value; the focus policy lets the page hold the keyboard.
router::PageDefinition plainPage(const QString& name) {
  router::PageDefinition definition;
  definition.name = name;
  definition.key = name;
  definition.transition = router::PageTransition::none;
  definition.build = [name] {
    auto* page = new QLabel(name);
    page->setObjectName(name);
    page->setFocusPolicy(Qt::StrongFocus);
    return page;
  };
  return definition;
}

// A page that counts the keys it receives.
class KeyCountingPage final : public QWidget {
 public:
  KeyCountingPage() {
    setObjectName("keyPage");
    setFocusPolicy(Qt::StrongFocus);
  }
  int presses = 0;
  int releases = 0;

 protected:
  // Neither handler calls the base class, which would ignore the event and pass it on to the
  // parent widget.
  void keyPressEvent(QKeyEvent*) override { ++presses; }
  void keyReleaseEvent(QKeyEvent*) override { ++releases; }
};

class AlertTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The window is the parent and deletes the navigator, so the raw pointer is never deleted
    // here.
    navigator_ = new router::Navigator(window_.get());
    navigator_->setTransitionsEnabled(false);
    layout_->addWidget(navigator_);
    navigator_->resetTo(plainPage("classroom"));
    showWindow();
  }

  // Null unless the top page is an alert, so it also tells whether one is open on top.
  AlertView* alert() const { return qobject_cast<AlertView*>(navigator_->topPage()); }
  // The page at the bottom of the stack, from which the tests show their alerts.
  QWidget* page() const { return navigator_->pageAt(0); }

  router::Navigator* navigator_ = nullptr;
};

TEST_F(AlertTest, WithoutCancelOneActionLabelledConfirmReturnsTrue) {
  auto result = showAlert(page(), QString("连接失败"));
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->cancelButton(), nullptr);
  EXPECT_EQ(alert()->findChildren<QPushButton*>().size(), 1);
  EXPECT_EQ(alert()->confirmButton()->text(), "确定");
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::optional<bool>(true));
  EXPECT_EQ(navigator_->depth(), 1);
}

// One press and what must come of it. A missing cancel callback must not keep the cancel button
// from answering false.
struct ActionRow {
  const char* name;
  bool withCancelCallback;
  bool pressConfirm;
  std::optional<bool> expected;
};

class AlertActionTest : public AlertTest, public ::testing::WithParamInterface<ActionRow> {};

TEST_P(AlertActionTest, EachActionCallsItsCallbackFirstAndClosesWithItsValue) {
  const ActionRow& row = GetParam();
  std::vector<std::string> calls;
  AlertOptions options;
  options.message = QString("确认退出登录？");
  options.confirmText = "退出登录";
  options.destructive = true;
  options.cancelText = QString("取消");
  options.onConfirm = [&] {
    // The depth at the moment of the call reveals the order: 2 means that the alert still stands
    // while its callback runs.
    calls.push_back(navigator_->depth() == 2 ? "confirm while open" : "confirm after close");
  };
  if (row.withCancelCallback) {
    options.onCancel = [&] {
      calls.push_back(navigator_->depth() == 2 ? "cancel while open" : "cancel after close");
    };
  }
  auto result = showAlert(page(), std::nullopt, options);
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->findChild<QLabel*>("alertTitle"), nullptr) << "no title without one";
  EXPECT_EQ(alert()->confirmButton()->text(), "退出登录");
  QPushButton* pressed = row.pressConfirm ? alert()->confirmButton() : alert()->cancelButton();
  QTest::mouseClick(pressed, Qt::LeftButton);
  QTest::mouseClick(pressed, Qt::LeftButton);  // a second press of a closing alert does nothing

  EXPECT_EQ(solvane::testing::await(std::move(result)), row.expected);
  // With cancel pressed and no callback the list stays empty. In the other rows it holds exactly
  // one entry, which also shows that the second press called nothing.
  std::vector<std::string> expectedCalls;
  if (row.pressConfirm) expectedCalls = {"confirm while open"};
  if (!row.pressConfirm && row.withCancelCallback) expectedCalls = {"cancel while open"};
  EXPECT_EQ(calls, expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Actions, AlertActionTest,
                         ::testing::Values(ActionRow{"Confirm", true, true, true},
                                           ActionRow{"CancelWithCallback", true, false, false},
                                           ActionRow{"CancelWithoutCallback", false, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(AlertTest, AClickBesideTheAlertLeavesItOpen) {
  auto result = showAlert(page(), QString("提示"));
  // A point this close to the window's corner lies outside the alert's card, on the barrier around
  // it.
  auto* barrier = qobject_cast<router::ModalBarrier*>(window_->childAt(QPoint(5, 5)));
  ASSERT_NE(barrier, nullptr);
  QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(navigator_->depth(), 2);
  ASSERT_NE(alert(), nullptr);
}

TEST_F(AlertTest, RemovingThePageUnderTheAlertClosesItWithNone) {
  auto result = showAlert(page(), QString("提示"));
  // A QPointer turns null when the view is deleted. That may happen later than the task completes,
  // so it is polled below.
  QPointer<AlertView> view = alert();
  navigator_->replaceTop(plainPage("fresh classroom"));
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::nullopt);
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return view.isNull(); }));
  // Depth 1 shows that replaceTop() took away the classroom page together with the alert above it;
  // had only the alert been swapped, two pages would remain.
  EXPECT_EQ(navigator_->depth(), 1);
}

TEST_F(AlertTest, AConfirmCallbackThatRemovesThePageDoesNotCloseAnythingTwice) {
  AlertOptions options;
  // The callback runs while the alert is still open and removes it along with its page. The press
  // must then not close a route again, or the fresh page would be popped.
  options.onConfirm = [this] { navigator_->replaceTop(plainPage("fresh classroom")); };
  auto result = showAlert(page(), QString("提示"), options);
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  // None rather than true: the removal had already ended the alert before confirm could give its
  // answer.
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::nullopt);
  EXPECT_EQ(navigator_->depth(), 1);
  EXPECT_EQ(*navigator_->topRoute()->name, "fresh classroom");
}

TEST_F(AlertTest, AKeyHeldWhileTheAlertOpensNeitherPressesItNorReachesThePage) {
  // Created outside build so that the test keeps a pointer to it. build hands out this same object
  // each time, so this definition is good for one page only.
  auto* keys = new KeyCountingPage;
  router::PageDefinition definition = plainPage("keys");
  definition.build = [keys] { return keys; };
  navigator_->resetTo(definition);
  keys->setFocus();
  ASSERT_TRUE(keys->hasFocus());
  // A press without a release, so Space counts as held down when the alert opens.
  QTest::keyPress(keys, Qt::Key_Space);
  ASSERT_EQ(keys->presses, 1);

  AlertOptions options;
  options.cancelText = QString("取消");
  auto result = showAlert(keys, QString("未连接"), options);
  // The following events go to whichever widget has the focus now, as real key events would.
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  for (int repeat = 0; repeat < 3; ++repeat) {
    // The last argument marks the event as an auto-repeat, the kind a held key produces.
    QKeyEvent autoRepeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(focus, &autoRepeat);
  }
  // A push button clicks when Space is released, so this would answer the alert if one of the
  // repeats had counted as a press.
  QTest::keyRelease(focus, Qt::Key_Space);
  // Enter and Escape held from before the alert opened only repeat: they answer nothing.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    QKeyEvent autoRepeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(focus, &autoRepeat);
  }
  solvane::testing::drainEvents();

  EXPECT_EQ(navigator_->depth(), 2) << "the alert is still open";
  EXPECT_TRUE(alert()->confirmButton()->hasFocus()) << "focused, yet not pressed";
  // The single press from before the alert; neither the repeats nor the release came back to the
  // page.
  EXPECT_EQ(keys->presses, 1);
  EXPECT_EQ(keys->releases, 0);
  QTest::mouseClick(alert()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::optional<bool>(false));
}

// The keyboard answers an alert: Enter confirms, Escape cancels where there is a cancel action,
// Tab moves the focus round the buttons, and a focused button answers Space and Enter.
struct KeyRow {
  const char* name;
  bool withCancel;
  std::vector<Qt::Key> keys;
  std::optional<bool> answer;  // none: still open afterwards
};

class AlertKeyTest : public AlertTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(AlertKeyTest, TheKeyboardAnswersTheAlert) {
  const KeyRow& row = GetParam();
  AlertOptions options;
  if (row.withCancel) options.cancelText = QString("取消");
  auto result = showAlert(page(), QString("麦克风受限"), options);
  AlertView* shown = alert();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->confirmButton()->hasFocus()) << "the confirm action has the keyboard";
  for (const Qt::Key key : row.keys) {
    // Looked up again for each key, because a Tab moves the focus before the next key is sent.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key);
  }
  solvane::testing::drainEvents();
  // A row without an answer leaves the alert open. It is then confirmed by mouse, which works with
  // or without a cancel button, so that the task can still be awaited.
  if (!row.answer) {
    EXPECT_EQ(alert(), shown) << "still open";
    QTest::mouseClick(shown->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(solvane::testing::await(std::move(result)), std::optional<bool>(true));
    return;
  }
  EXPECT_EQ(solvane::testing::await(std::move(result)), row.answer);
  EXPECT_EQ(navigator_->depth(), 1);
}

// The focus starts on confirm and goes round two buttons, so an odd number of Tabs ends on cancel
// and an even number on confirm: three Tabs and Space give false. Tab and Enter also give false,
// since a focused button takes Enter ahead of the rule that Enter confirms. With a single button
// each Tab comes back to it.
INSTANTIATE_TEST_SUITE_P(
    Keys, AlertKeyTest,
    ::testing::Values(
        KeyRow{"EnterConfirms", true, {Qt::Key_Return}, true},
        KeyRow{"SpaceConfirms", true, {Qt::Key_Space}, true},
        KeyRow{"KeypadEnterConfirms", false, {Qt::Key_Enter}, true},
        KeyRow{"EscapeCancels", true, {Qt::Key_Escape}, false},
        KeyRow{"EscapeWithoutCancelDoesNothing", false, {Qt::Key_Escape}, std::nullopt},
        KeyRow{"TabThenSpacePressesTheFirstButton", true, {Qt::Key_Tab, Qt::Key_Space}, false},
        KeyRow{"TabTwiceThenSpacePressesTheSecond",
               true,
               {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space},
               true},
        KeyRow{"TabGoesRoundTheButtons",
               true,
               {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space},
               false},
        KeyRow{"BacktabGoesRoundToo", true, {Qt::Key_Backtab, Qt::Key_Space}, false},
        KeyRow{"EnterPressesTheFocusedButton", true, {Qt::Key_Tab, Qt::Key_Return}, false},
        KeyRow{"TabStaysOnTheOnlyButton", false, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, true}),
    [](const ::testing::TestParamInfo<KeyRow>& row) { return std::string(row.param.name); });

// An alert that follows another modal window (a file picker, a page that closes as it shows)
// has the keyboard on its confirm action, without a Tab first.
struct AfterModalRow {
  const char* name;
  bool otherIsWindow;  // a modal window of its own, or a page of the same window
  // A window: the alert is shown while it is still up, or just after it went. A page: it goes
  // with a transition, so that the alert shows while the page fades out.
  bool alertWhileOpen;
};

class AlertAfterModalTest : public AlertTest,
                            public ::testing::WithParamInterface<AfterModalRow> {};

TEST_P(AlertAfterModalTest, TheConfirmActionHasTheKeyboard) {
  const AfterModalRow& row = GetParam();
  // A widget reports the focus only while its window is the active one, so activation is waited
  // for before any focus check.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  std::unique_ptr<QDialog> other;
  std::optional<QCoro::Task<router::RouteResult>> otherPage;
  // Set directly for a dialog, or by the build callback for a page.
  QWidget* otherField = nullptr;
  if (row.otherIsWindow) {
    other = std::make_unique<QDialog>(window_.get());
    other->setModal(true);
    otherField = new QLineEdit(other.get());
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
  } else {
    // Only the fading row turns transitions on, so that the popped page is still visible when the
    // alert is shown.
    navigator_->setTransitionsEnabled(row.alertWhileOpen);
    router::PageDefinition definition = plainPage("signIn");
    // Writes to a local by reference, so push() has to build the page before otherField is used
    // below.
    definition.build = [&otherField] {
      otherField = new QLineEdit;
      return otherField;
    };
    // Held rather than awaited, because the page has to stay up while the test goes on.
    otherPage.emplace(navigator_->push(definition));
  }
  otherField->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return otherField->hasFocus(); }, 2000));

  auto closeOther = [&] {
    if (other) {
      other->close();
    } else {
      // The field is itself the page's widget, so it is enough to identify the route to remove.
      navigator_->popRoute(otherField);
    }
  };
  std::optional<QCoro::Task<std::optional<bool>>> result;
  // Only a window row can show the alert first. Both page rows close the page first, and
  // alertWhileOpen has then already decided whether it fades or goes at once.
  if (row.otherIsWindow && row.alertWhileOpen) {
    result.emplace(showAlert(page(), QString("图片插入失败")));
    closeOther();
  } else {
    closeOther();
    result.emplace(showAlert(page(), QString("图片插入失败")));
  }
  // The window manager gives the window its activation back once the other window has gone.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  ASSERT_NE(alert(), nullptr);
  // Polled, because the focus may arrive after the activation. On failure the message names the
  // class of the widget that has the focus instead.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alert()->confirmButton()->hasFocus(); }, 2000))
      << "focus on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                      : "nothing");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(solvane::testing::await(std::move(*result)), std::optional<bool>(true));
}

INSTANTIATE_TEST_SUITE_P(
    Others, AlertAfterModalTest,
    ::testing::Values(AfterModalRow{"ShownWhileAModalWindowIsUp", true, true},
                      AfterModalRow{"ShownAfterAModalWindowClosed", true, false},
                      AfterModalRow{"ShownAsAPageFadesOut", false, true},
                      AfterModalRow{"ShownAfterAPageClosed", false, false}),
    [](const ::testing::TestParamInfo<AfterModalRow>& row) { return std::string(row.param.name); });

TEST_F(AlertTest, TabShowsAFocusRingOnTheFocusedButtonOnly) {
  AlertOptions options;
  options.cancelText = QString("取消");
  auto result = showAlert(page(), QString("提示"), options);
  AlertView* shown = alert();
  // Confirm has the focus at first, so one Tab goes round to cancel and the next one comes back.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(shown->cancelButton()->hasFocus());
  // The same button is drawn with and without the focus, so nothing but the focus should account
  // for a difference between the images.
  const QImage focused = shown->cancelButton()->grab().toImage();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(shown->confirmButton()->hasFocus());
  const QImage unfocused = shown->cancelButton()->grab().toImage();
  EXPECT_NE(focused, unfocused) << "the focused button looks different";
  // The ring lies along the button's left edge, where the label never reaches.
  const int middle = focused.height() / 2;
  EXPECT_NE(focused.pixelColor(2, middle), unfocused.pixelColor(2, middle));
  QTest::mouseClick(shown->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::optional<bool>(true));
}

TEST_F(AlertTest, AWordWiderThanTheCardWrapsInsideItself) {
  AlertOptions options;
  // The repeated part alone is 120 characters without a space, so breaking between words cannot
  // make it fit and the label has to break inside it.
  const QString token =
      QString("预检数据异常，ChatCheckResult(") + QString("a1B2c3D4e5").repeated(12) + QString(")");
  options.message = token;
  auto result = showAlert(page(), QString("提示"), options);
  // Lets pending layout work finish before sizes are read.
  solvane::testing::drainEvents();
  auto* card = alert()->findChild<QWidget*>("alertCard");
  auto* message = alert()->findChild<QLabel*>("alertMessage");
  ASSERT_NE(message, nullptr);
  // Wrapping must be left to the layout: the stored text may not gain any break characters.
  EXPECT_EQ(message->text(), token);
  EXPECT_LE(message->width(), card->width()) << "the message stays inside the card";
  EXPECT_GE(message->height(), 3 * message->fontMetrics().lineSpacing())
      << "the token runs over several lines rather than past the edges";
  EXPECT_FALSE(message->textInteractionFlags() & Qt::TextSelectableByMouse) << "not selectable";
  QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::optional<bool>(true));
}

TEST_F(AlertTest, StackedAlertsCloseInTurn) {
  auto first = showAlert(page(), QString("第一个"));
  AlertView* under = alert();
  // Shown from the same bottom page while the first alert is still open, so it lands on top of
  // that one. Each alert has a task of its own, and closing the upper one must leave the lower one
  // unanswered.
  auto second = showAlert(page(), QString("第二个"));
  AlertView* over = alert();
  ASSERT_NE(under, over);
  QTest::mouseClick(over->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(second)), std::optional<bool>(true));
  EXPECT_EQ(alert(), under);
  QTest::mouseClick(under->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(first)), std::optional<bool>(true));
}

TEST_F(AlertTest, ServiceTextsAreShownAsPlainText) {
  AlertOptions options;
  // A QLabel left on automatic format would take such text for markup and render the tags, so both
  // labels have to be set to plain text.
  options.message = QString("<b>请求失败</b><img src=x>");
  auto result = showAlert(page(), QString("<i>错误</i>"), options);
  auto* title = alert()->findChild<QLabel*>("alertTitle");
  auto* message = alert()->findChild<QLabel*>("alertMessage");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->text(), "<b>请求失败</b><img src=x>");
}

// An alert whose message links to a page of a router.
class AlertLinkTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    router::RouterConfig config;
    // The router opens on this path, which puts the home page at index 0.
    config.initialLocation = "/home";
    for (const QString name : {"home", "terms"}) {
      // Path and route name differ only by the slash. The builder runs after the loop has moved
      // on, so it keeps its own copy of the name.
      config.routes.push_back(
          {"/" + name, name, [name](const router::RouteState&) { return plainPage(name); }});
    }
    router_ = new router::Router(config, window_.get());
    router_->navigator().setTransitionsEnabled(false);
    layout_->addWidget(router_);
    router_->start();
    showWindow();
  }
  router::Navigator& navigator() const { return router_->navigator(); }
  // Counts from the bottom: in the link test 0 is the home page, 1 the alert and 2 the page pushed
  // by the link. Null if the page there is not an alert.
  AlertView* alertAt(int index) const {
    return qobject_cast<AlertView*>(navigator().pageAt(index));
  }

  router::Router* router_ = nullptr;
};

TEST_F(AlertLinkTest, ALinkPushesItsRouteOverTheAlertWhichStaysOpenBeneath) {
  AlertOptions options;
  // Links are numbered by the position of their piece, counted from 0. Only the second piece has a
  // route name, so the one working link is "#1". The first piece carries a tag and a line break to
  // show that the tag is escaped and the break kept.
  options.linkedMessage = {
      {"请阅读<b>\n", std::nullopt}, {"《用户协议》", QString("terms")}, {"和", std::nullopt}};
  options.cancelText = QString("不同意");
  auto result = showAlert(navigator().topPage(), QString("用户协议"), options);
  AlertView* alert = alertAt(1);
  ASSERT_NE(alert, nullptr);
  auto* message = alert->findChild<QLabel*>("alertMessage");
  ASSERT_NE(message, nullptr);
  // The pieces' own text is never markup; only the link is.
  EXPECT_TRUE(message->text().contains("请阅读&lt;b&gt;<br>"));
  EXPECT_EQ(message->text().count("<a "), 1);

  emit message->linkActivated("#0");  // not a link: nothing happens
  EXPECT_EQ(navigator().depth(), 2);
  // Emitted by hand, as the label does when its link is clicked.
  emit message->linkActivated("#1");
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return navigator().depth() == 3; }));
  EXPECT_EQ(navigator().topRoute()->name, std::optional<QString>("terms"));
  // The same object as before, so the alert was covered and not rebuilt.
  EXPECT_EQ(alertAt(1), alert);

  navigator().pop();
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return navigator().depth() == 2; }));
  // Back on top, the alert must still take an answer: the trip to the linked page may not have
  // completed its task.
  QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(solvane::testing::await(std::move(result)), std::optional<bool>(false));
}

TEST(AlertWithoutNavigatorTest, CompletesWithNoneAndShowsNothing) {
  // Belongs to no navigator, so there is nowhere to show the alert. The task has to complete at
  // once with none, or a caller would wait for an answer that cannot come.
  QWidget lonely;
  EXPECT_EQ(solvane::testing::await(showAlert(&lonely, QString("提示"))), std::nullopt);
}

}  // namespace
}  // namespace solvane::app
