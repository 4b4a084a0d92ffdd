#include "toolkit/router/named_routes.h"

namespace solvane::router {

NamedRoutes& NamedRoutes::add(const QString& name, Builder builder) {
  builders_[name] = std::move(builder);
  return *this;
}

Result<PageSpec> NamedRoutes::lookup(const QString& name) const {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    return Result<PageSpec>::error(makeAppError<InvalidRouteError>(name));
  }
  PageSpec spec = it->second ? it->second() : PageSpec{};
  spec.name = name;
  if (spec.key.isEmpty()) spec.key = name;
  return Result<PageSpec>::ok(std::move(spec));
}

}  // namespace solvane::router
