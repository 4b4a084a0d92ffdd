/*
 * Runs a page factory and turns a ServiceRegistryError thrown during the call into a substitute
 * widget, so the caller still gets a page; any other exception passes through, as does a service
 * read after the factory returns.
 */
#include "app/ui/app_pages.h"

#include "app/ui/platform_clients.h"
#include "app/ui/unavailable_page.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/registry/service_registry.h"

namespace solvane::app {

QWidget* buildPage(const AppPages::Factory& factory, const PageContext& context) {
  try {
    return factory(context);
  } catch (const ServiceRegistryError& fault) {
    const std::string where = "building the page of " + context.state.matchedLocation.toStdString();
    logging::appLogger().error("Cannot build a page: " + std::string(fault.what()));
    context.platform.crashReporter().captureException(fault, where);
    return new UnavailablePage(QString(), true);
  }
}

}  // namespace solvane::app
