/*
 * Checks which branch a Result reports, how its value or typed error is read back, and the exact
 * text it prints. The printed form joins the value's type name, the branch and the content, so the
 * expected strings fix all three at once.
 */
#include "toolkit/core/result.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

// kTypeName is the name printed inside the Result's type, which is why the text says AuthUser and
// not User; toString() prints each element.
struct User {
  static constexpr const char* kTypeName = "AuthUser";
  int id;
  std::string toString() const { return "AuthUser(id: " + std::to_string(id) + ")"; }
};

TEST(Result, OkAndErrorBranchAndPrint) {
  const auto ok = Result<int>::ok(42);
  ASSERT_TRUE(ok.isOk());
  EXPECT_EQ(ok.value(), 42);
  EXPECT_EQ(ok.toString(), "Result<int>.ok(42)");

  const auto failed = Result<int>::error(makeError("FormatException", "unexpected end"));
  ASSERT_TRUE(failed.isError());
  EXPECT_EQ(failed.toString(), "Result<int>.error(FormatException: unexpected end)");
  EXPECT_NE(failed.errorAs<GenericError>(), nullptr);
}

TEST(Result, ListOfRecordsUsesTypeNameAndListText) {
  const auto users = Result<std::vector<User>>::ok({User{1}, User{2}});
  EXPECT_EQ(users.toString(), "Result<List<AuthUser>>.ok([AuthUser(id: 1), AuthUser(id: 2)])");
}

TEST(Result, VoidOkIsOneSharedShape) {
  EXPECT_TRUE(VoidResult::ok().isOk());
  EXPECT_EQ(VoidResult::ok().toString(), "Result<void>.ok(null)");
  const auto failed = VoidResult::error(makeError("IOException", "disk full"));
  EXPECT_EQ(failed.toString(), "Result<void>.error(IOException: disk full)");
}

TEST(Result, ErrorAsAnotherSubtypeIsNull) {
  class Other final : public AppError {
   public:
    std::string toString() const override { return "Other"; }
  };
  const auto failed = Result<int>::error(makeAppError<Other>());
  EXPECT_EQ(failed.errorAs<GenericError>(), nullptr);
  EXPECT_NE(failed.errorAs<Other>(), nullptr);
  // An ok result holds no error, so asking for one gives null rather than failing.
  EXPECT_EQ(Result<int>::ok(1).errorAs<Other>(), nullptr);
}

}  // namespace
}  // namespace solvane
