/*
 * Drives the settings panel with clicks and key events, then checks the outcome in the widgets, in
 * the page's view model and in the preferences store. Tests that need loaded preferences go
 * through openSignedIn(), because the key controls stay disabled until the asynchronous load has
 * delivered a value. Widgets and view model change at once and are compared directly, while writes
 * land later and are polled with storedBecomes(). The later tests hold update replies, answer the
 * logout alert and follow two route stacks: the window's own and the one inside the panel.
 */
#include "app/settings/settings_page.h"
#include "app/settings/settings_rows.h"
#include "app/settings/toggle_switch.h"
#include "app/settings/voice_key_field.h"
#include "app/ui/activity_indicator.h"
#include "tests/settings/settings_fixture.h"

#include "app/whiteboard/sketch_element_json.h"

#include <QFileInfo>
#include <QKeyEvent>

#include <atomic>
#include <chrono>
#include <thread>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using testing::await;
using testing::kSeededId;

class SettingsPageTest : public testing::SettingsFixture {
 protected:
  // Null when another page is on top of the panel's stack, so a non-null result also proves that
  // the settings page is showing.
  SettingsPage* page() const { return qobject_cast<SettingsPage*>(settingsTop()); }
  VoiceKeyField* keyField() const { return find<VoiceKeyField>("voiceKeyField"); }
  ToggleSwitch* physicalKey() const { return find<ToggleSwitch>("physicalKeySwitch"); }
  SettingsRow* row(const char* name) const { return find<SettingsRow>(name); }

  // Signs in (unless told not to), opens the panel and waits for the preferences.
  void openSignedIn(const std::optional<Preferences>& stored = std::nullopt) {
    signIn();
    // Stored before the panel opens so that the page's load finds them. With nothing stored the
    // load still yields a value, so the wait below ends for a new user too.
    if (stored) storePreferences(*stored);
    openSettings();
    ASSERT_NE(page(), nullptr);
    // The key controls are usable only from here on. A fatal assertion returns from the enclosing
    // function, which is why this helper has to return void.
    ASSERT_TRUE(waitUntil([this] { return page()->viewModel().preferences().has_value(); }));
  }

  // Gives the key field the focus as a click does.
  void focusKeyField() {
    click(keyField());
    ASSERT_TRUE(keyField()->hasFocus());
  }

  // Delivers the event synchronously to whichever widget has the focus, so focusKeyField() has to
  // come first. `nativeKey` travels as the native virtual key, and the text stays empty, so a
  // binding can only come from the codes.
  void sendKey(QEvent::Type type, int qtKey, bool autoRepeat = false, quint32 nativeKey = 0) {
    QKeyEvent event(type, qtKey, Qt::NoModifier, 0, nativeKey, 0, QString(), autoRepeat);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
  }

  // Waits until the stored preferences are `expected`.
  bool storedBecomes(const Preferences& expected) {
    // An empty store never equals `expected`. The whole struct is compared, so a write that
    // damaged an unrelated field would time out here.
    return waitUntil([&] { return storedPreferences() == expected; });
  }
};

TEST_F(SettingsPageTest, ShowsThePupilAndTheirStoredPreferences) {
  Preferences stored;
  stored.physicalPttEnabled = true;
  // Letters are stored as their lowercase character code but shown in upper case: 'k' gives the
  // label "K".
  stored.pttKeyboardKeyId = 'k';
  openSignedIn(stored);
  EXPECT_EQ(find<QLabel>("navigationTitle")->text(), "设置");
  EXPECT_EQ(find<QLabel>("userName")->text(), auth().currentUser()->name);
  EXPECT_EQ(find<QLabel>("userPhone")->text(), auth().currentUser()->phone.value_or(""));
  EXPECT_TRUE(physicalKey()->isChecked());
  EXPECT_TRUE(physicalKey()->isEnabled());
  EXPECT_EQ(keyField()->label(), "K");
  EXPECT_TRUE(keyField()->isEnabled());
  EXPECT_EQ(row("bindKeyRow")->subtitleLabel()->text(), "点击输入框后按下想要绑定的按键");
  const std::vector<std::pair<const char*, const char*>> rows{
      {"physicalKeyRow", "启用物理语音按键"}, {"bindKeyRow", "绑定语音按键"},
      {"resetKeyRow", "重置语音按键绑定"},    {"aboutRow", "关于Solvane"},
      {"checkForUpdateRow", "检查更新"},      {"diagnosticsRow", "收集诊断信息"}};
  for (const auto& [name, title] : rows) EXPECT_EQ(row(name)->titleLabel()->text(), title) << name;
  EXPECT_EQ(find<QPushButton>("logoutButton")->text(), "退出登录");
  // Counts matches in the whole window, so the absence of the row is a plain zero.
  EXPECT_EQ(window->findChildren<SettingsRow*>(QStringLiteral("deleteAccountRow")).size(), 0)
      << "no row leads to the account deletion";
}

