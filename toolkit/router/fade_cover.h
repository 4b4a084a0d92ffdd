#pragma once

#include <QPixmap>
#include <QWidget>

namespace solvane::router {

// A picture of the navigator taken just before a fading route changes it, laid over the live
// pages and faded out or in. Fading the picture rather than the page keeps the fade visible on
// every platform: an opacity effect on a frame that its page covers completely is never
// repainted on a real screen. The cover takes no input; the live page under it does.
class FadeCover final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(FadeCover)

 public:
  // What the picture shows: what was there before the route came in (it fades out as the route
  // comes in), or the route itself on its way out (it fades out with the route).
  enum class Shows { before, route };

  // A cover for `navigator` showing its current look.
  static FadeCover* of(QWidget& navigator, Shows shows);

  // `eased` is how far the route is in: 0 (out) to 1 (fully in).
  void setRouteIn(qreal eased);
  qreal opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FadeCover(QPixmap picture, Shows shows, QWidget& navigator);

  QPixmap picture_;
  Shows shows_;
  qreal opacity_ = 1.0;
};

}  // namespace solvane::router
