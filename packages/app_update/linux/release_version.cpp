#include "packages/app_update/linux/release_version.h"

#include <QRegularExpression>

#include <algorithm>

namespace solvane::app_update {
namespace {

constexpr qsizetype kMaxParts = 4;

// A whole number of at most nine digits; none otherwise.
std::optional<long long> readNumber(const QString& text) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern("[0-9]{1,9}"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  return text.toLongLong();
}

}  // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(const QString& version,
                                                    const QString& buildNumber) {
  const QString trimmed = version.trimmed();
  const QStringList parts = trimmed.split(QLatin1Char('.'));
  if (parts.size() > kMaxParts) return std::nullopt;
  ReleaseVersion parsed;
  parsed.text_ = trimmed;
  for (const QString& part : parts) {
    const auto number = readNumber(part);
    if (!number) return std::nullopt;
    parsed.parts_.push_back(*number);
  }
  if (!buildNumber.trimmed().isEmpty()) {
    parsed.build_ = readNumber(buildNumber.trimmed());
    if (!parsed.build_) return std::nullopt;
  }
  return parsed;
}

QString ReleaseVersion::displayText() const {
  return build_ ? QStringLiteral("%1-%2").arg(text_).arg(*build_) : text_;
}

std::strong_ordering ReleaseVersion::compareParts(const ReleaseVersion& other) const {
  const std::size_t count = std::max(parts_.size(), other.parts_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const long long mine = i < parts_.size() ? parts_[i] : 0;
    const long long theirs = i < other.parts_.size() ? other.parts_[i] : 0;
    if (mine != theirs) return mine <=> theirs;
  }
  return std::strong_ordering::equal;
}

bool ReleaseVersion::isNewerThan(const ReleaseVersion& other) const {
  const std::strong_ordering order = compareParts(other);
  if (order != std::strong_ordering::equal) return order == std::strong_ordering::greater;
  return build_ && other.build_ && *build_ > *other.build_;
}

}  // namespace solvane::app_update
