/*
 * Creates each service the first time it is read and tears all of them down in reverse. resolve
 * looks up the entry, runs its factory once and appends the key to created_, the list that the
 * destructor and creationOrder walk. A factory may read other services through the same registry,
 * so resolve can be running for several entries at once.
 */
#include "toolkit/registry/service_registry.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace solvane {

ServiceRegistry::~ServiceRegistry() {
  // All notifiers are disposed before any object is destroyed, so a dispose call can still reach
  // the other services.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    Entry& entry = entries_.at(*it);
    if (entry.kind == Kind::notifying && entry.holder.notifier) entry.holder.notifier->dispose();
  }
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    entries_.at(*it).holder = Holder{};
  }
}

namespace {

// The type's name as written in the source, e.g. "solvane::app::AuthRepository".
std::string readableName(std::type_index key) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(key.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(key.name());
}

}  // namespace

ServiceRegistry::Holder& ServiceRegistry::resolve(std::type_index key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) throw ServiceRegistryError(readableName(key), "is not registered");
  Entry& entry = it->second;
  if (entry.holder.object) return entry.holder;
  // An entry still marked as creating has been reached again from its own factory, directly or
  // through another service.
  if (entry.creating) throw ServiceRegistryError(entry.name, "depends on itself");
  entry.creating = true;
  Holder holder;
  try {
    holder = entry.create(*this);
  } catch (...) {
    // Clearing the mark lets a later read run the factory again instead of reporting a cycle.
    entries_.at(key).creating = false;
    throw;
  }
  entries_.at(key).creating = false;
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
