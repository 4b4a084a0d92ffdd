#pragma once

#include <QColor>

// Sizes and colours shared by the shell's own widgets. Every font size is in pixels, so the
// desktop's text-size setting leaves the app's text as it is.
namespace solvane::app::style {

inline constexpr int kBodyPixelSize = 14;
inline constexpr int kTitlePixelSize = 17;
inline constexpr int kPageTitlePixelSize = 20;
inline constexpr int kHintPixelSize = 13;

inline const QColor kPanelColor{255, 255, 255};
inline const QColor kTextColor{0, 0, 0};
inline const QColor kSecondaryTextColor{60, 60, 67, 153};
inline const QColor kSeparatorColor{60, 60, 67, 74};
inline const QColor kActionColor{0, 122, 255};
inline const QColor kDestructiveColor{255, 59, 48};
// The ring around a control that has the keyboard focus, and the fills under a flat button
// the pointer is over or pressing.
inline const QColor kFocusRingColor{0, 95, 204};
inline constexpr int kFocusRingWidth = 2;
inline const QColor kHoverFill{0, 0, 0, 13};
inline const QColor kPressedFill{0, 0, 0, 31};

inline constexpr int kSettingsPanelWidth = 380;
inline constexpr int kSettingsPanelHeight = 500;
inline constexpr int kSettingsPanelRadius = 20;

}  // namespace solvane::app::style
