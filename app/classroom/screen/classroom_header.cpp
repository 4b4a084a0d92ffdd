/*
 * Builds the small widgets of the classroom's top left corner: the pupil's chip, the lesson chip
 * and the sign-in button. The two chips share helpers that make labels and wrap a row of them in a
 * frosted panel, and they fix their own size once the row is filled. The clickable widgets follow
 * one protocol: a left press sets a pressed flag, and the callback runs only if the release comes
 * while the flag is set and the pointer is still inside.
 */
#include "app/classroom/screen/classroom_header.h"

#include "app/classroom/screen/classroom_formats.h"
#include "app/ui/frosted_panel.h"
#include "app/ui/user_avatar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace solvane::app {
namespace {

const QColor kChipTint(0, 0, 0, 179);
const QColor kChipPressedTint(0, 0, 0, 230);
constexpr int kChipRadius = 10;

QLabel* plainLabel(const QString& text, int pixelSize, bool bold, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Names and titles come from the service: never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  // Labels let the mouse through, so that a press on the text is handled by the widget around
  // them.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QLabel* pillLabel(const QString& text, const QColor& fill, bool bordered, QWidget* parent) {
  QLabel* label = plainLabel(text, 12, true, parent);
  // The alpha goes in as 0 to 255: a fill at 60 % opacity arrives as 153.
  label->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); color: white;"
                                      " border-radius: 8px; padding: 1px 6px; %5 }")
                           .arg(fill.red())
                           .arg(fill.green())
                           .arg(fill.blue())
                           .arg(fill.alpha())
                           .arg(bordered ? QStringLiteral("border: 1px solid white;") : QString()));
  return label;
}

// A chip's frosted panel with its contents in a row.
FrostedPanel* chipPanel(QWidget* contents, QWidget* parent) {
  // The size is taken from the finished row, so the contents must be complete before this call.
  // The extra 18 and 10 are the panel's paddings, 8 + 10 across and 5 + 5 down: a 100 by 30 row
  // gives a 118 by 40 panel. Change them together.
  contents->adjustSize();
  const QSize size = contents->sizeHint();
  auto* panel = new FrostedPanel({.padding = QMargins(8, 5, 10, 5),
                                  .borderRadius = kChipRadius,
                                  .width = size.width() + 18,
                                  .height = std::max(20, size.height() + 10),
                                  .color = kChipTint},
                                 contents, parent);
  return panel;
}

}  // namespace

UserChip::UserChip(const AuthUser& user, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("userChip"));
  setCursor(Qt::PointingHandCursor);
  auto* contents = new QWidget;
  contents->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(contents);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* avatar = new UserAvatar(30, user.avatarUrl, contents);
  row->addWidget(avatar);
  name_ =
      plainLabel(user.name.isEmpty() ? QStringLiteral("无姓名") : user.name, 16, false, contents);
  row->addWidget(name_);
  // Without a rank title no badge is made, and rankBadge() stays null.
  if (user.rankTitle) {
    // The count is capped before it is narrowed to int, so a huge one cannot wrap to a negative
    // number and get the lowest colour. The cap, 1,073,741,824, is far above the last threshold of
    // 400.
    QColor fill = rankColorFor(static_cast<int>(std::min<std::int64_t>(user.lessonCount, 1 << 30)));
    badge_ = pillLabel(*user.rankTitle, fill, true, contents);
    row->addWidget(badge_);
  }
  panel_ = chipPanel(contents, this);
  setFixedSize(panel_->size());
}

QString UserChip::shownName() const { return name_->text(); }

void UserChip::setPressed(bool pressed) {
  pressed_ = pressed;
  panel_->setPanelColor(pressed ? kChipPressedTint : kChipTint);
}

void UserChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setPressed(true);
  // Accepted for every button, so the press does not travel on to the parent widget.
  event->accept();
}

