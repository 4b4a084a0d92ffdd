/*
 * Places and paints a title bar of fixed height, and draws the chevron used by its back control.
 * The title, back control and trailing widget are children positioned by hand in layOut, which
 * runs on each resize and after the trailing widget changes. A click on the back control climbs
 * from the bar to the widget its navigator holds as a page, then pops that page.
 */
#include "app/ui/navigation_bar.h"

#include "app/ui/child_slot.h"
#include "app/ui/ui_style.h"
#include "toolkit/router/navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace solvane::app {
namespace {

constexpr int kSideMargin = 8;
// Also the width kept free at both ends of the title and the largest width a trailing widget gets.
constexpr int kBackWidth = 44;
constexpr qreal kChevronHeight = 12;

// The back control: a chevron and the word for going back, in the action colour.
class BackButton final : public QAbstractButton {
 public:
  explicit BackButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("navigationBack"));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("返回"));
    setFixedSize(kBackWidth, NavigationBar::kHeight);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    QColor colour = style::kActionColor;
    if (isDown()) colour.setAlphaF(0.4f);
    // At a height of 44 the area is 22 wide and starts at x 6, so the chevron is centred at x 17,
    // left of the button's middle.
    paintChevron(painter, QRectF(0, 0, height() / 2.0, height()).translated(6, 0), colour, true);
  }
};

// Closes the page that holds `widget` in its navigator.
void closePageOf(QWidget* widget) {
  router::Navigator* navigator = router::Navigator::of(widget);
  if (!navigator) return;
  // The bar sits somewhere inside the page, so each ancestor is tried until one is a page the
  // navigator holds. The loop ends with the pop and does not touch the widget again.
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (navigator->contains(w)) {
      navigator->popRoute(w);
      return;
    }
  }
}

}  // namespace

void paintChevron(QPainter& painter, const QRectF& area, const QColor& colour, bool back) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour);
  pen.setWidthF(back ? 2.6 : 2.0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  const qreal h = back ? kChevronHeight * 1.6 : kChevronHeight;
  const qreal w = h / 2;
  const QPointF c = area.center();
  QPainterPath chevron;
  // The sign of tip sets the direction. For back, h is 19.2 and w is 9.6, so tip is -4.8 and the
  // point lies left of the centre; otherwise tip is 3 and it lies to the right.
  const qreal tip = back ? -w / 2 : w / 2;
  chevron.moveTo(c.x() - tip, c.y() - h / 2);
  chevron.lineTo(c.x() + tip, c.y());
  chevron.lineTo(c.x() - tip, c.y() + h / 2);
  painter.drawPath(chevron);
  painter.restore();
}

NavigationBar::NavigationBar(const QString& title, bool withBack, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)) {
  setObjectName(QStringLiteral("navigationBar"));
  setFixedHeight(kHeight);
  title_->setObjectName(QStringLiteral("navigationTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  QFont font = title_->font();
  font.setPixelSize(style::kTitlePixelSize);
  font.setBold(true);
  title_->setFont(font);
  if (withBack) {
    back_ = new BackButton(this);
    connect(back_, &QAbstractButton::clicked, this, [this] { closePageOf(this); });
  }
}

void NavigationBar::setTrailing(QWidget* widget) {
  replaceSlotWidget(trailing_, widget, *this);
  // Swapping the widget does not resize the bar, so the new one has to be placed here.
  layOut();
}

void NavigationBar::resizeEvent(QResizeEvent* /*event*/) { layOut(); }

void NavigationBar::layOut() {
  // Both ends reserve the same 52 pixels, whether or not a control is there, so the title stays
  // centred: a bar 320 wide gives it 216. Below 104 the width is held at 0.
  const int side = kBackWidth + kSideMargin;
  title_->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
  if (back_) back_->move(0, 0);
  if (trailing_) {
    const QSize size = trailing_->sizeHint().boundedTo(QSize(kBackWidth, kHeight));
    trailing_->setGeometry(width() - kSideMargin - size.width(), (height() - size.height()) / 2,
                           size.width(), size.height());
  }
}

void NavigationBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(style::kSeparatorColor);
  // Half a pixel up puts the line in the middle of the bottom pixel row, 43.5 for a height of 44.
  painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

}  // namespace solvane::app
