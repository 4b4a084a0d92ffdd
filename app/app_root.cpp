/*
 * Builds the app's root widget and decides where the router starts. Both constructors end in the
 * one that takes the pages; it sets the locale and font, then lays one router over the whole area.
 * The router starts from a zero-delay timer, so a location passed to openLocation before then is
 * only stored, and start hands it over.
 */
#include "app/app_root.h"
#include "app/route_table.h"

#include "app/ui/app_router.h"
#include "app/ui/assets.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/router/router.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace solvane::app {

AppRoot::AppRoot(ServiceRegistry& registry, PlatformClients& platform, QWidget* parent)
    : AppRoot(registry, platform, standardPages(), parent) {}

AppRoot::AppRoot(ServiceRegistry& registry, PlatformClients& platform, AppPages pages,
                 QWidget* parent)
    : QWidget(parent) {
  ensureAssets();
  setObjectName(QStringLiteral("appRoot"));
  setWindowTitle(title());
  // QLocale::setDefault reaches only locales made afterwards, so this runs before the router
  // exists.
  installLocale();

  QFont body = font();
  body.setPixelSize(kBodyPixelSize);
  setFont(body);

  router_ = new router::Router(AppRouter::config(registry, platform, std::move(pages)), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(router_);

  QTimer::singleShot(0, this, &AppRoot::start);
}

AppRoot::~AppRoot() {
  // The translator is a child of this widget and is deleted only after this body, so the pointer
  // still holds.
  if (qtTranslator_) QCoreApplication::removeTranslator(qtTranslator_);
}

void AppRoot::installLocale() {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  setLocale(chinese);
  qtTranslator_ = new QTranslator(this);
  // Qt tries qtbase_zh_CN first, then less specific names such as qtbase_zh.
  qtTranslationsLoaded_ =
      qtTranslator_->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (qtTranslationsLoaded_) {
    QCoreApplication::installTranslator(qtTranslator_);
  } else {
    logging::appLogger().warning("Qt's Chinese translations (qtbase_zh_CN) were not found");
  }
}

void AppRoot::openLocation(const QString& location) {
  if (router_->started()) {
    router_->go(location);
  } else {
    pendingLocation_ = location;
  }
}

void AppRoot::start() {
  if (router_->started()) return;
  router_->start(pendingLocation_);
}

}  // namespace solvane::app
