/*
 * Grabs the navigator into a pixmap and paints that picture over it at an opacity derived from the
 * route's progress.
 */
#include "toolkit/router/fade_cover.h"

#include <QPainter>

#include <algorithm>

namespace solvane::router {

FadeCover* FadeCover::of(QWidget& navigator, Shows shows) {
  return new FadeCover(navigator.grab(navigator.rect()), shows, navigator);
}

FadeCover::FadeCover(QPixmap picture, Shows shows, QWidget& navigator)
    : QWidget(&navigator), picture_(std::move(picture)), shows_(shows) {
  setObjectName(QStringLiteral("fadeCover"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(navigator.rect());
  // Either kind starts fully opaque: before with the route at 0, route with it at 1.
  setRouteIn(shows_ == Shows::before ? 0.0 : 1.0);
  show();
}

void FadeCover::setRouteIn(qreal eased) {
  eased = std::clamp(eased, 0.0, 1.0);
  // At eased 0.25, a before picture has opacity 0.75 and a route picture 0.25.
  const qreal opacity = shows_ == Shows::before ? 1.0 - eased : eased;
  // Adding 1 keeps the relative comparison usable near zero.
  if (qFuzzyCompare(opacity + 1.0, opacity_ + 1.0)) return;
  opacity_ = opacity;
  update();
}

void FadeCover::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0.0) return;
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), picture_);
}

}  // namespace solvane::router
