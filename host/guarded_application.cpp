/*
 * Delivers events through crash::runGuarded; `handled` starts false, so an exception cut short
 * reports false.
 */
#include "host/guarded_application.h"

#include "toolkit/crash/guarded.h"

namespace solvane::host {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  crash::runGuarded([&] { handled = QApplication::notify(receiver, event); }, "the event loop");
  return handled;
}

}  // namespace solvane::host
