/*
 * Checks a registry that builds services on first read. Registration stores a factory; get() runs
 * it, the factory reads its own dependencies from the same registry, and the finished object is
 * kept for later reads. The services write to a journal through g_events, which lets the tests
 * compare the order of creation and disposal. g_events must point to a vector before any of them
 * is built, because they use it unchecked.
 */
#include "toolkit/registry/service_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace solvane {
namespace {

std::vector<std::string>* g_events = nullptr;  // the test's journal of creations and disposals

struct Api {
  Api() { g_events->push_back("create Api"); }
  ~Api() { g_events->push_back("destroy Api"); }
};
struct Endpoint {
  Endpoint() { g_events->push_back("create Endpoint"); }
};
struct Store {
  Store() { g_events->push_back("create Store"); }
};
struct Never {
  Never() { g_events->push_back("create Never"); }
};
// Keeps a reference to Api, so Api has to live at least as long as Auth.
class Auth final : public Notifier {
 public:
  Auth(Api& api, Endpoint&, Store&) : api_(api) { g_events->push_back("create Auth"); }
  void dispose() override {
    g_events->push_back("dispose Auth");
    // The base still has to run, since it is what releases the listeners.
    Notifier::dispose();
  }
  Api& api_;
};

class ServiceRegistryTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so every test starts with an empty journal.
  void SetUp() override { g_events = &events; }
  // Registries are locals of the test body and are gone by now; an Api that outlived this would
  // write through a null pointer in its destructor.
  void TearDown() override { g_events = nullptr; }

  void registerAll(ServiceRegistry& registry) {
    registry.registerLazy<Api>("Api", [](ServiceRegistry&) { return std::make_unique<Api>(); });
    registry.registerLazy<Endpoint>("Endpoint",
                                    [](ServiceRegistry&) { return std::make_unique<Endpoint>(); });
    registry.registerLazy<Store>("Store",
                                 [](ServiceRegistry&) { return std::make_unique<Store>(); });
    // No factory reads this one, so it shows whether an unused service stays unbuilt.
    registry.registerLazy<Never>("Never",
                                 [](ServiceRegistry&) { return std::make_unique<Never>(); });
    registry.registerLazy<Auth>(
        "Auth",
        [](ServiceRegistry& r) {
          // Read in separate statements because C++ leaves the evaluation order of function
          // arguments open, while the tests expect exactly Api, Endpoint, Store.
          auto& api = r.get<Api>();
          auto& endpoint = r.get<Endpoint>();
          auto& store = r.get<Store>();
          return std::make_unique<Auth>(api, endpoint, store);
        },
        ServiceRegistry::Kind::notifying);
  }

  std::vector<std::string> events;
};

TEST_F(ServiceRegistryTest, NothingIsCreatedAtRegistration) {
  ServiceRegistry registry;
  registerAll(registry);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(registry.registrationOrder(),
            (std::vector<std::string>{"Api", "Endpoint", "Store", "Never", "Auth"}));
}

TEST_F(ServiceRegistryTest, ReadingCreatesDependenciesFirstAndOnlyOnce) {
  ServiceRegistry registry;
  registerAll(registry);
  Auth& first = registry.get<Auth>();
  Auth& second = registry.get<Auth>();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(&first.api_, &registry.get<Api>());
  // Auth was read first but comes last: a service joins this order only once its factory has
  // returned, after those it pulled in.
  EXPECT_EQ(registry.creationOrder(),
            (std::vector<std::string>{"Api", "Endpoint", "Store", "Auth"}));
  EXPECT_FALSE(registry.isCreated<Never>());
}

TEST_F(ServiceRegistryTest, DestructionDisposesNotifiersThenDestroysInReverse) {
  {
    ServiceRegistry registry;
    registerAll(registry);
    registry.get<Auth>();
    events.clear();
  }
  // Endpoint and Store have no destructor that writes, so two entries remain. Auth is disposed
  // while the Api it refers to still exists.
  EXPECT_EQ(events, (std::vector<std::string>{"dispose Auth", "destroy Api"}));
}

// What a read that cannot be served throws: the fault, with the service's name.
std::string readError(const std::function<void()>& read) {
  // Other exception types pass through and make googletest fail the test.
  try {
    read();
  } catch (const ServiceRegistryError& error) {
    return error.what();
  }
  return "nothing thrown";
}

struct Cycle {};
struct Missing {};
struct NeedsMissing {};

TEST_F(ServiceRegistryTest, FaultsOfTheCompositionRootAreNamedErrorsNotAborts) {
  ServiceRegistry registry;
  registerAll(registry);
  registry.registerLazy<Cycle>("Cycle", [](ServiceRegistry& r) {
    // Reads itself while its own creation is still running, the shortest possible cycle.
    r.get<Cycle>();
    return std::make_unique<Cycle>();
  });
  // Missing was never given a name, so the message falls back to its C++ type name; Cycle and Api
  // appear under the names they were registered with.
  EXPECT_EQ(readError([&] { registry.get<Missing>(); }),
            "service registry: solvane::(anonymous namespace)::Missing is not registered");
  EXPECT_EQ(readError([&] { registry.get<Cycle>(); }), "service registry: Cycle depends on itself");
  EXPECT_EQ(readError([&] {
              registry.registerLazy<Api>("Api",
                                         [](ServiceRegistry&) { return std::make_unique<Api>(); });
            }),
            "service registry: Api is registered twice");
  EXPECT_EQ(registry.creationOrder(), std::vector<std::string>{});
}

TEST_F(ServiceRegistryTest, AFailedCreationLeavesTheEntryToBeCreatedOnALaterRead) {
  ServiceRegistry registry;
  registry.registerLazy<NeedsMissing>("NeedsMissing", [](ServiceRegistry& r) {
    r.get<Missing>();
    return std::make_unique<NeedsMissing>();
  });
  EXPECT_EQ(readError([&] { registry.get<NeedsMissing>(); }),
            "service registry: solvane::(anonymous namespace)::Missing is not registered");
  registry.registerLazy<Missing>("Missing",
                                 [](ServiceRegistry&) { return std::make_unique<Missing>(); });
  // The factory runs a second time. Had the failed attempt left the entry marked as being created,
  // this read would report a cycle instead.
  EXPECT_EQ(readError([&] { registry.get<NeedsMissing>(); }), "nothing thrown");
  EXPECT_EQ(registry.creationOrder(), (std::vector<std::string>{"Missing", "NeedsMissing"}));
}

}  // namespace
}  // namespace solvane
