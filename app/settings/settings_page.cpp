/*
 * Builds the first settings page and keeps its controls in step with the view model. An edit goes
 * from a control to updatePreferences, and each change the view model announces comes back through
 * showPreferences, which rewrites the switch and the key field; the update check takes the same
 * round trip through its command and showUpdateCheck. Presses on the other rows open nested pages
 * of the surrounding dialog. Logout closes the panel first and carries on in a coroutine that does
 * not need the page. An application-wide event filter, installed for the page's lifetime, handles
 * keyboard focus.
 */
#include "app/settings/settings_page.h"

#include "app/settings/settings_rows.h"
#include "app/settings/settings_style.h"
#include "app/settings/settings_texts.h"
#include "app/settings/toggle_switch.h"
#include "app/settings/voice_key_field.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/ui_style.h"
#include "app/ui/user_avatar.h"
#include "toolkit/router/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "toolkit/crash/guarded.h"

namespace solvane::app {

using namespace settings_style;
namespace texts = settings_texts;

namespace {

QLabel* textLabel(const QString& text, int pixelSize, const QColor& colour, bool bold = false) {
  auto* label = new QLabel(text);
  // QLabel otherwise guesses the format, and an account name that looks like markup would be
  // rendered as rich text.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, colour);
  label->setPalette(colours);
  return label;
}

// Asks for the logout over whatever lies under the (already closed) panel.
QCoro::Task<void> askToLogOut(QPointer<QWidget> over, AuthRepository* auth,
                              BoardSavesWait waitForSaves) {
  // Works from its own parameters alone, since the page that started it may be gone before the
  // question is answered. `over` becomes null if that widget is destroyed, while `auth` must
  // outlive the whole wait.
  AlertOptions options;
  options.confirmText = texts::logout();
  options.cancelText = texts::cancel();
  options.destructive = true;
  auto alert = showAlert(over, texts::confirmLogout(), std::move(options));
  const std::optional<bool> confirmed = co_await std::move(alert);
  // An empty optional does not equal true, so a question that ends without an answer leaves the
  // user signed in.
  if (confirmed == true) {
    auto signingOut = signOutAfterBoardSaves(auth, std::move(waitForSaves));
    co_await signingOut;
  }
}

}  // namespace

SettingsPage::SettingsPage(AuthRepository& auth, PreferencesRepository& preferences,
                           app_update::client::AppUpdateService& updates,
                           BoardSavesWait waitForBoardSaves, QWidget* parent)
    : QWidget(parent),
      auth_(auth),
      waitForBoardSaves_(std::move(waitForBoardSaves)),
      viewModel_(std::make_unique<SettingsViewModel>(auth, preferences, updates)) {
  setObjectName(QStringLiteral("settingsPage"));
  // A plain child widget paints no background by itself; with this set, Qt fills it with the
  // palette's Window colour chosen below.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kGroupedBackground);
  setPalette(colours);

  auto* bar = new NavigationBar(texts::title(), false, this);

  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("settingsList"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(kPageMargin, kPageTopMargin, kPageMargin, kPageTopMargin);
  rows->setSpacing(kGroupSpacing);

  auto* account = new SettingsGroup(list);
  // The account is read once here; the page does not refresh the card afterwards.
  account->addRow(buildUserCard(auth.currentUser()));
  rows->addWidget(account);

  auto* voice = new SettingsGroup(list);
  // Rows are made without a parent and get one when addRow puts them into the group's layout.
  auto* physicalRow = new SettingsRow(texts::physicalKey());
  physicalRow->setObjectName(QStringLiteral("physicalKeyRow"));
  physicalKey_ = new ToggleSwitch;
  physicalKey_->setObjectName(QStringLiteral("physicalKeySwitch"));
  physicalRow->setTrailing(physicalKey_);
  // The first argument is the switch and the second the key; each control passes nullopt for the
  // setting it does not edit.
  connect(physicalKey_, &QAbstractButton::toggled, this,
          [this](bool on) { viewModel_->updatePreferences(on, std::nullopt); });
  voice->addRow(physicalRow);

  auto* bindRow = new SettingsRow(texts::bindKey(), texts::bindKeyHint());
  bindRow->setObjectName(QStringLiteral("bindKeyRow"));
  keyField_ = new VoiceKeyField;
  bindRow->setTrailing(keyField_);
  voice->addRow(bindRow);

  auto* resetRow = new SettingsRow(texts::resetKey());
  resetRow->setObjectName(QStringLiteral("resetKeyRow"));
  resetRow->setShowsChevron(true);
  // Resetting is an ordinary key edit with a fixed id, so the new key reaches the key field by way
  // of showPreferences.
  connect(resetRow, &QAbstractButton::clicked, this,
          [this] { viewModel_->updatePreferences(std::nullopt, kSpaceKeyId); });
  voice->addRow(resetRow);
  rows->addWidget(voice);

  auto* app = new SettingsGroup(list);
  auto* aboutRow = new SettingsRow(texts::about());
  aboutRow->setObjectName(QStringLiteral("aboutRow"));
  aboutRow->setShowsChevron(true);
  connect(aboutRow, &QAbstractButton::clicked, this,
          [this] { openNested(QStringLiteral("settingsAbout")); });
  app->addRow(aboutRow);

  updateRow_ = new SettingsRow(texts::checkForUpdate());
  updateRow_->setObjectName(QStringLiteral("checkForUpdateRow"));
  updateRow_->setCursor(Qt::PointingHandCursor);
  connect(updateRow_, &QAbstractButton::clicked, this, [this] {
    // A slot cannot await, so the task is handed over with a short name, and its progress comes
    // back through updateCheckChanged below.
    crash::spawn(viewModel_->checkForUpdateCommand().execute(), "check for an update");
  });
  app->addRow(updateRow_);

  auto* diagnosticsRow = new SettingsRow(texts::diagnostics());
  diagnosticsRow->setObjectName(QStringLiteral("diagnosticsRow"));
  diagnosticsRow->setShowsChevron(true);
  connect(diagnosticsRow, &QAbstractButton::clicked, this,
          [this] { openNested(QStringLiteral("settingsDiagnostic")); });
  app->addRow(diagnosticsRow);
  rows->addWidget(app);
  // Takes up the spare height, so the groups stay together at the top when the list is shorter
  // than the viewport.
  rows->addStretch();

  // The list already has its layout and rows here; QScrollArea needs the layout in place before it
  // is given the widget.
  auto* scroll = listScrollArea(list, this);
  scroll->setObjectName(QStringLiteral("settingsScroll"));

  auto* logout = new QPushButton(texts::logout(), this);
  logout->setObjectName(QStringLiteral("logoutButton"));
  logout->setFlat(true);
  logout->setFocusPolicy(Qt::NoFocus);
  logout->setCursor(Qt::PointingHandCursor);
  QFont logoutFont = logout->font();
  logoutFont.setPixelSize(kRowTitlePixelSize + 1);
  logoutFont.setBold(true);
  logout->setFont(logoutFont);
  logout->setMinimumHeight(kRowHeight);
  // The pressed colour is the same one at 40 percent opacity: alpha 102 of 255 is hex 66, so the
  // name reads "#66" followed by red, green and blue. HexArgb is needed because the default form
  // of name() drops the alpha.
  logout->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; border: none; background: "
                     "transparent; } QPushButton:pressed { color: %2; }")
          .arg(style::kDestructiveColor.name(),
               QColor(style::kDestructiveColor.red(), style::kDestructiveColor.green(),
                      style::kDestructiveColor.blue(), 102)
                   .name(QColor::HexArgb)));
  connect(logout, &QPushButton::clicked, this, &SettingsPage::confirmLogout);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, kLogoutGap);
  layout->setSpacing(0);
  layout->addWidget(bar);
  // The stretch gives all spare height to the list, so the logout button stays below it and does
  // not scroll away.
  layout->addWidget(scroll, 1);
  layout->addWidget(logout);

  auto* preferencesChanged = new NotifierSignal(*viewModel_, this);
  connect(preferencesChanged, &NotifierSignal::changed, this, &SettingsPage::showPreferences);
  auto* updateCheckChanged = new NotifierSignal(viewModel_->checkForUpdateCommand(), this);
  connect(updateCheckChanged, &NotifierSignal::changed, this, &SettingsPage::showUpdateCheck);
  // The signals report later changes only, so both views are filled once by hand. The controls and
  // connections must exist before the load below starts, or its result could be missed.
  showPreferences();
  showUpdateCheck();

  // Every press on the page takes the keyboard focus away first.
  qApp->installEventFilter(this);
  crash::spawn(viewModel_->loadPreferences(), "load the preferences");
}

