/*
 * Shows the saved users as buttons and turns mouse, keyboard and menu input into two requests, a
 * quick login or a deletion. Each button reports only that it was used; the view adds the user's
 * id and passes the request on, and neither signs in nor deletes anything itself. The view
 * rebuilds its buttons whenever a new list is set, and remembers the busy state so that buttons
 * made during a sign-in start disabled.
 */
#include "app/login/saved_user_login_view.h"

#include "app/login/flow_layout.h"
#include "app/login/login_texts.h"
#include "app/ui/ui_style.h"
#include "app/ui/user_avatar.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane::app {
namespace {

constexpr int kNameGap = 4;
const QColor kGreyText{142, 142, 147};
constexpr qreal kDisabledOpacity = 0.5;

// Plain text format keeps a name that contains markup characters from being rendered as rich text.
QLabel* greyLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(style::kBodyPixelSize);
  label->setFont(font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, kGreyText);
  label->setPalette(colours);
  return label;
}

}  // namespace

SavedUserButton::SavedUserButton(const AuthUser& user, QWidget* parent)
    : QWidget(parent), userId_(user.id) {
  setObjectName(QStringLiteral("savedUser%1").arg(user.id));
  setFixedWidth(kWidth);
  setCursor(Qt::PointingHandCursor);
  // Focus arrives by Tab and not by a click, so a click alone does not bring up the focus ring.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(user.name);

  auto* avatar = new UserAvatar(kAvatarSize, user.avatarUrl, this);
  avatar_ = avatar;
  // Presses on the picture or the name go through to the button, whose handlers tell a click from
  // a long press.
  avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* name = greyLabel(QString(), this);
  name->setObjectName(QStringLiteral("savedUserName"));
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The label is created empty and filled here because eliding needs the metrics of its final
  // font. A name wider than 64 pixels ends in an ellipsis, while the accessible name stays whole.
  name->setText(name->fontMetrics().elidedText(user.name, Qt::ElideRight, kWidth));
  name->setToolTip(user.name);
  name->setAlignment(Qt::AlignHCenter);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kRingRoom, 0, 0);
  layout->setSpacing(kNameGap);
  layout->addWidget(avatar, 0, Qt::AlignHCenter);
  layout->addWidget(name);

  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPress);
  connect(&longPress_, &QTimer::timeout, this, &SavedUserButton::deleteRequested);

  // The effect stays attached and is only switched on and off: off at first, so an enabled button
  // is drawn at full opacity. The widget owns it once it is set.
  faded_ = new QGraphicsOpacityEffect(this);
  faded_->setOpacity(kDisabledOpacity);
  faded_->setEnabled(false);
  setGraphicsEffect(faded_);
}

void SavedUserButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  longPress_.start();
  // Accepting the press keeps it from travelling on to the parent widgets.
  event->accept();
}

// The running timer is what marks a short press, so it is read before it is stopped. Released
// after 300 ms inside the button, this is a click; after 600 ms the timer has fired at 500 ms and
// asked for the deletion already. A release outside the button counts as nothing.
void SavedUserButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // After a long press the release does nothing more.
  const bool wasShortPress = longPress_.isActive();
  longPress_.stop();
  if (wasShortPress && rect().contains(event->position().toPoint())) emit clicked();
  event->accept();
}

void SavedUserButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: emit clicked(); return;
    case Qt::Key_Delete: emit deleteRequested(); return;
    default: QWidget::keyPressEvent(event);
  }
}

// popup returns at once instead of blocking as exec does, so the menu is created on the heap and
// deletes itself when closed.
void SavedUserButton::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(login_text::deleteSavedUserTitle(), this, &SavedUserButton::deleteRequested);
  menu->popup(event->globalPos());
}

void SavedUserButton::paintEvent(QPaintEvent* /*event*/) {
  if (!hasFocus()) return;
  // The ring goes round the avatar, as the links' ring goes round their text.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(style::kFocusRingColor, style::kFocusRingWidth));
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on the ellipse's edge, so half its width is taken off the room. A ring
  // width of 2 would give an inset of -2, and the stroke's outer edge would lie exactly 3 pixels
  // outside the avatar, within the top margin.
  const qreal inset = -(kRingRoom - style::kFocusRingWidth / 2.0);
  painter.drawEllipse(QRectF(avatar_->geometry()).adjusted(inset, inset, -inset, -inset));
}

void SavedUserButton::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void SavedUserButton::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void SavedUserButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // A button disabled in the middle of a press must not ask for a deletion when the time runs
    // out.
    if (!isEnabled()) longPress_.stop();
    faded_->setEnabled(!isEnabled());
  }
  QWidget::changeEvent(event);
}

SavedUserLoginView::SavedUserLoginView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("savedUserLoginView"));
  setFixedWidth(kWidth);
  auto* prompt = greyLabel(login_text::savedUserPrompt(), this);
  prompt->setObjectName(QStringLiteral("savedUserPrompt"));
  prompt->setAlignment(Qt::AlignHCenter);
  grid_ = new QWidget(this);
  flow_ = new FlowLayout(kSpacing, grid_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kSpacing);
  layout->addWidget(prompt);
  layout->addWidget(grid_);
}

void SavedUserLoginView::setUsers(const std::vector<AuthUser>& users) {
  // A button may be the sender of what led here: it goes later, and out of the view now.
  for (SavedUserButton* button : buttons()) {
    flow_->removeWidget(button);
    button->hide();
    // Leaving grid_ at once matters because buttons() lists its direct children: an old button
    // awaiting deletion would otherwise still be counted and switched by setBusy. The loop runs
    // over a copy of the list, so detaching does not disturb it.
    button->setParent(nullptr);
    button->deleteLater();
  }
  for (const AuthUser& user : users) {
    auto* button = new SavedUserButton(user, grid_);
    // The id is copied for the lambdas, since the user is a reference into the caller's list and
    // may not outlive this call.
    const qint64 id = user.id;
    connect(button, &SavedUserButton::clicked, this, [this, id] { emit quickLoginRequested(id); });
    connect(button, &SavedUserButton::deleteRequested, this,
            [this, id] { emit deleteRequested(id); });
    button->setEnabled(!busy_);
    flow_->addWidget(button);
  }
  flow_->invalidate();
  updateGeometry();
}

void SavedUserLoginView::setBusy(bool busy) {
  busy_ = busy;
  for (SavedUserButton* button : buttons()) button->setEnabled(!busy);
}

// Looks the buttons up among the children each time, so there is no second list to keep in step
// with setUsers.
std::vector<SavedUserButton*> SavedUserLoginView::buttons() const {
  const auto found = grid_->findChildren<SavedUserButton*>(Qt::FindDirectChildrenOnly);
  return {found.begin(), found.end()};
}

}  // namespace solvane::app
