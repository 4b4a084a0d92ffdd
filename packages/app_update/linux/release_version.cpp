/*
 * Orders version texts by cutting them into parts and comparing these pairwise, and builds
 * ReleaseVersion values from trimmed texts of limited length. The first pair that differs decides;
 * if none does, what the longer text goes on with settles the order.
 */
#include "packages/app_update/linux/release_version.h"

#include <vector>

namespace solvane::app_update {
namespace {

enum class PartKind { number, text, separator };

// The text is a view into the string given to partsOf, which must outlive the parts.
struct Part {
  PartKind kind;
  QStringView text;
};

PartKind kindOf(QChar c) {
  // Only ASCII digits make numbers, so compareNumbers can compare them character by character.
  if (c >= u'0' && c <= u'9') return PartKind::number;
  if (c == u'.' || c.isSpace() || c.isPunct()) return PartKind::separator;
  return PartKind::text;
}

// Runs of one kind; every separator is a part of its own.
std::vector<Part> partsOf(QStringView version) {
  std::vector<Part> parts;
  qsizetype start = 0;
  // i goes one past the end so that the last run is closed here too. "1.0b1" gives "1", ".", "0",
  // "b", "1"; an empty text gives no parts.
  for (qsizetype i = 1; i <= version.size(); ++i) {
    const PartKind kind = kindOf(version[start]);
    if (i < version.size() && kindOf(version[i]) == kind && kind != PartKind::separator) continue;
    parts.push_back(Part{kind, version.mid(start, i - start)});
    start = i;
  }
  return parts;
}

// Digit runs by value, however long: without leading zeros, the longer one is larger.
std::strong_ordering compareNumbers(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
  while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
  // Nothing is converted, so no number can overflow: "007" against "12" becomes "7" against "12"
  // and is smaller by length.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compareVersions(QStringView a, QStringView b) {
  using std::strong_ordering;
  const std::vector<Part> left = partsOf(a);
  const std::vector<Part> right = partsOf(b);
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Part& l = left[i];
    const Part& r = right[i];
    if (l.kind == r.kind) {
      // Separators stay equal whichever they are, so "1-0" and "1.0" tie.
      strong_ordering order = strong_ordering::equal;
      if (l.kind == PartKind::number) order = compareNumbers(l.text, r.text);
      if (l.kind == PartKind::text) order = l.text.compare(r.text) <=> 0;
      if (order != strong_ordering::equal) return order;
      continue;
    }
    // A number or separator is newer than text; a number is newer than a separator.
    if (r.kind == PartKind::text) return strong_ordering::greater;
    if (l.kind == PartKind::text) return strong_ordering::less;
    return l.kind == PartKind::number ? strong_ordering::greater : strong_ordering::less;
  }
  if (left.size() == right.size()) return strong_ordering::equal;
  const bool leftLonger = left.size() > right.size();
  const Part& next = leftLonger ? left[common] : right[common];
  const bool longerIsNewer = next.kind != PartKind::text;
  // Left is newer when it is the longer and longer wins, or the shorter and longer loses. For
  // "1.0" against "1.0rc" both sides are false, which gives greater.
  return leftLonger == longerIsNewer ? strong_ordering::greater : strong_ordering::less;
}

std::optional<ReleaseVersion> ReleaseVersion::make(const QString& buildNumber,
                                                   const QString& display) {
  const QString build = buildNumber.trimmed();
  if (build.isEmpty() || build.size() > kMaxLength) return std::nullopt;
  const QString shown = display.trimmed();
  const bool usable = !shown.isEmpty() && shown.size() <= kMaxLength;
  return ReleaseVersion(build, usable ? shown : build);
}

}  // namespace solvane::app_update
