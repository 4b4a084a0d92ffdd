/*
 * Runs the app's entry point in a plain container widget and checks its start and its end.
 * Starting activates crash reporting and builds the root view, but services are created only on
 * request. The instance goes with the container, so the caller must not delete it.
 */
#include "app/shell/app_entry.h"

#include "app/shell/config/chat_endpoint.h"
#include "toolkit/channels/channel_messenger.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/registry/service_registry.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

TEST(AppEntry, StartsCrashReportingAndCreatesNoServiceAtStart) {
  channels::ChannelMessenger messenger;
  auto container = std::make_unique<QWidget>();
  AppInstance* instance = runApp(messenger, *container);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(crash::CrashReporter::active(), &instance->crashReporter());
  EXPECT_DOUBLE_EQ(instance->crashReporter().options().tracesSampleRate, 0.01);
  EXPECT_TRUE(instance->crashReporter().options().sendDefaultPii);
  EXPECT_TRUE(instance->registry().creationOrder().empty());
  ASSERT_NE(instance->rootView(), nullptr);
  EXPECT_EQ(instance->rootView()->parentWidget(), container.get());

  // The first request creates the endpoint; the second below must return the same object.
  ChatEndpoint& endpoint = instance->registry().get<ChatEndpoint>();
  EXPECT_FALSE(endpoint.currentAuthorization().has_value());
  EXPECT_EQ(&endpoint, &instance->registry().get<ChatEndpoint>());
}

TEST(AppEntry, ContainerTakesTheAppDownWithIt) {
  channels::ChannelMessenger messenger;
  auto container = std::make_unique<QWidget>();
  // A QPointer becomes null when its object is destroyed, so it can still be checked after the
  // reset.
  QPointer<AppInstance> instance = runApp(messenger, *container);
  QPointer<QWidget> root = instance->rootView();
  container.reset();
  EXPECT_TRUE(instance.isNull());
  EXPECT_TRUE(root.isNull());
}

}  // namespace
}  // namespace solvane::app
