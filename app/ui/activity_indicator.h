#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace solvane::app {

// The small spinning indicator shown while something runs: twelve spokes around a circle of
// `radius` logical pixels, fading from the leading one. It spins only while visible.
class ActivityIndicator final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ActivityIndicator)

 public:
  static constexpr int kSpokes = 12;
  static constexpr int kTurnMs = 1000;

  explicit ActivityIndicator(int radius = 10, QWidget* parent = nullptr);

  int radius() const { return radius_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int radius_;
  QVariantAnimation spin_;
};

}  // namespace solvane::app
