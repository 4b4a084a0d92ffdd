#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace solvane::app_update {

// Orders two version texts the way appcast feeds expect them to be ordered: each text is cut
// into runs of digits, runs of other characters and single separators ('.', white space,
// punctuation). Runs are compared in turn: numbers by value (of any length), texts as text, a
// number before a text ("1.0" is newer than "1.0b1"), a number before a separator. When one
// text runs out first, the longer one is newer unless what it goes on with is text ("1.0" is
// newer than "1.0rc", "1.0.1" newer than "1.0").
std::strong_ordering compareVersions(QStringView a, QStringView b);

// A release's version: the text that is compared (the build number, as feeds name it) and the
// text shown to the pupil (the short version string; the build number when there is none).
class ReleaseVersion final {
 public:
  // A version text is at most this long, so no feed makes comparing costly.
  static constexpr qsizetype kMaxLength = 64;

  // None when the build number is empty or too long; a display text that is empty or too long
  // falls back on the build number.
  static std::optional<ReleaseVersion> make(const QString& buildNumber,
                                            const QString& display = {});

  const QString& buildNumber() const { return build_; }
  const QString& displayText() const { return display_; }

  bool isNewerThan(const ReleaseVersion& other) const {
    return compareVersions(build_, other.build_) == std::strong_ordering::greater;
  }
  bool operator==(const ReleaseVersion&) const = default;

 private:
  ReleaseVersion(QString build, QString display)
      : build_(std::move(build)), display_(std::move(display)) {}

  QString build_;
  QString display_;
};

}  // namespace solvane::app_update
