/*
 * Warns about deleting the account and carries the deletion through to the sign-out. A click on
 * the button starts a chain of coroutines: one asks for confirmation, the next runs the view
 * model's delete command and then either closes the settings and signs out or reports the failure.
 * The command's notifications drive the action area, so the page itself keeps no record of
 * progress. The chain holds the page weakly and the view model by shared pointer, which lets a
 * confirmed deletion finish after the page has gone.
 */
#include "app/settings/delete_account_page.h"

#include "app/settings/settings_style.h"
#include "app/settings/settings_texts.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/assets.h"
#include "app/ui/bullet_row.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/ui_style.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include "toolkit/crash/guarded.h"

namespace solvane::app {

using namespace settings_style;
namespace texts = settings_texts;

namespace {

constexpr int kIconSize = 48;
constexpr int kHeadingPixelSize = 18;
constexpr int kBulletPixelSize = 15;
constexpr int kButtonHeight = 48;
constexpr int kMargin = 20;

// The values are the indexes of the widgets in actionArea_, so they must follow the order of its
// addWidget calls: button 0, spinner 1, empty widget 2.
enum ActionArea { confirmButton, spinner, nothing };

// The warning mark in the system red (the art's shape, coloured here).
QPixmap redDangerMark(qreal ratio) {
  ensureAssets();
  const QImage art(QStringLiteral(":/assets/icons/danger.png"));
  // Scaled in device pixels: a ratio of 2 gives a box of 96 by 96, which keeps the mark sharp. The
  // format has the alpha channel that the tinting below depends on.
  QImage tinted =
      art.scaled(QSize(kIconSize, kIconSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&tinted);
  // SourceIn weighs the fill by the alpha already in the image: opaque pixels take the full red,
  // clear ones stay clear and soft edges stay soft.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), style::kDestructiveColor);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(tinted);
  // Makes those 96 pixels count as 48 logical units; without it the mark would be drawn at twice
  // its size and cut off by its label.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// `auth` is a plain pointer that is used after the request has been answered, so the repository
// must outlive this coroutine, not just the page.
QCoro::Task<void> deleteAndSignOut(QPointer<DeleteAccountPage> page,
                                   std::shared_ptr<DeleteAccountViewModel> viewModel,
                                   AuthRepository* auth, BoardSavesWait waitForSaves) {
  // The reference stays valid across the wait because this coroutine's own shared pointer keeps
  // the view model alive.
  AsyncCommand<void>& command = viewModel->deleteCommand();
  co_await command.execute();
  if (!command.result()) co_return;  // a run was already going
  if (command.result()->isOk()) {
    // Closing comes before the sign-out, which may have to wait for board saves. The page may be
    // destroyed by it, so nothing below on this path touches the page.
    if (page) SettingsDialog::closeSettings(page);
    auto signingOut = signOutAfterBoardSaves(auth, std::move(waitForSaves));
    co_await signingOut;
    co_return;
  }
  // With the page gone there is nowhere to show the failure, and the account stays signed in.
  if (!page) co_return;
  AlertOptions options;
  options.message = texts::deleteFailedMessage();
  co_await showAlert(page, texts::deleteFailedTitle(), std::move(options));
}

QCoro::Task<void> askThenDelete(QPointer<DeleteAccountPage> page,
                                std::shared_ptr<DeleteAccountViewModel> viewModel,
                                AuthRepository* auth, BoardSavesWait waitForSaves) {
  AlertOptions options;
  options.message = texts::confirmDeleteMessage();
  options.cancelText = texts::cancel();
  options.confirmText = texts::confirmDelete();
  options.destructive = true;
  auto alert = showAlert(page, texts::confirmDeleteTitle(), std::move(options));
  const std::optional<bool> confirmed = co_await std::move(alert);
  // An empty optional also differs from true, so an alert that ends without an answer stops here
  // just as Cancel does.
  if (confirmed != true) co_return;
  // `page` may be null by now; the confirmed deletion goes ahead all the same.
  auto deleting = deleteAndSignOut(page, std::move(viewModel), auth, std::move(waitForSaves));
  co_await deleting;
}

}  // namespace

// The command's function captures `this`, so the view model must stay at one address; the page
// creates it on the heap and shares the pointer.
DeleteAccountViewModel::DeleteAccountViewModel(AccountService& accounts)
    : accounts_(accounts), deleteCommand_([this] { return accounts_.deleteAccount(); }) {}

DeleteAccountPage::DeleteAccountPage(AccountService& accounts, AuthRepository& auth,
                                     BoardSavesWait waitForBoardSaves, QWidget* parent)
    : QWidget(parent),
      auth_(auth),
      waitForBoardSaves_(std::move(waitForBoardSaves)),
      viewModel_(std::make_shared<DeleteAccountViewModel>(accounts)) {
  setObjectName(QStringLiteral("deleteAccountPage"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, style::kPanelColor);
  setPalette(colours);

  auto* bar = new NavigationBar(texts::deleteTitle(), true, this);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("dangerIcon"));
  icon->setPixmap(redDangerMark(devicePixelRatioF()));
  icon->setFixedSize(kIconSize, kIconSize);
  auto* heading = new QLabel(texts::riskHeading(), this);
  heading->setObjectName(QStringLiteral("riskHeading"));
  QFont headingFont = heading->font();
  headingFont.setPixelSize(kHeadingPixelSize);
  headingFont.setBold(true);
  heading->setFont(headingFont);

  QFont bulletFont = font();
  bulletFont.setPixelSize(kBulletPixelSize);
  QFont strongFont = bulletFont;
  strongFont.setBold(true);
  auto* notice30Days = new BulletRow(texts::deleteNotice30Days(), {bulletFont, style::kTextColor});
  auto* noticeCancel = new BulletRow(texts::deleteNoticeCancel(), {bulletFont, style::kTextColor});
  auto* noticePermanent =
      new BulletRow(texts::deleteNoticePermanent(), {strongFont, style::kDestructiveColor});

  auto* button = new QPushButton(texts::deleteMyAccount());
  button->setObjectName(QStringLiteral("deleteAccountButton"));
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(kButtonHeight);
  QFont buttonFont = button->font();
  buttonFont.setPixelSize(kBulletPixelSize + 1);
  buttonFont.setBold(true);
  button->setFont(buttonFont);
  const QColor red = style::kDestructiveColor;
  // An alpha of 102 out of 255 is 40 per cent, written as the leading "66" of the HexArgb form;
  // the plain name() used for the normal state carries no alpha.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: "
                     "12px; } QPushButton:pressed { background: %2; }")
          .arg(red.name(), QColor(red.red(), red.green(), red.blue(), 102).name(QColor::HexArgb)));
  connect(button, &QPushButton::clicked, this, &DeleteAccountPage::confirmDelete);

