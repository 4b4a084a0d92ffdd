/*
 * Implements the in-memory store over a map; its coroutines never suspend, so each operation has
 * taken effect once its body has run.
 */
#include "app/account/secret_store.h"

namespace solvane::app {

QCoro::Task<Result<std::optional<QString>>> InMemorySecretStore::read(QString key) {
  co_return Result<std::optional<QString>>::ok(peek(key));
}

QCoro::Task<VoidResult> InMemorySecretStore::write(QString key, QString value) {
  // Replaces the value if the key already holds one.
  values_[key] = value;
  co_return VoidResult::ok();
}

QCoro::Task<VoidResult> InMemorySecretStore::remove(QString key) {
  values_.erase(key);
  co_return VoidResult::ok();
}

std::optional<QString> InMemorySecretStore::peek(const QString& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace solvane::app