TEST_F(SettingsPageTest, SignedOutTheCardSaysSoAndTheKeyControlsStayDisabled) {
  openSettings();
  ASSERT_NE(page(), nullptr);
  // There is no load to wait for when signed out; this gives a mistaken one the chance to arrive
  // before the checks.
  drainEvents();
  EXPECT_EQ(find<QLabel>("userName")->text(), "无姓名");
  EXPECT_EQ(find<QLabel>("userPhone")->text(), "未绑定手机号");
  EXPECT_FALSE(physicalKey()->isEnabled());
  EXPECT_FALSE(physicalKey()->isChecked());
  EXPECT_FALSE(keyField()->isEnabled());
  EXPECT_EQ(keyField()->label(), "");
  // Neither click may have an effect without preferences: the reset has nothing to change, and a
  // disabled field takes no focus.
  click(row("resetKeyRow"));
  click(keyField());
  EXPECT_FALSE(keyField()->hasFocus());
  drainEvents();
  EXPECT_FALSE(page()->viewModel().preferences().has_value());
  EXPECT_FALSE(storedPreferences().has_value()) << "nothing was written";
}

TEST_F(SettingsPageTest, UnreadablePreferencesLeaveTheKeyControlsDisabled) {
  signIn();
  // Puts raw text under the key the preferences are read from, so the load finds an entry it
  // cannot parse.
  ASSERT_TRUE(await(store->write<QString>(LocalStore::preferencesKey(kSeededId),
                                          QStringLiteral("not json")))
                  .isOk());
  openSettings();
  // openSignedIn() would time out here, since the view model never gets a value; draining the
  // events is enough for the failed read to finish.
  drainEvents();
  EXPECT_FALSE(physicalKey()->isEnabled());
  EXPECT_FALSE(keyField()->isEnabled());
}

// One key press and its expected outcome. `name` becomes part of the test's name, which GoogleTest
// limits to letters, digits and underscores and requires to be unique.
struct KeyRow {
  const char* name;
  int qtKey;
  quint32 nativeKey;
  QString label;
  std::optional<LogicalKeyId> stored;  // none: refused, the binding stays as it was
};

class KeyCapture : public SettingsPageTest, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(KeyCapture, AKeyDownBindsAKnownKeyAndRefusesAnUnknownOne) {
  const KeyRow& key = GetParam();
  Preferences stored;
  // No row binds 'q', so a new binding and a refused one can be told apart. The pressure flag
  // shows whether a rebind carries the other fields along.
  stored.pttKeyboardKeyId = 'q';
  stored.boardPressureEnabled = true;
  openSignedIn(stored);
  focusKeyField();
  sendKey(QEvent::KeyPress, key.qtKey, false, key.nativeKey);
  EXPECT_EQ(keyField()->label(), key.label);
  // The box grows to its new label at once, not at the panel's next opening.
  ASSERT_TRUE(waitUntil([this] { return keyField()->width() >= keyField()->sizeHint().width(); }))
      << keyField()->width() << " < " << keyField()->sizeHint().width();
  EXPECT_TRUE(keyField()->hasFocus()) << "the field keeps the focus for the next key";
  // For a refused key this stays equal to `stored`: the volume key changes the label to "Unknown"
  // while the binding remains 'q'.
  Preferences expected = stored;
  if (key.stored) expected.pttKeyboardKeyId = *key.stored;
  EXPECT_EQ(page()->viewModel().preferences(), expected);
  EXPECT_TRUE(storedBecomes(expected));
  sendKey(QEvent::KeyRelease, key.qtKey, false, key.nativeKey);
  EXPECT_EQ(page()->viewModel().preferences(), expected);
}

