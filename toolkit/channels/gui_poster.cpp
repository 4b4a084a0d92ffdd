/*
 * Queues work on the thread of a target object until the poster is closed, and logs exceptions
 * thrown by that work.
 */
#include "toolkit/channels/gui_poster.h"

#include "toolkit/logging/logger.h"

#include <QMetaObject>

#include <exception>
#include <string>

namespace solvane::channels {

GuiPoster::GuiPoster(QObject* target) : gate_(std::make_shared<Gate>()) { gate_->target = target; }

bool GuiPoster::post(std::function<void()> work) const {
  // Held across the post as well as the check, so close() on another thread cannot clear the
  // target in between.
  std::lock_guard lock(gate_->mutex);
  if (gate_->target == nullptr) return false;
  return QMetaObject::invokeMethod(
      gate_->target,
      [work = std::move(work)] {
        // Without this, an exception would escape into the Qt event loop.
        try {
          work();
        } catch (const std::exception& e) {
          logging::Logger::get("channels").severe(std::string("A posted task threw: ") + e.what());
        } catch (...) {
          logging::Logger::get("channels").severe("A posted task threw");
        }
      },
      Qt::QueuedConnection);
}

void GuiPoster::close() const {
  std::lock_guard lock(gate_->mutex);
  gate_->target = nullptr;
}

}  // namespace solvane::channels
