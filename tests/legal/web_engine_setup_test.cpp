/*
 * Runs webEngineEnvironment over five combinations of its three inputs and compares the returned
 * flags and sandbox choice with the last two columns of each row.
 */
#include "app/legal/web_engine_setup.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

struct EnvironmentRow {
  const char* name;
  bool root;
  bool flagsGiven;
  bool sandboxGiven;
  bool setsFlags;
  bool disablesSandbox;
};

class WebEngineSetup : public ::testing::TestWithParam<EnvironmentRow> {};

TEST_P(WebEngineSetup, DrawsWithoutTheGpuAndKeepsTheSandboxUnlessRoot) {
  const EnvironmentRow& row = GetParam();
  const WebEngineEnvironment environment =
      webEngineEnvironment(row.root, row.flagsGiven, row.sandboxGiven);
  // Ends the row on a mismatch, so the dereference below is reached only when the optional holds a
  // value.
  ASSERT_EQ(environment.chromiumFlags.has_value(), row.setsFlags);
  if (row.setsFlags) {
    EXPECT_EQ(*environment.chromiumFlags, "--disable-gpu --disable-pinch");
  }
  EXPECT_EQ(environment.disableSandbox, row.disablesSandbox);
}

// The two results are decided separately: rootWithOwnFlags gets no flags from the function, yet
// its sandbox is still disabled.
INSTANTIATE_TEST_SUITE_P(
    Environments, WebEngineSetup,
    ::testing::Values(EnvironmentRow{"user", false, false, false, true, false},
                      EnvironmentRow{"root", true, false, false, true, true},
                      EnvironmentRow{"rootWithOwnSandboxChoice", true, false, true, true, false},
                      EnvironmentRow{"ownFlagsKept", false, true, false, false, false},
                      EnvironmentRow{"rootWithOwnFlags", true, true, false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace solvane::app
