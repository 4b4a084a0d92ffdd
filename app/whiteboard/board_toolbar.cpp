/*
 * Builds and paints a vertical column of tool buttons and keeps it in step with the controller.
 * The toolbar's constructor walks a fixed table, makes one button per entry and stores the tool
 * and button pairs that later lookups and updates go through. A click only passes the tool to the
 * callback; the selected look follows when the controller notifies its listeners and sync() reads
 * the state back. The controller is held by reference and must outlive the toolbar.
 */
#include "app/whiteboard/board_toolbar.h"

#include "app/ui/assets.h"
#include "app/ui/frosted_panel.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace solvane::whiteboard {

namespace {

constexpr int kGap = 4;
constexpr int kPanelPadding = 6;
constexpr qreal kPanelRadius = 12;
const QColor kPanelColor(40, 40, 40, 110);
const QColor kSelectedBackground(0, 0, 0, 77);  // black at 30 %
const QColor kHoverBackground(0, 0, 0, 38);     // black at 15 %
constexpr qreal kIdleIconOpacity = 0.8;
constexpr qreal kDisabledOpacity = 0.4;

struct ToolIcon {
  BoardTool tool;
  const char* icon;
};

// Top to bottom.
constexpr ToolIcon kTools[] = {
    {BoardTool::image, "gallery_add"},
    {BoardTool::hanziGrid, "hanzi_grid"},
    {BoardTool::fourlines, "fourlines"},
    {BoardTool::circle, "circle"},
    {BoardTool::dashedLine, "dashed_line"},
    {BoardTool::solidLine, "solid_line"},
    {BoardTool::freehand, "pen"},
    {BoardTool::eraser, "eraser"},
    {BoardTool::trash, "trash"},
};

}  // namespace

// --- BoardToolButton -----------------------------------------------------------------------------

BoardToolButton::BoardToolButton(const QString& iconPath, QWidget* parent)
    : QAbstractButton(parent), icon_(new QSvgRenderer(iconPath, this)) {
  setFixedSize(kSide, kSide);
  setCursor(Qt::PointingHandCursor);
  // Clicking a tool leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  // Repainted as the pointer comes and goes, for the hover state.
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

BoardToolButton::~BoardToolButton() = default;

// sync() calls this for each button on every notification, so an unchanged state returns without
// scheduling a repaint.
void BoardToolButton::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void BoardToolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  const bool active = selected_ || isDown();
  if (!enabled) painter.setOpacity(kDisabledOpacity);
  // Pressed or selected shows the darker background; the pointer over a button the lighter one.
  const bool hovered = enabled && !active && underMouse();
  // A disabled button gets no background even when selected; only its icon's opacity still tells
  // the two apart.
  if (enabled && (active || hovered)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(active ? kSelectedBackground : kHoverBackground);
    painter.drawRoundedRect(rect(), kRadius, kRadius);
  }
  // The icon is drawn white whatever its own colours: rendered, then filled through its alpha.
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels and tagged with the ratio, so the icon stays sharp on dense screens: at
  // ratio 2 it holds 40 x 40 pixels but still covers 20 x 20 logical units.
  QImage icon(QSize(kIconSide, kIconSide) * ratio, QImage::Format_ARGB32_Premultiplied);
  icon.setDevicePixelRatio(ratio);
  icon.fill(Qt::transparent);
  {
    // The inner block ends this painter before the image is drawn onto the button.
    QPainter iconPainter(&icon);
    icon_->render(&iconPainter, QRectF(0, 0, kIconSide, kIconSide));
    iconPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    iconPainter.fillRect(QRectF(0, 0, kIconSide, kIconSide), Qt::white);
  }
  // The opacities multiply: an idle icon gets 0.8, a disabled one 0.4 * 0.8 = 0.32, a disabled but
  // selected one 0.4.
  painter.setOpacity(painter.opacity() * (active ? 1.0 : kIdleIconOpacity));
  const QPointF corner((width() - kIconSide) / 2.0, (height() - kIconSide) / 2.0);
  painter.drawImage(corner, icon);
}

// --- BoardToolbar --------------------------------------------------------------------------------

BoardToolbar::BoardToolbar(WhiteboardController& controller, SelectCallback onSelected,
                           QWidget* parent)
    : QWidget(parent), controller_(controller), onSelected_(std::move(onSelected)) {
  // Must stay ahead of the loop, whose buttons load their icons from the assets path as they are
  // constructed.
  app::ensureAssets();
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kGap);
  for (const ToolIcon& entry : kTools) {
    auto* button =
        new BoardToolButton(QStringLiteral(":/assets/icons/%1.svg").arg(entry.icon), column);
    button->setObjectName(QString::fromStdString(toString(entry.tool)));
    const BoardTool tool = entry.tool;
    connect(button, &QAbstractButton::clicked, this, [this, tool] {
      if (onSelected_) onSelected_(tool);
    });
    layout->addWidget(button);
    entries_.push_back({entry.tool, button});
  }
  app::FrostedPanelStyle style;
  style.padding = QMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
  style.borderRadius = kPanelRadius;
  // The column's width plus the padding on both sides: 36 + 2 * 6 = 48.
  style.width = BoardToolButton::kSide + 2 * kPanelPadding;
  style.color = kPanelColor;
  auto* panel = new app::FrostedPanel(style, column, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  // The listener covers later changes; the direct call gives the new buttons their first state.
  listener_ = controller_.addListener([this] { sync(); });
  sync();
}

// The listener captures this, so it has to be removed before the toolbar is gone.
BoardToolbar::~BoardToolbar() { controller_.removeListener(listener_); }

BoardToolButton* BoardToolbar::button(BoardTool tool) const {
  for (const Entry& entry : entries_) {
    if (entry.tool == tool) return entry.button;
  }
  return nullptr;
}

void BoardToolbar::sync() {
  const BoardTool current = controller_.tool();
  const bool enabled = controller_.isEnabled();
  for (const Entry& entry : entries_) {
    if (entry.tool == BoardTool::image) {
      // The picture button is hidden rather than left out, so button() finds it even when pictures
      // are unsupported.
      entry.button->setVisible(controller_.features().imageSupported);
    }
    // Trash is a command, so it stays unselected even if the controller reports it as the current
    // tool.
    entry.button->setSelected(entry.tool != BoardTool::trash && entry.tool == current);
    entry.button->setEnabled(enabled);
  }
}

}  // namespace solvane::whiteboard