// Character keys are stored as their character code (Space 32, A as 'a'), the others as an offset
// from kSpecialKeyBase, such as 0x205 for F5. Qt reports both Shift keys as Qt::Key_Shift, so that
// row needs its native code to tell the right one. The last three rows have no known id and are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCapture,
    ::testing::Values(KeyRow{"space", Qt::Key_Space, 0, "Space", 32},
                      KeyRow{"letter", Qt::Key_A, 0, "A", 'a'},
                      KeyRow{"digit", Qt::Key_7, 0, "7", '7'},
                      KeyRow{"tab", Qt::Key_Tab, 0, "Tab", kSpecialKeyBase + 0x003},
                      KeyRow{"escape", Qt::Key_Escape, 0, "Escape", kSpecialKeyBase + 0x005},
                      KeyRow{"f5", Qt::Key_F5, 0, "F5", kSpecialKeyBase + 0x205},
                      KeyRow{"shiftRight", Qt::Key_Shift, 0xffe2, "Shift Right",
                             kSpecialKeyBase + 0x101},
                      KeyRow{"unknownCode", Qt::Key_unknown, 0, "Unknown", std::nullopt},
                      KeyRow{"noCode", 0, 0, "Unknown", std::nullopt},
                      KeyRow{"mediaKey", Qt::Key_VolumeUp, 0, "Unknown", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SettingsPageTest, KeyUpsAndRepeatsNeverRebind) {
  openSignedIn();
  focusKeyField();
  sendKey(QEvent::KeyPress, Qt::Key_B);
  // The repeat and the release carry bindable keys other than B, so if either were taken the
  // binding would read 'c' or 'd' instead of 'b'.
  sendKey(QEvent::KeyPress, Qt::Key_C, true);
  sendKey(QEvent::KeyRelease, Qt::Key_D);
  EXPECT_EQ(page()->viewModel().preferences()->pttKeyboardKeyId, 'b');
  EXPECT_EQ(keyField()->label(), "B");
  sendKey(QEvent::KeyPress, Qt::Key_E);
  EXPECT_EQ(page()->viewModel().preferences()->pttKeyboardKeyId, 'e') << "the next key rebinds";
}

TEST_F(SettingsPageTest, ARefusedKeyShowsUnknownUntilTheFieldLosesTheFocus) {
  openSignedIn();
  focusKeyField();
  sendKey(QEvent::KeyPress, Qt::Key_unknown);
  EXPECT_EQ(keyField()->label(), "Unknown");
  click(find<QLabel>("userName"));
  EXPECT_FALSE(keyField()->hasFocus()) << "a press elsewhere on the page ends the capture";
  // Nothing was stored, so the binding is still the default 32; the refusal did not touch it, and
  // the label falls back to it.
  EXPECT_EQ(keyField()->label(), "Space");
}

TEST_F(SettingsPageTest, KeysReachTheFieldBeforeShortcutsAndFocusNavigation) {
  openSignedIn();
  focusKeyField();
  // Tab would normally move the focus to the next widget. QTest::keyClick also offers the key as a
  // shortcut first, which the bare event from sendKey() does not.
  QTest::keyClick(keyField(), Qt::Key_Tab);
  EXPECT_TRUE(keyField()->hasFocus());
  EXPECT_EQ(keyField()->label(), "Tab");
  // The default binding is Space as well, so only the "Tab" label in between shows that this press
  // really rebinds.
  QTest::keyClick(keyField(), Qt::Key_Space);
  EXPECT_EQ(keyField()->label(), "Space");
}

TEST_F(SettingsPageTest, TheSwitchAndTheKeyChangeOnlyTheirOwnFieldAndResetRestoresSpace) {
  Preferences stored;
  stored.boardPressureEnabled = true;
  openSignedIn(stored);

  click(physicalKey());
  // `expected` changes by one field per action from here on, so each comparison also proves that
  // the earlier changes and the pressure flag were kept.
  Preferences expected = stored;
  expected.physicalPttEnabled = true;
  EXPECT_EQ(page()->viewModel().preferences(), expected) << "shown at once";
  EXPECT_TRUE(storedBecomes(expected));

  focusKeyField();
  sendKey(QEvent::KeyPress, Qt::Key_M);
  expected.pttKeyboardKeyId = 'm';
  EXPECT_TRUE(physicalKey()->isChecked());
  EXPECT_TRUE(storedBecomes(expected));

  click(row("resetKeyRow"));
  expected.pttKeyboardKeyId = 32;
  EXPECT_EQ(keyField()->label(), "Space");
  EXPECT_TRUE(storedBecomes(expected));
  EXPECT_TRUE(physicalKey()->isChecked());
}

TEST_F(SettingsPageTest, ChangesMadeAfterTheUserChangedAreNotSavedUnderTheNewUser) {
  openSignedIn();
  AuthUser other = *auth().currentUser();
  // The open page still holds the preferences loaded for the seeded user while the session now
  // belongs to user 777.
  other.id = 777;
  auth().setCurrentUser(other);
  click(physicalKey());
  EXPECT_TRUE(page()->viewModel().preferences()->physicalPttEnabled) << "the page shows it";
  // Gives a write time to happen; none may appear, neither under the new id nor under the one the
  // page was loaded for.
  drainEvents();
  EXPECT_FALSE(storedPreferences(777).has_value());
  EXPECT_FALSE(storedPreferences(kSeededId).has_value());
}

TEST_F(SettingsPageTest, PreferencesBelongToTheirUserAcrossASignOutAndIn) {
  openSignedIn();
  click(physicalKey());
  Preferences expected;
  expected.physicalPttEnabled = true;
  // The write has to land before the window goes, because the last part of the test reads it back
  // from the store.
  ASSERT_TRUE(storedBecomes(expected));
  // Destroys the panel with its view model, so that what the next panel shows cannot be left over
  // from this one.
  window.reset();
  drainEvents();

  ASSERT_TRUE(await(auth().logout()).isOk());
  openSettings();
  EXPECT_FALSE(physicalKey()->isEnabled()) << "signed out, nothing is loaded";
  window.reset();
  drainEvents();

  // No preferences are passed in, so the checked switch can only come from what the first session
  // stored under the same user.
  openSignedIn();
  EXPECT_TRUE(physicalKey()->isChecked());
}

TEST_F(SettingsPageTest, TheUpdateRowFollowsTheCheckFromSpinnerToFailureToChevron) {
  installUpdateHost();
  openSignedIn();
  SettingsRow* update = row("checkForUpdateRow");
  EXPECT_TRUE(update->showsChevron());

  // Set before the click; otherwise the reply could replace the spinner before the test has looked
  // at it.
  holdUpdateAnswers = true;
  click(update);
  click(update);
  ASSERT_TRUE(waitUntil([&] { return heldUpdateAnswers.size() == 1; }));
  EXPECT_NE(qobject_cast<ActivityIndicator*>(update->trailing()), nullptr);
  EXPECT_FALSE(update->showsChevron());
  ASSERT_EQ(updateCalls.size(), 1u) << "a second tap while checking is ignored";
  EXPECT_EQ(updateCalls[0].method, "checkForUpdate");
  EXPECT_EQ(updateCalls[0].arguments,
            channels::ChannelValue(channels::ChannelMap{{"isSilent", false}}));

  heldUpdateAnswers[0].reply(channels::MethodReply::error("NETWORK_ERROR", "offline"));
  // The trailing widget is swapped with each state and may be null, so it is fetched anew and
  // checked before its name is read.
  ASSERT_TRUE(waitUntil([&] {
    return update->trailing() && update->trailing()->objectName() == QStringLiteral("updateFailed");
  }));
  EXPECT_EQ(qobject_cast<QLabel*>(update->trailing())->text(), "更新失败");

  // A failure does not lock the row: the next tap starts a second call, and the spinner takes the
  // place of the failure label.
  click(update);
  ASSERT_TRUE(waitUntil([&] { return heldUpdateAnswers.size() == 2; }));
  EXPECT_NE(qobject_cast<ActivityIndicator*>(update->trailing()), nullptr);
  heldUpdateAnswers[1].reply(channels::MethodReply::success(true));
  ASSERT_TRUE(waitUntil([&] { return update->showsChevron(); }));
  EXPECT_EQ(update->trailing(), nullptr);
}

TEST_F(SettingsPageTest, WithoutTheUpdatePlugInTheCheckShowsNoFailure) {
  openSignedIn();
  SettingsRow* update = row("checkForUpdateRow");
  // No update host is installed, so nobody answers the call. The command must still end, and the
  // row returns to its chevron instead of the failure text.
  click(update);
  ASSERT_TRUE(waitUntil([&] { return !page()->viewModel().checkForUpdateCommand().running(); }));
  EXPECT_TRUE(update->showsChevron());
}

TEST_F(SettingsPageTest, LogoutClosesThePanelFirstAndCancellingKeepsThePupilSignedIn) {
  openSignedIn();
  click(find<QPushButton>("logoutButton"));
  ASSERT_TRUE(waitForAlert());
  const auto routes = router->navigator().routes();
  // The two routes are the classroom and the alert; with the panel still open there would be
  // three.
  ASSERT_EQ(routes.size(), 2u) << "the panel closed before the question";
  EXPECT_EQ(routes.front().name, QString("classroom"));
  EXPECT_EQ(alertText("alertTitle"), "确认退出登录？");
  EXPECT_EQ(alert()->confirmButton()->text(), "退出登录");
  EXPECT_EQ(alert()->cancelButton()->text(), "取消");
  answerAlert(false);
  EXPECT_EQ(topRouteName(), "classroom") << "cancelling does not reopen the panel";
  EXPECT_TRUE(auth().currentUser().has_value());
}

TEST_F(SettingsPageTest, ConfirmedLogoutSignsOutAsTheUsersOwnChoice) {
  openSignedIn();
  click(find<QPushButton>("logoutButton"));
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  ASSERT_TRUE(waitUntil([this] { return !auth().currentUser().has_value(); }));
  EXPECT_EQ(auth().takeLogoutReason(), LogoutReason::userInitiated);
  EXPECT_EQ(topRouteName(), "classroom");
}

// The pupil is signed out only once the board's save under way has landed, as the classroom's
// own logout waits: the board is on disk under the pupil's name before the pupil goes.
TEST_F(SettingsPageTest, ALogoutWaitsForTheBoardsSaveUnderWay) {
  // Atomic because the encoder runs on another thread: it sleeps there while the test goes on
  // handling events.
  std::atomic<bool> encoding{false};
  std::atomic<bool> release{false};
  boardEncoder = [&](const whiteboard::files::Elements& elements) {
    encoding = true;
    // Bounded to 1000 x 10 ms, about ten seconds, so a test that fails before setting `release`
    // does not block the encoder's thread forever.
    for (int i = 0; i < 1000 && !release; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return whiteboard::encodeSketchElements(elements);
  };
  openSignedIn();
  auto& boards = registry.get<whiteboard::WhiteboardStore>();
  auto saving =
      boards.saveSnapshot({whiteboard::ImageElement{true, {100, 100, 780, 440}, "picture.png"}},
                          whiteboard::SnapshotSubject::math, kSeededId);
  // The logout may start only once the encoder has been entered; before that there might be no
  // save under way to wait for.
  ASSERT_TRUE(waitUntil([&] { return encoding.load(); }));
  click(find<QPushButton>("logoutButton"));
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  // Extra rounds give a logout that does not wait the time to show itself.
  drainEvents(10);
  EXPECT_TRUE(auth().currentUser().has_value()) << "signed out while the board was being saved";
  release = true;
  ASSERT_TRUE(waitUntil([this] { return !auth().currentUser().has_value(); }));
  EXPECT_TRUE(boards.snapshotPath(whiteboard::SnapshotSubject::math, kSeededId).isOk());
  // Looked up before the save is awaited, so the file's presence shows that the sign-out itself
  // came after the write.
  EXPECT_TRUE(
      QFileInfo::exists(boards.snapshotPath(whiteboard::SnapshotSubject::math, kSeededId).value()));
  EXPECT_TRUE(await(std::move(saving)).isOk());
}

TEST_F(SettingsPageTest, RowsOpenAboutAndDiagnosticsOnThePanelsOwnStackAndBackReturns) {
  openSignedIn();
  for (const auto& [rowName, route] : std::vector<std::pair<const char*, QString>>{
           {"aboutRow", "settingsAbout"}, {"diagnosticsRow", "settingsDiagnostic"}}) {
    click(row(rowName));
    ASSERT_EQ(dialog->navigator().depth(), 2) << rowName;
    EXPECT_EQ(*dialog->navigator().topRoute()->name, route);
    auto* back = settingsTop()->findChild<QAbstractButton*>("navigationBack");
    // The opened page may name its back button either way, so the second name is tried when the
    // first is not found.
    if (!back) back = settingsTop()->findChild<QAbstractButton*>("unavailableBack");
    click(back);
    EXPECT_EQ(dialog->navigator().depth(), 1);
    EXPECT_NE(page(), nullptr);
  }
  // The window's own stack still holds just the classroom and the panel: the nested pages never
  // reached it.
  EXPECT_EQ(router->navigator().depth(), 2);
}

TEST_F(SettingsPageTest, AnUnknownNestedRouteIsRefusedWithItsName) {
  openSignedIn();
  // The refusal comes back as an error result at once, with nothing thrown and nothing to wait
  // for.
  const auto pushed = dialog->pushNamed("settingsNope");
  ASSERT_TRUE(pushed.isError());
  EXPECT_EQ(pushed.error()->toString(), "Invalid route: settingsNope");
}

}  // namespace
}  // namespace solvane::app
