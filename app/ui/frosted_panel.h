#pragma once

#include "app/ui/backdrop_blur.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace solvane::app {

struct FrostedPanelStyle {
  std::optional<QMargins> padding;
  qreal borderRadius = 0.0;
  int width = 0;
  std::optional<int> height;  // none: the content decides
  QColor color;               // drawn over the blurred backdrop, usually translucent
};

// A rounded panel over a blurred copy of whatever lies behind it (sigma 5 logical pixels).
class FrostedPanel final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(FrostedPanel)

 public:
  static constexpr qreal kBlurSigma = 5.0;

  explicit FrostedPanel(FrostedPanelStyle style, QWidget* child = nullptr,
                        QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  // Changes the tint over the backdrop (a pressed or dragged look).
  void setPanelColor(const QColor& color);

  // How many times the backdrop has been blurred so far.
  int blurCount() const { return backdrop_.blurCount(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FrostedPanelStyle style_;
  QPointer<QWidget> child_;
  BackdropBlur backdrop_{kBlurSigma};
};

}  // namespace solvane::app
