#pragma once

#include <QGraphicsEffect>

namespace solvane::app {

// Draws a widget and everything in it through a rounded-rectangle clip with smooth
// (antialiased) edges, which a widget mask cannot give: children that fill the widget, such as
// a stack of pages, get the same soft corners as the widget's own background.
class RoundedClipEffect final : public QGraphicsEffect {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RoundedClipEffect)

 public:
  explicit RoundedClipEffect(qreal radius, QObject* parent = nullptr);

  qreal radius() const { return radius_; }

 protected:
  void draw(QPainter* painter) override;

 private:
  qreal radius_;
};

}  // namespace solvane::app
