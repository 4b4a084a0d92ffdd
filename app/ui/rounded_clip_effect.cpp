#include "app/ui/rounded_clip_effect.h"

#include <QPainter>
#include <QPainterPath>

namespace solvane::app {

RoundedClipEffect::RoundedClipEffect(qreal radius, QObject* parent)
    : QGraphicsEffect(parent), radius_(radius) {}

void RoundedClipEffect::draw(QPainter* painter) {
  QPoint offset;
  const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
  if (source.isNull()) return;

  // The source at device resolution, kept only where an antialiased fill of the rounded
  // outline covers it (DestinationIn with the outline's coverage as alpha).
  QImage clipped = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const qreal sourceRatio = clipped.devicePixelRatio();
  clipped.setDevicePixelRatio(1);  // worked on in its own pixels; the radius scales with them
  QImage coverage(clipped.size(), QImage::Format_ARGB32_Premultiplied);
  coverage.fill(Qt::transparent);
  {
    QPainter outlinePainter(&coverage);
    outlinePainter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), clipped.size()), radius_ * sourceRatio,
                           radius_ * sourceRatio);
    outlinePainter.fillPath(outline, Qt::black);
  }
  {
    QPainter cut(&clipped);
    cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    cut.drawImage(0, 0, coverage);
  }

  clipped.setDevicePixelRatio(sourceRatio);
  const QTransform saved = painter->worldTransform();
  painter->setWorldTransform(QTransform());
  painter->drawImage(offset, clipped);
  painter->setWorldTransform(saved);
}

}  // namespace solvane::app
