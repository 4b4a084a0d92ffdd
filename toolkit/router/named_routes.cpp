/*
 * Maps route names to builders that make a fresh page definition on each lookup.
 */
#include "toolkit/router/named_routes.h"

namespace solvane::router {

NamedRoutes& NamedRoutes::add(const QString& name, Builder builder) {
  builders_[name] = std::move(builder);
  return *this;
}

Result<PageDefinition> NamedRoutes::lookup(const QString& name) const {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    return Result<PageDefinition>::error(makeAppError<InvalidRouteError>(name));
  }
  // An empty builder yields a default definition. The table's name replaces whatever name the
  // builder set, while a key it set is kept.
  PageDefinition definition = it->second ? it->second() : PageDefinition{};
  definition.name = name;
  if (definition.key.isEmpty()) definition.key = name;
  return Result<PageDefinition>::ok(std::move(definition));
}

}  // namespace solvane::router
