#include "toolkit/logging/app_logger.h"

#include <QDateTime>

#include <cstdio>
#include <regex>
#include <vector>

namespace solvane::logging {

const char* toString(AppLogLevel level) {
  switch (level) {
    case AppLogLevel::trace: return "TRACE";
    case AppLogLevel::debug: return "DEBUG";
    case AppLogLevel::info: return "INFO";
    case AppLogLevel::warning: return "WARNING";
    case AppLogLevel::error: return "ERROR";
    case AppLogLevel::fatal: return "FATAL";
  }
  return "?";
}

AppLogger& AppLogger::instance() {
  static auto* logger = new AppLogger;  // never destroyed: logging stays possible during exit
  return *logger;
}

AppLogger::AppLogger()
    : sink_([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
      }),
      enabled_(enabledByDefault()) {}

bool AppLogger::enabledByDefault() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

void AppLogger::setSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void AppLogger::setEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool AppLogger::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void AppLogger::log(AppLogLevel level, const std::string& message, AppErrorPtr error) {
  std::lock_guard lock(mutex_);
  if (!enabled_ || !sink_) return;
  for (const std::string& line : format(level, message, error.get())) sink_(line);
}

namespace {

// Splits `text` into pieces of at most `width` bytes without cutting a UTF-8 sequence.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (text.size() - start > width) {
    std::size_t end = start + width;
    while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (end == start) end = start + width;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::vector<std::string> AppLogger::format(AppLogLevel level, const std::string& message,
                                           const AppError* error) {
  const std::string time =
      QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
  const std::string head = time + " " + toString(level) + " ";
  const std::string indent(head.size(), ' ');
  const std::size_t width = kLineLength - head.size();

  std::vector<std::string> lines;
  auto addBlock = [&](const std::string& block) {
    std::size_t from = 0;
    while (from <= block.size()) {
      const std::size_t newline = block.find('\n', from);
      const std::string row =
          block.substr(from, newline == std::string::npos ? std::string::npos : newline - from);
      for (const std::string& piece : wrap(row, width)) {
        lines.push_back((lines.empty() ? head : indent) + piece);
      }
      if (newline == std::string::npos) break;
      from = newline + 1;
    }
  };
  addBlock(redact(message));
  if (error) addBlock("└ " + redact(error->toString()));
  return lines;
}

std::string AppLogger::redact(std::string text) {
  static const std::regex token(R"re((Token|Bearer)\s+[^\s"',}]+)re", std::regex::icase);
  static const std::regex header(R"re(("?(authorization|token)"?\s*[:=]\s*"?)([^\s"',}]+))re",
                                 std::regex::icase);
  text = std::regex_replace(text, token, "$1 ***");
  text = std::regex_replace(text, header, "$1***");
  return text;
}

}  // namespace solvane::logging
