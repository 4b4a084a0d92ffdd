#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;
class QPainter;

namespace solvane::app {

// The bar at the top of a page: the title in the middle, an optional back control at the
// leading end (a chevron that closes the page in its navigator) and an optional control at the
// trailing end. The title is plain text.
class NavigationBar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(NavigationBar)

 public:
  static constexpr int kHeight = 44;

  explicit NavigationBar(const QString& title, bool withBack, QWidget* parent = nullptr);

  // Puts `widget` at the trailing end (the bar takes it over).
  void setTrailing(QWidget* widget);

  QLabel* title() const { return title_; }
  QAbstractButton* backButton() const { return back_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut();

  QLabel* title_;
  QAbstractButton* back_ = nullptr;
  QWidget* trailing_ = nullptr;
};

// Draws a navigation chevron (pointing right, or left for `back`) centred in `area`.
void paintChevron(QPainter& painter, const QRectF& area, const QColor& colour, bool back = false);

}  // namespace solvane::app
