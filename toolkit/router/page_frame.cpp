/*
 * Lays a page's widget over the whole frame and, for a non-opaque page, keeps the frame's mask
 * equal to the union of its child widgets' rectangles. An event filter on the page widget and its
 * direct children reports whatever may change those rectangles, and each report ends in a full
 * recomputation, so no partial state has to be kept in step.
 */
#include "toolkit/router/page_frame.h"

#include <QChildEvent>
#include <QEvent>
#include <QRegion>
#include <QVBoxLayout>

namespace solvane::router {

PageFrame::PageFrame(QWidget* content, bool opaque, QWidget* parent)
    : QWidget(parent), content_(content), opaque_(opaque) {
  setObjectName(QStringLiteral("pageFrame"));
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (content_) layout->addWidget(content_);
  if (!opaque_ && content_) {
    content_->installEventFilter(this);
    watchChildren();
    updateMask();
  }
}

void PageFrame::watchChildren() {
  // Covers only the children that exist already; later ones get their filter on ChildAdded.
  for (QObject* child : content_->children()) {
    if (child->isWidgetType()) child->installEventFilter(this);
  }
}

bool PageFrame::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (watched == content_) {
        auto* added = static_cast<QChildEvent*>(event)->child();
        // The child may not have its final geometry yet. The filter lets its later Move, Resize
        // and Show events correct the mask.
        if (added->isWidgetType()) added->installEventFilter(this);
      }
      updateMask();
      break;
    case QEvent::ChildRemoved:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest: updateMask(); break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void PageFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!opaque_) updateMask();
}

void PageFrame::setInteractive(bool interactive) {
  interactive_ = interactive;
  if (opaque_) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive_);
  } else {
    updateMask();
  }
}

void PageFrame::updateMask() {
  if (opaque_ || !content_) return;
  QRegion region;
  for (QObject* child : content_->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // isHidden() is true only for a child that is itself hidden, so the mask also comes out right
    // while the frame is not on screen yet.
    if (!widget || widget->isHidden() || widget->isWindow()) continue;
    region += QRect(content_->mapTo(this, widget->pos()), widget->size());
  }
  // An empty mask would mean "no mask", so a page without children takes no clicks at all.
  setAttribute(Qt::WA_TransparentForMouseEvents, !interactive_ || region.isEmpty());
  if (!region.isEmpty()) setMask(region);
}

}  // namespace solvane::router
