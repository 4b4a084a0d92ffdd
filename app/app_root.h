#pragma once

#include "app/ui/app_pages.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QTranslator;

namespace solvane {
class ServiceRegistry;
namespace router {
class Router;
}
}  // namespace solvane

namespace solvane::app {

// The application root: the title "Solvane", the zh_CN locale (with Qt's own texts in Chinese),
// text in pixel sizes so the desktop's text-size setting changes nothing, and the app's router.
// The first page is shown from the event loop, after the creator had the chance to hand over a
// location from the command line with openLocation.
class AppRoot final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AppRoot)

 public:
  static constexpr int kBodyPixelSize = 14;

  // `registry` and `platform` outlive the root; every page is built from them.
  AppRoot(ServiceRegistry& registry, PlatformClients& platform, QWidget* parent = nullptr);
  // For tests and later wiring: the same root with other page factories.
  AppRoot(ServiceRegistry& registry, PlatformClients& platform, AppPages pages,
          QWidget* parent = nullptr);
  ~AppRoot() override;

  static QString title() { return QStringLiteral("Solvane"); }

  // A deep link such as "/app/classroom?r=1". Before the first page it is the first page;
  // afterwards the app goes there (the whole stack becomes that location's page).
  void openLocation(const QString& location);

  router::Router& router() const { return *router_; }
  // Whether Qt's own texts were found in Chinese.
  bool qtTranslationsLoaded() const { return qtTranslationsLoaded_; }

 private:
  void installLocale();
  void start();

  QPointer<router::Router> router_;
  QPointer<QTranslator> qtTranslator_;
  QString pendingLocation_;
  bool qtTranslationsLoaded_ = false;
};

}  // namespace solvane::app