void UserChip::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  // Cleared before the callback runs, so that no member has to be touched after it returns.
  setPressed(false);
  // A release outside the chip is a cancelled tap.
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void UserChip::hideEvent(QHideEvent* event) {
  // A chip hidden in mid-press would otherwise come back dark; with the flag cleared, a late
  // release is ignored too.
  setPressed(false);
  QWidget::hideEvent(event);
}

SubjectChip::SubjectChip(LessonSubject subject, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("subjectChip"));
  // The chip only displays, so clicks on it go to whatever lies beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QColor fill = subjectColor(subject);
  fill.setAlphaF(0.6);
  auto* contents = new QWidget;
  auto* row = new QHBoxLayout(contents);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_ = pillLabel(subjectLabel(subject), fill, false, contents);
  row->addWidget(label_);
  remaining_ = plainLabel(QStringLiteral("备课中"), 14, false, contents);
  // Wide enough for "88:88", so the chip does not twitch as the seconds change.
  remaining_->setMinimumWidth(remaining_->fontMetrics().horizontalAdvance(QStringLiteral("88:88")));
  row->addWidget(remaining_);
  auto* panel = chipPanel(contents, this);
  setFixedSize(panel->size());
}

void SubjectChip::setRemaining(std::optional<std::chrono::milliseconds> remaining) {
  // Milliseconds convert to microseconds without loss, and the part below a second is dropped:
  // 90,500 ms shows as "01:30".
  remaining_->setText(remaining ? formatDuration(*remaining, QStringLiteral("mm:ss"))
                                : QStringLiteral("备课中"));
}

QString SubjectChip::remainingText() const { return remaining_->text(); }
QString SubjectChip::subjectText() const { return label_->text(); }

SignInButton::SignInButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("signInButton"));
  setCursor(Qt::PointingHandCursor);
  // The button can be reached with Tab, but a click does not move the keyboard focus to it.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("登录"));
  QFont bold = font();
  bold.setPixelSize(16);
  bold.setBold(true);
  setFont(bold);
  // Must follow setFont, because sizeHint() measures the label in the widget's current font.
  setFixedSize(sizeHint());
}

QSize SignInButton::sizeHint() const {
  const int text = fontMetrics().horizontalAdvance(QStringLiteral("登录"));
  // The sum is the label, a 16 px icon, a 6 px gap and 32 px of side margin, with 100 as the
  // least. A 32 px label needs 86 and gets 100; a 60 px label gets 114.
  return {std::max(100, text + 16 + 6 + 32), 36};
}

void SignInButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Applies to everything painted below, so icon and label fade with the background.
  painter.setOpacity(pressed_ ? 0.4 : 1.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 122, 255));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);

  // A person: head and shoulders.
  const int textWidth = fontMetrics().horizontalAdvance(QStringLiteral("登录"));
  // Centres icon, gap and label as one group. With a width of 100 and a 32 px label, the group is
  // 54 wide and starts at 23, and the text starts 22 further on, at 45.
  const qreal left = (width() - (16 + 6 + textWidth)) / 2.0;
  const qreal middle = height() / 2.0;
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(left + 8, middle - 3.5), 3.5, 3.5);
  QPainterPath shoulders;
  // The curve runs between two points on the same level with both control points 6 px higher,
  // which gives a dome under the head; closing the path draws its flat base.
  shoulders.moveTo(left + 1, middle + 7);
  shoulders.cubicTo(left + 1, middle + 1, left + 15, middle + 1, left + 15, middle + 7);
  shoulders.closeSubpath();
  painter.drawPath(shoulders);

  painter.setPen(Qt::white);
  painter.drawText(QRectF(left + 22, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("登录"));
}

void SignInButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  update();
}

void SignInButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  update();
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void SignInButton::keyPressEvent(QKeyEvent* event) {
  // Without a callback the key falls through to the base class, which leaves it for the parent.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
       event->key() == Qt::Key_Space) &&
      onTap_) {
    onTap_();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace solvane::app
