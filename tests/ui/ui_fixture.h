#pragma once

#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "toolkit/logging/app_logger.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace solvane::app::testing {

using WindowFixture = ::solvane::testing::WindowFixture;

// Collects what the app logger prints while it lives.
class LogCapture {
 public:
  LogCapture() {
    auto& logger = logging::appLogger();
    logger.setEnabled(true);
    logger.setSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() {
    auto& logger = logging::appLogger();
    logger.setSink(nullptr);
    logger.setEnabled(logging::AppLogger::enabledByDefault());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Whether one logged message contains `text` (lines that the logger wrapped are joined).
  bool contains(const std::string& text) const {
    for (const auto& message : messages()) {
      if (message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The messages without time and level; a wrapped message is one entry again.
  std::vector<std::string> messages() const {
    std::vector<std::string> joined;
    std::size_t headWidth = 0;
    for (const auto& line : lines_) {
      if (!line.empty() && line[0] != ' ') {
        const std::size_t level = line.find(' ');
        headWidth = line.find(' ', level + 1) + 1;
        joined.push_back(line.substr(headWidth));
      } else if (!joined.empty()) {
        joined.back() += line.substr(std::min(headWidth, line.size()));
      }
    }
    return joined;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace solvane::app::testing
