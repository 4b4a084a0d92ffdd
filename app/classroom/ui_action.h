#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace solvane::app {

// The one-shot events of the classroom session that the screen answers with a dialog (or a
// rebuild, for reload).
enum class UIActionType {
  showNotConnectedDialog,
  showPttInterruptedDialog,
  showConnectionClosedDialog,
  showChatNoScheduleDialog,
  showChatCheckErrorDialog,
  showChatFinishedDialog,
  showPermissionDeniedDialog,
  showPermissionRestrictedDialog,
  showPermissionErrorDialog,
  showAudioSessionErrorDialog,
  showRecordingErrorDialog,
  showRecordingEmptyDialog,
  showRecordingTooShortDialog,
  showPlayerErrorDialog,
  reload,
};

// "UIActionType.reload" and so on.
std::string uiActionTypeText(UIActionType type);

struct UIAction {
  static constexpr const char* kTypeName = "UIAction";
  using Payload = std::map<QString, QString>;

  UIActionType type;
  std::optional<Payload> payload;

  friend bool operator==(const UIAction&, const UIAction&) = default;
  // "UIAction(type: UIActionType.reload, payload: null)"; a payload prints as {key: value, …}.
  std::string toString() const;
};

}  // namespace solvane::app