SettingsPage::~SettingsPage() {
  // Taken off first, so no application event reaches the page's filter while the page is being
  // torn down. The view model is then disposed while it still exists.
  qApp->removeEventFilter(this);
  viewModel_->dispose();
}

QWidget* SettingsPage::buildUserCard(const std::optional<AuthUser>& user) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("userCard"));
  auto* avatar = new UserAvatar(kAvatarSize, user ? user->avatarUrl : std::nullopt, card);
  auto* name =
      textLabel(user ? user->name : texts::noName(), kNamePixelSize, style::kTextColor, true);
  name->setObjectName(QStringLiteral("userName"));
  const std::optional<QString> phone = user ? user->phone : std::nullopt;
  // An absent and an empty phone number both give the placeholder text.
  auto* phoneLabel = textLabel(phone && !phone->isEmpty() ? *phone : texts::noPhone(),
                               kPhonePixelSize, kSystemGrey);
  phoneLabel->setObjectName(QStringLiteral("userPhone"));
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->addWidget(name);
  text->addWidget(phoneLabel);
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(kRowPadding, 10, kRowPadding, 10);
  layout->setSpacing(12);
  layout->addWidget(avatar);
  layout->addLayout(text, 1);
  return card;
}

void SettingsPage::showPreferences() {
  const std::optional<Preferences>& preferences = viewModel_->preferences();
  // The toggled signal is wired to updatePreferences, so a plain setChecked that changed the state
  // would send the value just read back as a new edit.
  physicalKey_->setOnQuietly(preferences && preferences->physicalPttEnabled);
  // Without preferences the switch is off and disabled and the key field has no handler, so
  // neither control can send an edit.
  physicalKey_->setEnabled(preferences.has_value());
  if (preferences) {
    keyField_->setKeyId(preferences->pttKeyboardKeyId);
    keyField_->setOnKeySelected(
        [this](LogicalKeyId id) { viewModel_->updatePreferences(std::nullopt, id); });
  } else {
    keyField_->setKeyId(std::nullopt);
    keyField_->setOnKeySelected(nullptr);
  }
}

