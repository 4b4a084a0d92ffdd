#include "toolkit/registry/service_registry.h"

#include <cstdio>
#include <cstdlib>

namespace solvane {

ServiceRegistry::~ServiceRegistry() {
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    Entry& entry = entries_.at(*it);
    if (entry.kind == Kind::notifying && entry.holder.notifier) entry.holder.notifier->dispose();
  }
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    entries_.at(*it).holder = Holder{};
  }
}

ServiceRegistry::Holder& ServiceRegistry::resolve(std::type_index key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    std::fprintf(stderr, "ServiceRegistry: no entry for %s\n", key.name());
    std::abort();  // a programming error: every service read is registered by the app runner
  }
  Entry& entry = it->second;
  if (entry.holder.object) return entry.holder;
  if (entry.creating) {
    std::fprintf(stderr, "ServiceRegistry: %s depends on itself\n", entry.name.c_str());
    std::abort();
  }
  entry.creating = true;
  Holder holder = entry.create(*this);
  entry.creating = false;
  // Dependencies read by the factory were created first, so they come earlier in the order.
  Entry& settled = entries_.at(key);
  settled.holder = std::move(holder);
  created_.push_back(key);
  return settled.holder;
}

std::vector<std::string> ServiceRegistry::creationOrder() const {
  std::vector<std::string> names;
  for (const auto& key : created_) names.push_back(entries_.at(key).name);
  return names;
}

}  // namespace solvane
