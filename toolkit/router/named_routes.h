#pragma once

#include "toolkit/core/result.h"
#include "toolkit/router/page_definition.h"

#include <QString>

#include <functional>
#include <map>

namespace solvane::router {

class InvalidRouteError final : public AppError {
 public:
  explicit InvalidRouteError(QString name) : name_(std::move(name)) {}
  const QString& name() const { return name_; }
  std::string toString() const override { return "Invalid route: " + name_.toStdString(); }

 private:
  QString name_;
};

// A fixed table of route names for a navigator of its own (a panel's inner stack). Looking up a
// name that is not in the table is an error.
class NamedRoutes final {
 public:
  using Builder = std::function<PageDefinition()>;

  NamedRoutes& add(const QString& name, Builder builder);
  Result<PageDefinition> lookup(const QString& name) const;
  bool contains(const QString& name) const { return builders_.count(name) > 0; }

 private:
  std::map<QString, Builder> builders_;
};

}  // namespace solvane::router
