/*
 * Holds only constants, defined inline so that each source file including them shares one
 * definition. The toggle switch and the voice key field pull the whole namespace in with a using
 * directive, so a name added here must not clash with theirs.
 */
#pragma once

#include <QColor>

// Sizes and colours of the settings panel's pages (fonts in pixels, like the shell's).
namespace solvane::app::settings_style {

inline const QColor kGroupedBackground{242, 242, 247};
inline const QColor kGroupColor{255, 255, 255};
inline const QColor kSystemGrey{142, 142, 147};
// The fourth number is alpha out of 255, so 40 covers about 16% and the rest of what lies beneath
// shows through.
inline const QColor kSecondaryFill{120, 120, 128, 40};
inline const QColor kSwitchOn{52, 199, 89};
inline const QColor kSwitchOff{233, 233, 234};

inline constexpr int kPageMargin = 16;
inline constexpr int kPageTopMargin = 12;
inline constexpr int kGroupRadius = 10;
inline constexpr int kGroupSpacing = 16;
inline constexpr int kRowHeight = 44;
inline constexpr int kRowWithSubtitleHeight = 58;
inline constexpr int kRowPadding = 14;
inline constexpr int kRowTitlePixelSize = 15;
inline constexpr int kRowSubtitlePixelSize = 12;
inline constexpr int kTrailingTextPixelSize = 14;
inline constexpr int kChevronWidth = 10;

inline constexpr int kAvatarSize = 42;
inline constexpr int kNamePixelSize = 16;
inline constexpr int kPhonePixelSize = 14;

inline constexpr int kKeyFieldMinWidth = 80;
inline constexpr int kKeyFieldHeight = 28;
inline constexpr int kKeyFieldRadius = 4;
inline constexpr int kKeyFieldPixelSize = 12;

// The switch paints its track half a pixel inside this box: 51 by 31 leaves 50 by 30.
inline constexpr int kSwitchWidth = 51;
inline constexpr int kSwitchHeight = 31;
inline constexpr int kSwitchMs = 150;

inline constexpr int kSpinnerRadius = 10;
inline constexpr int kLogoutGap = 10;
inline constexpr qreal kDisabledOpacity = 0.5;
inline constexpr qreal kPressedOpacity = 0.4;

}  // namespace solvane::app::settings_style
