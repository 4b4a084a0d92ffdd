#pragma once

#include <QWidget>

namespace solvane::app {

// Puts `widget` (or nothing) in a one-widget slot of `parent`, deleting what held it before.
inline void replaceSlotWidget(QWidget*& slot, QWidget* widget, QWidget& parent) {
  delete slot;
  slot = widget;
  if (slot) {
    slot->setParent(&parent);
    slot->show();
  }
}

}  // namespace solvane::app
