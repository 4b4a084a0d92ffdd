/*
 * Covers the two logging layers: the tree of named Loggers, and the AppLogger that turns messages
 * into printed lines. A Logger takes its level from the nearest ancestor that has one and passes
 * its records up to listeners there. AppLogger splits long messages, masks credentials through
 * redact, and hands lines to a sink. Both kinds of logger are reached by reference and outlive a
 * test, so the tests that change one put it back at the end.
 */
#include "toolkit/logging/app_logger.h"
#include "toolkit/logging/logger.h"

#include <gtest/gtest.h>

namespace solvane::logging {
namespace {

TEST(Logger, ChildInheritsNearestLevelAndRecordsReachAncestors) {
  Logger& parent = Logger::get("tests_inherit");
  Logger& child = Logger::get("tests_inherit.child");
  // The dot in the name makes the tree: tests_inherit.child hangs under tests_inherit, which hangs
  // under the root.
  EXPECT_EQ(child.parent(), &parent);
  EXPECT_EQ(parent.parent(), &Logger::root());
  EXPECT_EQ(child.effectiveLevel(), level::kInfo);  // from the root

  std::vector<std::string> seen;
  const auto id = parent.listen([&](const LogRecord& r) { seen.push_back(r.loggerName); });
  // Config lies below the info level inherited from the root, so this record is dropped before it
  // reaches the parent's listener.
  child.config("below the root level");
  EXPECT_TRUE(seen.empty());
  // Lowering the parent's level is enough to let the child's config records through, because the
  // child has no level of its own.
  parent.setLevel(level::kConfig);
  child.config("now loggable");
  child.info("and this");
  EXPECT_EQ(seen, (std::vector<std::string>{"tests_inherit.child", "tests_inherit.child"}));
  // The listener holds a reference to the local vector and must be gone before the test returns.
  // Clearing the level makes the parent inherit from the root again.
  parent.unlisten(id);
  parent.setLevel(std::nullopt);
}

TEST(AppLogger, LinesStayWithinEightyColumnsAndKeepUtf8Whole) {
  const std::string message(200, 'x');
  for (const std::string& line : AppLogger::format(AppLogLevel::info, message, nullptr)) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(AppLogger::kLineLength));
  }
  std::string chinese;
  // Each character takes three bytes in UTF-8, so the 60 of them make 180 bytes and need more than
  // one line.
  for (int i = 0; i < 60; ++i) chinese += "说";
  std::string joined;
  const auto lines = AppLogger::format(AppLogLevel::warning, chinese, nullptr);
  EXPECT_GT(lines.size(), 1u);
  // The message has no spaces, so whatever follows the last space of a line is its part of the
  // message. Joined again, the parts must equal the input, with nothing lost or added at the
  // breaks.
  for (const std::string& line : lines) joined += line.substr(line.rfind(' ') + 1);
  EXPECT_EQ(joined, chinese);
}

struct MaskCase {
  const char* name;
  std::string input;
  std::string expected;
};

class AppLoggerMasking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AppLoggerMasking, MasksSecretsAndLeavesOrdinaryTextAlone) {
  EXPECT_EQ(AppLogger::redact(GetParam().input), GetParam().expected);
}

// Masking replaces only the credential and keeps the field name and scheme word, so a line still
// tells what was sent. In JSON the value of a token field is masked whatever it looks like, even
// plainword. In free text the word token is not enough: what follows must look like a credential,
// such as zz9+/= or a long run of letters, so "Token refresh" stays as it is. Other fields, such
// as the phone number, are left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLoggerMasking,
    ::testing::Values(
        // Secrets.
        MaskCase{"HeaderValue", "authorization: Token abc123def", "authorization: Token ***"},
        MaskCase{"BearerScheme", "Bearer eyJhbGciOi.eyJzdWIi0.sig", "Bearer ***"},
        MaskCase{"LowerCaseScheme", "sent token 3fa85f6457174562b3fc", "sent token ***"},
        MaskCase{"BareTokenText", "using Token zz9+/=", "using Token ***"},
        MaskCase{"JsonToken", R"({"id":1,"token":"s3cr3t","name":"x"})",
                 R"({"id":1,"token":"***","name":"x"})"},
        MaskCase{"JsonWordLikeToken", R"({"token": "plainword"})", R"({"token": "***"})"},
        MaskCase{"JsonIdToken", R"({"idToken":"abc"})", R"({"idToken":"***"})"},
        MaskCase{"JsonAuthorization", R"({"authorization":"Token abc"})",
                 R"({"authorization":"***"})"},
        MaskCase{"JsonPassword", R"({"phone":"13800000000","password":"hunter22"})",
                 R"({"phone":"13800000000","password":"***"})"},
        MaskCase{"QueryField", "GET /x?token=abcdef&ct=1", "GET /x?token=***&ct=1"},
        MaskCase{"RawHeaderCredential", "Authorization: 0f1e2d3c4b5a69788796",
                 "Authorization: ***"},
        MaskCase{"LongCredentialWithoutDigits", "token: abcdefghijklmnopqrstuvwxyz", "token: ***"},
        // Ordinary lines that merely talk about tokens.
        MaskCase{"SecretStoreFailure",
                 "Failed to get token from the secret store: FileSystemException: gone",
                 "Failed to get token from the secret store: FileSystemException: gone"},
        MaskCase{"QuickLoginFailure", "Failed to quick login with token: GetAuthUser failed",
                 "Failed to quick login with token: GetAuthUser failed"},
        MaskCase{"SavedUserToken", "Failed to read the token of saved user 5",
                 "Failed to read the token of saved user 5"},
        MaskCase{"ClearStoredToken", "Failed to clear stored token: PlatformException(x)",
                 "Failed to clear stored token: PlatformException(x)"},
        MaskCase{"SentenceStart", "Token refresh is not supported",
                 "Token refresh is not supported"},
        MaskCase{"Authorization header named", "the authorization header is missing",
                 "the authorization header is missing"}),
    [](const auto& row) {
      std::string name = row.param.name;
      // GoogleTest does not allow spaces in parameter names, and one of the cases has them.
      std::erase(name, ' ');
      return name;
    });

TEST(AppLogger, DisabledLoggerPrintsNothing) {
  AppLogger& logger = appLogger();
  std::vector<std::string> lines;
  logger.setSink([&](std::string_view line) { lines.emplace_back(line); });
  logger.setEnabled(false);
  logger.error("hidden");
  EXPECT_TRUE(lines.empty());
  logger.setEnabled(true);
  logger.error("shown", makeError("IOException", "disk"));
  // One call with an error gives two lines here. The hidden message must not turn up late, once
  // the logger is enabled again.
  EXPECT_EQ(lines.size(), 2u);
  // The sink refers to the local vector, so it has to be removed before the test returns.
  logger.setSink(nullptr);
  logger.setEnabled(AppLogger::enabledByDefault());
}

}  // namespace
}  // namespace solvane::logging
