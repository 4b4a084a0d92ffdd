/*
 * Arranges items in centred rows, starting a new row when the next item would not fit. arrange()
 * does the work for both heightForWidth(), which only measures, and setGeometry(), which also
 * places the items, so the two agree on the breaks.
 */
#include "app/login/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace solvane::app {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns the items it still holds; one removed by takeAt() belongs to the caller.
FlowLayout::~FlowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The widest and the tallest minimum, which may come from different items.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  std::vector<QLayoutItem*> visible;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) visible.push_back(item);
  }
  int top = rect.y();
  std::size_t first = 0;
  while (first < visible.size()) {
    // Take as many items as fit in one row (always at least one).
    std::size_t end = first;
    int rowWidth = 0;
    int rowHeight = 0;
    while (end < visible.size()) {
      const QSize hint = visible[end]->sizeHint();
      const int widened = rowWidth + (end > first ? gap_ : 0) + hint.width();
      // With width 100 and gap 10, items 40, 40 and 30 wide give 40, then 90, then 130, so the
      // third starts a new row.
      if (end > first && widened > rect.width()) break;
      rowWidth = widened;
      rowHeight = std::max(rowHeight, hint.height());
      ++end;
    }
    if (apply) {
      // That row of 90 starts 5 in from the left; a row wider than the rectangle starts at its
      // left edge.
      int x = rect.x() + std::max(0, (rect.width() - rowWidth) / 2);
      for (std::size_t i = first; i < end; ++i) {
        const QSize hint = visible[i]->sizeHint();
        visible[i]->setGeometry(QRect(QPoint(x, top), hint));
        x += hint.width() + gap_;
      }
    }
    top += rowHeight + gap_;
    first = end;
  }
  // Each row added a gap after itself, so the last one is taken off: two rows 20 high with gap 10
  // give 60 - 10 = 50.
  return visible.empty() ? 0 : top - gap_ - rect.y();
}

}  // namespace solvane::app
