#pragma once

#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace solvane::app_update {

// A release's version: a display version of one to four dot-separated numbers ("0.2.0") and an
// optional build number. Releases order by their numbers ("1.10" after "1.9", "1.2" equal to
// "1.2.0"), then by build number where both have one.
class ReleaseVersion final {
 public:
  // None for anything that is not such a text (letters, empty parts, signs, huge numbers): a
  // version that does not read is never taken for a newer one.
  static std::optional<ReleaseVersion> parse(const QString& version,
                                             const QString& buildNumber = {});

  const QString& text() const { return text_; }
  const std::optional<long long>& buildNumber() const { return build_; }
  // "0.2.0", or "0.2.0-5" with a build number.
  QString displayText() const;

  bool isNewerThan(const ReleaseVersion& other) const;

 private:
  ReleaseVersion() = default;
  std::strong_ordering compareParts(const ReleaseVersion& other) const;

  QString text_;
  std::vector<long long> parts_;
  std::optional<long long> build_;
};

}  // namespace solvane::app_update