void SettingsPage::showUpdateCheck() {
  const AsyncCommand<void>& command = viewModel_->checkForUpdateCommand();
  // Tested before the result, so a repeated check shows the spinner whatever an earlier run left
  // behind. A check that succeeded looks the same as one never started: just the chevron.
  if (command.running()) {
    auto* spinner = new ActivityIndicator(kSpinnerRadius);
    spinner->setObjectName(QStringLiteral("updateSpinner"));
    // A row can show a chevron and a trailing widget side by side, so the chevron has to be turned
    // off explicitly.
    updateRow_->setShowsChevron(false);
    updateRow_->setTrailing(spinner);
  } else if (command.result() && command.result()->isError()) {
    auto* failed =
        textLabel(texts::updateFailed(), kTrailingTextPixelSize, style::kDestructiveColor);
    failed->setObjectName(QStringLiteral("updateFailed"));
    updateRow_->setShowsChevron(false);
    updateRow_->setTrailing(failed);
  } else {
    updateRow_->setTrailing(nullptr);
    updateRow_->setShowsChevron(true);
  }
}

void SettingsPage::openNested(const QString& route) {
  // Outside a settings dialog there is nothing to push onto and the press does nothing. The
  // outcome of the push is not acted on.
  if (SettingsDialog* dialog = SettingsDialog::of(this)) {
    [[maybe_unused]] const VoidResult pushed = dialog->pushNamed(route);
  }
}

void SettingsPage::confirmLogout() {
  // The panel closes first; the question is asked over the page that was under it.
  QPointer<QWidget> under = router::Navigator::rootOf(this);
  // The root is looked up before this call, while the page is still in the widget tree. The page
  // must survive until the handler returns, because the next line still reads its members.
  SettingsDialog::closeSettings(this);
  crash::spawn(askToLogOut(under, &auth_, waitForBoardSaves_), "log out");
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // The filter sees presses for the whole application, so those outside the page are passed
    // over. A press on the key field is exempt because it would otherwise end the field's own key
    // capture.
    if (target && (target == this || isAncestorOf(target)) && target != keyField_) {
      if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
      }
    }
  }
  // The press is not consumed here, so the widget under it still gets its click after the focus
  // has been cleared.
  return QWidget::eventFilter(watched, event);
}

}  // namespace solvane::app
