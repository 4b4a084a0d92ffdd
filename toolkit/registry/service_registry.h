#pragma once

#include "toolkit/core/notifier.h"

#include <cassert>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace solvane {

// A read of a service type that was never registered, a service that depends on itself, or a
// type registered twice: a fault of the composition root, named in `what()` (and
// `serviceName()`) so that it can be reported instead of ending the process.
class ServiceRegistryError final : public std::logic_error {
 public:
  ServiceRegistryError(const std::string& serviceName, const std::string& problem)
      : std::logic_error("service registry: " + serviceName + " " + problem),
        serviceName_(serviceName) {}

  const std::string& serviceName() const { return serviceName_; }

 private:
  std::string serviceName_;
};

// Hands long-lived services to the screens. Each entry is created the first time it is read,
// at most once, and lives as long as the registry. On destruction the registry disposes the
// change-notifying entries and destroys every created entry in reverse order of creation.
class ServiceRegistry {
 public:
  enum class Kind { plain, notifying };

  template <class T>
  using Factory = std::function<std::unique_ptr<T>(ServiceRegistry&)>;

  ServiceRegistry() = default;
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;
  ~ServiceRegistry();

  template <class T>
  void registerLazy(std::string name, Factory<T> factory, Kind kind = Kind::plain) {
    if constexpr (!std::is_base_of_v<Notifier, T>) {
      assert(kind == Kind::plain && "a change-notifying entry must be a Notifier");
    }
    const std::type_index key(typeid(T));
    if (entries_.count(key))
      throw ServiceRegistryError(entries_.at(key).name, "is registered twice");
    Entry entry;
    entry.name = std::move(name);
    entry.kind = kind;
    entry.create = [factory = std::move(factory)](ServiceRegistry& registry) {
      std::shared_ptr<T> service = factory(registry);
      Holder holder;
      holder.object = service;
      if constexpr (std::is_base_of_v<Notifier, T>) {
        holder.notifier = service.get();
      }
      return holder;
    };
    registrationOrder_.push_back(entry.name);
    entries_.emplace(key, std::move(entry));
  }

  // The service of type T, created now if this is its first read. Throws ServiceRegistryError
  // when T was never registered or depends on itself; an exception of its factory passes on
  // and leaves the entry uncreated.
  template <class T>
  T& get() {
    return *static_cast<T*>(resolve(std::type_index(typeid(T))).object.get());
  }

  template <class T>
  bool isCreated() const {
    auto it = entries_.find(std::type_index(typeid(T)));
    return it != entries_.end() && it->second.holder.object != nullptr;
  }

  // Names in the order of registration, and of the entries created so far in creation order.
  const std::vector<std::string>& registrationOrder() const { return registrationOrder_; }
  std::vector<std::string> creationOrder() const;

 private:
  struct Holder {
    std::shared_ptr<void> object;
    Notifier* notifier = nullptr;
  };
  struct Entry {
    std::string name;
    Kind kind = Kind::plain;
    std::function<Holder(ServiceRegistry&)> create;
    Holder holder;
    bool creating = false;
  };

  Holder& resolve(std::type_index key);

  std::unordered_map<std::type_index, Entry> entries_;
  std::vector<std::string> registrationOrder_;
  std::vector<std::type_index> created_;
};

}  // namespace solvane
