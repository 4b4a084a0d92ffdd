#pragma once

#include "app/ui/app_pages.h"
#include "toolkit/core/result.h"
#include "toolkit/router/named_routes.h"

#include <QPointer>
#include <QWidget>

namespace solvane::router {
class Navigator;
}

namespace solvane::app {

// The settings route's content: a rounded panel centred over the dimmed classroom, holding a
// navigation stack of its own that starts at "/" (the settings page) and knows the routes
// "settingsAbout", "settingsAccountDeletion" and "settingsDiagnostic".
class SettingsDialog final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsDialog)

 public:
  SettingsDialog(PageContext context, const AppPages& pages, QWidget* parent = nullptr);

  // Pushes a route of the panel's own stack; an unknown name pushes nothing and is an error
  // ("Invalid route: " and the name).
  Result<void> pushNamed(const QString& name);

  router::Navigator& navigator() const { return *navigator_; }
  QWidget* panel() const { return panel_; }

  // Closes the whole panel that holds `from` (its route in the app's router), as the barrier
  // does; with nothing under the panel, goes to the app's first page.
  static void closeSettings(const QWidget* from);

  // The settings dialog that holds `widget`, if any.
  static SettingsDialog* of(const QWidget* widget);

 private:
  router::NamedRoutes routes_;
  QPointer<QWidget> panel_;
  QPointer<router::Navigator> navigator_;
};

}  // namespace solvane::app
