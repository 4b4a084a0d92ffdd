#pragma once

#include <QWidget>

#include <functional>

namespace solvane::router {

// Shown for a location that names no route: what went wrong and a button back.
class RouteErrorPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RouteErrorPage)

 public:
  RouteErrorPage(const QString& location, const QString& reason, std::function<void()> goBack,
                 QWidget* parent = nullptr);

  static QString title();
  static QString backText();

 private:
  std::function<void()> goBack_;
};

}  // namespace solvane::router
