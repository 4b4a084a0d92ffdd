#include "toolkit/core/notifier.h"

#include <algorithm>

namespace solvane {

Notifier::ListenerId Notifier::addListener(std::function<void()> listener) {
  const ListenerId id = nextId_++;
  if (!disposed_) listeners_.push_back({id, std::move(listener)});
  return id;
}

void Notifier::removeListener(ListenerId id) {
  std::erase_if(listeners_, [id](const Entry& entry) { return entry.id == id; });
}

bool Notifier::hasListeners() const { return !listeners_.empty(); }

void Notifier::dispose() {
  disposed_ = true;
  listeners_.clear();
}

void Notifier::notifyListeners() {
  // Work on ids so that listeners removed during the walk are skipped and the walk never
  // touches an entry that a listener has erased.
  std::vector<ListenerId> ids;
  ids.reserve(listeners_.size());
  for (const Entry& entry : listeners_) ids.push_back(entry.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [id](const Entry& entry) { return entry.id == id; });
    if (it == listeners_.end()) continue;
    auto callback = it->callback;  // the listener may remove itself while running
    callback();
  }
}

NotifierSignal::NotifierSignal(Notifier& source, QObject* parent)
    : QObject(parent), source_(&source), sourceAlive_(source.watch()) {
  id_ = source_->addListener([this] { emit changed(); });
}

NotifierSignal::~NotifierSignal() {
  if (!sourceAlive_.ended()) source_->removeListener(id_);
}

}  // namespace solvane