  actionArea_ = new QStackedWidget(this);
  actionArea_->setObjectName(QStringLiteral("deleteActionArea"));
  actionArea_->addWidget(button);
  auto* spinnerHolder = new QWidget;
  auto* spinnerLayout = new QHBoxLayout(spinnerHolder);
  spinnerLayout->addWidget(new ActivityIndicator(kSpinnerRadius), 0, Qt::AlignCenter);
  actionArea_->addWidget(spinnerHolder);
  actionArea_->addWidget(new QWidget);
  // One fixed height for the three states, so switching between them does not move the text above.
  actionArea_->setFixedHeight(kButtonHeight);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  body->setSpacing(12);
  body->addWidget(icon, 0, Qt::AlignHCenter);
  body->addWidget(heading, 0, Qt::AlignHCenter);
  body->addSpacing(8);
  body->addWidget(notice30Days);
  body->addWidget(noticeCancel);
  body->addWidget(noticePermanent);
  body->addStretch();
  body->addWidget(actionArea_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addLayout(body, 1);

  auto* commandChanged = new NotifierSignal(viewModel_->deleteCommand(), this);
  connect(commandChanged, &NotifierSignal::changed, this, &DeleteAccountPage::showActionArea);
  showActionArea();
}

// Leaving the page does not cancel a running deletion; its coroutine has its own share of the view
// model.
DeleteAccountPage::~DeleteAccountPage() = default;

// Running is tested first, then whether a result exists at all. A failed result counts too, so the
// button does not return after an error, and another try needs a new page with a new command.
void DeleteAccountPage::showActionArea() {
  const AsyncCommand<void>& command = viewModel_->deleteCommand();
  actionArea_->setCurrentIndex(command.running()  ? spinner
                               : command.result() ? nothing
                                                  : confirmButton);
}

// The wait function is copied, not moved, because a cancelled question leaves the button in place
// and the next click needs the function again.
void DeleteAccountPage::confirmDelete() {
  crash::spawn(askThenDelete(this, viewModel_, &auth_, waitForBoardSaves_), "delete the account");
}

}  // namespace solvane::app
