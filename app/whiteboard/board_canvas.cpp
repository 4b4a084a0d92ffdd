#include "app/whiteboard/board_canvas.h"

#include "app/whiteboard/board_controller.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTabletEvent>

#include <cmath>

namespace solvane::whiteboard {

namespace {

// The mouse is one pointer; a tablet's tools are told apart by their device id.
constexpr std::int64_t kMousePointer = -1;

BoardPointerEvent pointerEvent(const QSinglePointEvent& event, std::int64_t pointer) {
  BoardPointerEvent result;
  result.pointerId = pointer;
  result.position = event.position();
  const QPointingDevice* device = event.pointingDevice();
  if (device && device->capabilities().testFlag(QInputDevice::Capability::Pressure)) {
    result.pressure = event.points().isEmpty() ? 1.0 : event.points().first().pressure();
    result.pressureMin = 0;
    result.pressureMax = 1;
  }
  return result;
}

std::int64_t tabletPointer(const QTabletEvent& event) {
  const QPointingDevice* device = event.pointingDevice();
  return device ? static_cast<std::int64_t>(device->uniqueId().numericId()) : 0;
}

}  // namespace

BoardCanvas::BoardCanvas(WhiteboardController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      board_(dynamic_cast<const BoardController*>(&controller)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TabletTracking, false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setCursor(Qt::CrossCursor);
  listener_ = controller_.addListener([this] { changed(); });
}

BoardCanvas::~BoardCanvas() { controller_.removeListener(listener_); }

void BoardCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The board paints only what meets the clip: a small update costs what it shows.
  painter.setClipRegion(event->region());
  controller_.paint(painter, QSizeF(size()));
}

void BoardCanvas::changed() {
  const std::optional<QRect> area = board_ ? live_.changed(*board_, moving_) : std::nullopt;
  // At a fractional ratio tiles are blitted scaled, and a scaled blit samples the pixels along a
  // clip's edge unlike a whole frame does: such screens repaint the whole view.
  const double ratio = devicePixelRatioF();
  if (area && ratio == std::round(ratio)) {
    update(*area);
  } else {
    update();
  }
}

void BoardCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateRatio();
  controller_.setCanvasSize(QSizeF(size()));
}

void BoardCanvas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateRatio();
}

void BoardCanvas::hideEvent(QHideEvent* event) {
  cancel();
  QWidget::hideEvent(event);
}

void BoardCanvas::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) cancel();
  QWidget::changeEvent(event);
}

bool BoardCanvas::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::UngrabMouse: cancel(); break;
    case QEvent::ScreenChangeInternal: updateRatio(); break;
    default: break;
  }
  return QWidget::event(event);
}

void BoardCanvas::updateRatio() { controller_.setDevicePixelRatio(devicePixelRatioF()); }

void BoardCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  down(pointerEvent(*event, kMousePointer));
}

void BoardCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  move(pointerEvent(*event, kMousePointer));
}

void BoardCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  up(pointerEvent(*event, kMousePointer));
}

void BoardCanvas::tabletEvent(QTabletEvent* event) {
  // Accepted, so that no mouse events are made up from the pen as well.
  event->accept();
  const BoardPointerEvent pointer = pointerEvent(*event, tabletPointer(*event));
  switch (event->type()) {
    case QEvent::TabletPress:
      if (event->button() == Qt::LeftButton) down(pointer);
      break;
    case QEvent::TabletMove:
      if (event->buttons() & Qt::LeftButton) move(pointer);
      break;
    case QEvent::TabletRelease:
      if (event->button() == Qt::LeftButton) up(pointer);
      break;
    default: break;
  }
}

void BoardCanvas::down(BoardPointerEvent event) {
  // A press while a gesture of the same pointer is open means its release never came.
  if (last_ && last_->pointerId == event.pointerId) cancel();
  if (last_) return;
  last_ = event;
  controller_.onPointerDown(event);
}

void BoardCanvas::move(BoardPointerEvent event) {
  if (!last_ || last_->pointerId != event.pointerId) return;
  event.delta = event.position - last_->position;
  last_ = event;
  moving_ = true;
  controller_.onPointerMove(event);
  moving_ = false;
}

void BoardCanvas::up(BoardPointerEvent event) {
  if (!last_ || last_->pointerId != event.pointerId) return;
  event.delta = event.position - last_->position;
  last_.reset();
  controller_.onPointerUp(event);
}

void BoardCanvas::cancel() {
  if (!last_) return;
  BoardPointerEvent event = *last_;
  event.delta = {};
  last_.reset();
  controller_.onPointerUp(event);
}

}  // namespace solvane::whiteboard
