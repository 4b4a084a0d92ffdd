#pragma once

#include <QColor>
#include <QWidget>

namespace solvane::router {

// The dimming layer between a page and the pages under it. It takes every pointer event that
// reaches it, so nothing under it can be clicked; a dismissible barrier reports a click.
class ModalBarrier final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ModalBarrier)

 public:
  ModalBarrier(QColor color, bool dismissible, QWidget* parent);

  QColor color() const { return color_; }
  bool dismissible() const { return dismissible_; }
  // 0 = invisible, 1 = full colour; follows the page's transition.
  void setOpacity(qreal opacity);

  // The standard colour for the palette's appearance.
  static QColor modalColor(const QPalette& palette);

 signals:
  void dismissRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QColor color_;
  bool dismissible_;
  qreal opacity_ = 1.0;
  bool pressed_ = false;
};

}  // namespace solvane::router
