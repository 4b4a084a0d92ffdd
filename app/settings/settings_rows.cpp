/*
 * Provides the building blocks of a settings list: rows, the rounded group that stacks them, and
 * the scroll area around it all. A row has no QLayout; layOut places its labels and trailing
 * widget by hand and has to run again after each change of size, trailing widget or chevron. The
 * chevron is painted rather than being a widget, in the strip layOut keeps free for it. Groups use
 * a real layout and put the separators between rows themselves.
 */
#include "app/settings/settings_rows.h"

#include "app/settings/settings_style.h"
#include "app/ui/child_slot.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/ui_style.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace solvane::app {

using namespace settings_style;

namespace {

QLabel* plainLabel(const QString& text, int pixelSize, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  // Presses on the text fall through to the row, which is the button.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, colour);
  label->setPalette(colours);
  return label;
}

}  // namespace

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent),
      title_(plainLabel(title, kRowTitlePixelSize, style::kTextColor, this)) {
  setFocusPolicy(Qt::NoFocus);
  if (!subtitle.isEmpty()) {
    subtitle_ = plainLabel(subtitle, kRowSubtitlePixelSize, style::kSecondaryTextColor, this);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The height is settled here for good, since a subtitle can only be given at construction.
  setFixedHeight(subtitle_ ? kRowWithSubtitleHeight : kRowHeight);
}

QSize SettingsRow::sizeHint() const {
  return {200, subtitle_ ? kRowWithSubtitleHeight : kRowHeight};
}

void SettingsRow::setTrailing(QWidget* widget) {
  // Leaves chevron_ as it was, so a caller that swaps a status for the chevron also calls
  // setShowsChevron. The new widget has no place until layOut has run.
  replaceSlotWidget(trailing_, widget, *this);
  layOut();
  update();
}

void SettingsRow::setShowsChevron(bool shows) {
  chevron_ = shows;
  // Overrides any cursor the caller set before.
  setCursor(shows ? Qt::PointingHandCursor : Qt::ArrowCursor);
  layOut();
  update();
}

void SettingsRow::resizeEvent(QResizeEvent* /*event*/) { layOut(); }

bool SettingsRow::event(QEvent* event) {
  // With no layout on the row, Qt posts this event to it when a visible child's size hint changes,
  // and nothing else would move the child.
  if (event->type() == QEvent::LayoutRequest) layOut();
  return QWidget::event(event);
}

void SettingsRow::layOut() {
  // `right` is the edge still free and moves left as the chevron and then the trailing widget
  // claim their width plus a gap; the title gets what remains.
  int right = width() - kRowPadding;
  if (chevron_) right -= kChevronWidth + 6;
  if (trailing_) {
    const QSize size = trailing_->sizeHint();
    trailing_->setGeometry(right - size.width(), (height() - size.height()) / 2, size.width(),
                           size.height());
    right -= size.width() + 8;
  }
  // In a row too narrow for its contents the text shrinks to nothing instead of getting a negative
  // width.
  const int textWidth = std::max(0, right - kRowPadding);
  if (subtitle_) {
    const int titleHeight = title_->sizeHint().height();
    const int subtitleHeight = subtitle_->sizeHint().height();
    // Centres the two labels and their 2 pixel gap as one block: in a row 60 high with labels of
    // 20 and 16, top is 11, the subtitle starts at 33 and 11 pixels remain below.
    const int top = (height() - titleHeight - subtitleHeight - 2) / 2;
    title_->setGeometry(kRowPadding, top, textWidth, titleHeight);
    subtitle_->setGeometry(kRowPadding, top + titleHeight + 2, textWidth, subtitleHeight);
  } else {
    // The label takes the full height because QLabel centres its text vertically by default.
    title_->setGeometry(kRowPadding, 0, textWidth, height());
  }
}

void SettingsRow::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Only a row with a chevron lights up when pressed, so one holding just a switch does not.
  if (isDown() && chevron_) painter.fillRect(rect(), kSecondaryFill);
  if (chevron_) {
    const QRectF area(width() - kRowPadding - kChevronWidth, 0, kChevronWidth, height());
    paintChevron(painter, area, kSystemGrey);
  }
}

SettingsGroup::SettingsGroup(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void SettingsGroup::addRow(QWidget* row) {
  // No line goes above the first row. Later rows add two items each, so three rows make five.
  if (layout_->count() > 0) {
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setObjectName(QStringLiteral("separator"));
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, style::kSeparatorColor);
    line->setPalette(colours);
    line->setAutoFillBackground(true);
    auto* inset = new QHBoxLayout;
    // Indents the line by the same padding as the titles, so it starts where their text does.
    inset->setContentsMargins(kRowPadding, 0, 0, 0);
    inset->addWidget(line);
    layout_->addLayout(inset);
  }
  layout_->addWidget(row);
}

void SettingsGroup::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kGroupColor);
  painter.drawRoundedRect(QRectF(rect()), kGroupRadius, kGroupRadius);
}

QScrollArea* listScrollArea(QWidget* list, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the list follow the viewport's width, which matters as there is no horizontal bar to
  // reach anything cut off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  scroll->setWidget(list);
  useThinScrollBar(scroll);
  return scroll;
}

void useThinScrollBar(QAbstractScrollArea* area) {
  // A radius of 3 on a 6 pixel bar rounds the handle's ends fully, and the minimum height keeps it
  // easy to grab in a long list. Zero-height line parts remove the arrow buttons.
  area->verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
      "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 70); border-radius: 3px; "
      "min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

}  // namespace solvane::app
