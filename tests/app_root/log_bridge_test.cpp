/*
 * Checks the way from a numeric record level to an app log level, and then the whole path of a
 * record from a named logger through the bridge into a captured sink. The second test changes
 * loggers that other tests share, so it puts their level, sink and enabled state back.
 */
#include "app/log_bridge.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using logging::AppLogLevel;

TEST(LogBridge, LevelTable) {
  struct Row {
    int recordLevel;
    AppLogLevel expected;
    bool errorPassed;
  };
  // Rows stand on both sides of each threshold: 1199 is still error, 1200 already fatal. Only
  // levels 1000 to 1199 pass the error object on.
  const std::vector<Row> rows = {
      {2000, AppLogLevel::fatal, false},  {1200, AppLogLevel::fatal, false},
      {1199, AppLogLevel::error, true},   {1000, AppLogLevel::error, true},
      {999, AppLogLevel::warning, false}, {900, AppLogLevel::warning, false},
      {899, AppLogLevel::info, false},    {800, AppLogLevel::info, false},
      {799, AppLogLevel::trace, false},   {700, AppLogLevel::trace, false},
      {699, AppLogLevel::debug, false},   {0, AppLogLevel::debug, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LogBridge::levelFor(row.recordLevel), row.expected) << row.recordLevel;
    EXPECT_EQ(LogBridge::passesError(row.recordLevel), row.errorPassed) << row.recordLevel;
  }
}

TEST(LogBridge, RootRecordsReachTheAppLoggerWithTheLoggerName) {
  std::vector<std::string> lines;
  auto& appLog = logging::appLogger();
  appLog.setEnabled(true);
  appLog.setSink([&](std::string_view line) { lines.emplace_back(line); });
  setUpLogging();
  setUpLogging();  // a second set-up adds no second bridge

  logging::Logger& player = logging::Logger::get("audio_kit.AudioPlayer");
  player.config("hidden below the root level");
  EXPECT_TRUE(lines.empty());
  player.setLevel(logging::level::kConfig);
  player.config("frame written");
  player.severe("write failed", makeError("AudioKitException", "no device"));
  // Restored before the ASSERT below: a failed ASSERT returns at once, and the sink would still
  // refer to the dead local `lines`.
  player.setLevel(std::nullopt);
  appLog.setSink(nullptr);
  appLog.setEnabled(logging::AppLogger::enabledByDefault());

  // Two records give three lines, because the error of the severe one is written on a line of its
  // own.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("TRACE [audio_kit.AudioPlayer] frame written"), std::string::npos);
  EXPECT_NE(lines[1].find("ERROR [audio_kit.AudioPlayer] write failed"), std::string::npos);
  EXPECT_NE(lines[2].find("AudioKitException: no device"), std::string::npos);
}

}  // namespace
}  // namespace solvane::app
