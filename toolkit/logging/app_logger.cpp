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

namespace {

// What a secret looks like where the text around it does not say for sure: a run of token
// characters with a digit in it, or too long to be a word. Ordinary words after "token" ("token
// from the secret store", "with token: GetAuthUser failed") stay readable.
constexpr const char* kCredential =
    R"re((?=[A-Za-z0-9._~+/=-]*[0-9])[A-Za-z0-9._~+/=-]{6,}|[A-Za-z0-9._~+/=-]{20,})re";
constexpr const char* kSecretKey = R"re(\w*token|authorization|password)re";

struct MaskRule {
  std::regex pattern;
  const char* replacement;  // keeps the part in front of the secret ($1)
};

std::vector<MaskRule> maskRules() {
  const auto icase = std::regex::ECMAScript | std::regex::icase;
  const std::string credential = kCredential;
  const std::string key = kSecretKey;
  return {
      // An authorization scheme and its credential: "Token 3fa…", "Bearer eyJ…".
      {std::regex(R"re(\b((?:Token|Bearer)\s+)(?:)re" + credential + ")", icase), "$1***"},
      // A quoted key: the whole quoted value, whatever it looks like ("token": "…").
      {std::regex(R"re(("(?:)re" + key + R"re()"\s*:\s*")[^"]*)re", icase), "$1***"},
      // A query or form field: token=…
      {std::regex(R"re(\b((?:)re" + key + R"re()=)[^&\s"',}]+)re", icase), "$1***"},
      // An unquoted key in prose or a header line: only what looks like a credential.
      {std::regex(R"re(\b((?:)re" + key + R"re()\s*:\s*)(?:)re" + credential + ")", icase),
       "$1***"},
  };
}

}  // namespace

std::string AppLogger::redact(std::string text) {
  static const std::vector<MaskRule> rules = maskRules();
  for (const MaskRule& rule : rules)
    text = std::regex_replace(text, rule.pattern, rule.replacement);
  return text;
}

}  // namespace solvane::logging
