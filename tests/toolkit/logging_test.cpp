#include "toolkit/logging/app_logger.h"
#include "toolkit/logging/logger.h"

#include <gtest/gtest.h>

namespace solvane::logging {
namespace {

TEST(Logger, ChildInheritsNearestLevelAndRecordsReachAncestors) {
  Logger& parent = Logger::get("tests_inherit");
  Logger& child = Logger::get("tests_inherit.child");
  EXPECT_EQ(child.parent(), &parent);
  EXPECT_EQ(parent.parent(), &Logger::root());
  EXPECT_EQ(child.effectiveLevel(), level::kInfo);  // from the root

  std::vector<std::string> seen;
  const auto id = parent.listen([&](const LogRecord& r) { seen.push_back(r.loggerName); });
  child.config("below the root level");
  EXPECT_TRUE(seen.empty());
  parent.setLevel(level::kConfig);
  child.config("now loggable");
  child.info("and this");
  EXPECT_EQ(seen, (std::vector<std::string>{"tests_inherit.child", "tests_inherit.child"}));
  parent.unlisten(id);
  parent.setLevel(std::nullopt);
}

TEST(AppLogger, LinesStayWithinEightyColumnsAndKeepUtf8Whole) {
  const std::string message(200, 'x');
  for (const std::string& line : AppLogger::format(AppLogLevel::info, message, nullptr)) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(AppLogger::kLineLength));
  }
  std::string chinese;
  for (int i = 0; i < 60; ++i) chinese += "说";
  std::string joined;
  const auto lines = AppLogger::format(AppLogLevel::warning, chinese, nullptr);
  EXPECT_GT(lines.size(), 1u);
  for (const std::string& line : lines) joined += line.substr(line.rfind(' ') + 1);
  EXPECT_EQ(joined, chinese);
}

TEST(AppLogger, SecretsAreMasked) {
  struct Row {
    const char* name;
    std::string input;
    std::string mustNotContain;
  };
  const std::vector<Row> rows = {
      {"header value", "authorization: Token abc123def", "abc123def"},
      {"json token", R"({"id":1,"token":"s3cr3t","name":"x"})", "s3cr3t"},
      {"bare token text", "using Token zz9+/=", "zz9+/="},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppLogger::redact(row.input).find(row.mustNotContain), std::string::npos) << row.name;
  }
}

TEST(AppLogger, DisabledLoggerPrintsNothing) {
  AppLogger& logger = appLogger();
  std::vector<std::string> lines;
  logger.setSink([&](std::string_view line) { lines.emplace_back(line); });
  logger.setEnabled(false);
  logger.error("hidden");
  EXPECT_TRUE(lines.empty());
  logger.setEnabled(true);
  logger.error("shown", makeError("IOException", "disk"));
  EXPECT_EQ(lines.size(), 2u);
  logger.setSink(nullptr);
  logger.setEnabled(AppLogger::enabledByDefault());
}

}  // namespace
}  // namespace solvane::logging
