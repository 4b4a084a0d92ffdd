#include "toolkit/core/lifetime.h"

#include <gtest/gtest.h>

#include <optional>

namespace solvane {
namespace {

TEST(Lifetime, AWatchEndsWithItsOwnerOrWhenTheOwnerEndsIt) {
  std::optional<Lifetime> owner(std::in_place);
  const Lifetime::Watch before = owner->watch();
  EXPECT_FALSE(before.ended());

  owner->end();
  EXPECT_TRUE(before.ended());
  const Lifetime::Watch after = owner->watch();
  EXPECT_FALSE(after.ended());

  owner.reset();
  EXPECT_TRUE(after.ended());
  EXPECT_TRUE(Lifetime::Watch().ended());
}

}  // namespace
}  // namespace solvane
