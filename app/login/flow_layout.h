#pragma once

#include <QLayout>

#include <vector>

namespace solvane::app {

// Lays its items out in rows that wrap at the available width, each row centred, with the
// same spacing between items and between rows.
class FlowLayout final : public QLayout {
 public:
  explicit FlowLayout(int spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items (when `apply`) and answers the height they take.
  int arrange(const QRect& rect, bool apply) const;

  int gap_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace solvane::app
