/*
 * Checks that the standard page table builds the right legal page for each legal route. Each row
 * names a factory in the table, and the page it builds must be a WebContentPage with the row's
 * document type and the address the app's configuration gives. No router runs here: the page is
 * built directly from a context with a fresh registry and platform clients.
 */
#include "app/config/app_config.h"
#include "app/legal/web_content_page.h"
#include "app/route_table.h"
#include "app/ui/platform_clients.h"
#include "tests/support/wait.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/registry/service_registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace solvane::app {
namespace {

struct RouteRow {
  const char* name;
  // Pointers to members let one test body pick a different factory and address getter for each
  // row.
  AppPages::Factory AppPages::*factory;
  LegalDocumentType type;
  QUrl (AppConfig::*address)() const;
};

class LegalRoutes : public ::testing::TestWithParam<RouteRow> {};

TEST_P(LegalRoutes, ShowTheirDocumentFromTheService) {
  const RouteRow& row = GetParam();
  ServiceRegistry registry;
  channels::ChannelMessenger messenger;
  crash::CrashReporter reporter;
  PlatformClients platform(messenger, reporter);
  const AppPages pages = standardPages();
  std::unique_ptr<QWidget> built(
      buildPage(pages.*row.factory, PageContext{registry, platform, router::RouteState{}}));
  auto* page = qobject_cast<WebContentPage*>(built.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->type(), row.type);
  EXPECT_EQ(page->address(), (AppConfig::instance().*row.address)());
  // The page goes first, so that events still queued after it run while the registry, messenger
  // and platform clients exist.
  built.reset();
  solvane::testing::drainEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Routes, LegalRoutes,
    ::testing::Values(RouteRow{"terms", &AppPages::terms, LegalDocumentType::termsOfService,
                               &AppConfig::termsUrl},
                      RouteRow{"privacy", &AppPages::privacy, LegalDocumentType::privacyPolicy,
                               &AppConfig::privacyUrl}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace solvane::app
