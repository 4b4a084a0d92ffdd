/*
 * Turns classroom events into text, using the enumerators' own spelling for the type and a braced
 * list for the payload.
 */
#include "app/classroom/ui_action.h"

namespace solvane::app {

std::string uiActionTypeText(UIActionType type) {
  // Stays in place for a value that matches no case. The switch has no default, which lets a
  // compiler warn when a new enumerator is not handled.
  const char* name = "unknown";
  switch (type) {
    case UIActionType::showNotConnectedDialog: name = "showNotConnectedDialog"; break;
    case UIActionType::showPttInterruptedDialog: name = "showPttInterruptedDialog"; break;
    case UIActionType::showConnectionClosedDialog: name = "showConnectionClosedDialog"; break;
    case UIActionType::showChatNoScheduleDialog: name = "showChatNoScheduleDialog"; break;
    case UIActionType::showChatCheckErrorDialog: name = "showChatCheckErrorDialog"; break;
    case UIActionType::showChatFinishedDialog: name = "showChatFinishedDialog"; break;
    case UIActionType::showPermissionDeniedDialog: name = "showPermissionDeniedDialog"; break;
    case UIActionType::showPermissionRestrictedDialog:
      name = "showPermissionRestrictedDialog";
      break;
    case UIActionType::showPermissionErrorDialog: name = "showPermissionErrorDialog"; break;
    case UIActionType::showAudioSessionErrorDialog: name = "showAudioSessionErrorDialog"; break;
    case UIActionType::showRecordingErrorDialog: name = "showRecordingErrorDialog"; break;
    case UIActionType::showRecordingEmptyDialog: name = "showRecordingEmptyDialog"; break;
    case UIActionType::showRecordingTooShortDialog: name = "showRecordingTooShortDialog"; break;
    case UIActionType::showPlayerErrorDialog: name = "showPlayerErrorDialog"; break;
    case UIActionType::reload: name = "reload"; break;
  }
  return std::string("UIActionType.") + name;
}

std::string UIAction::toString() const {
  std::string text = "UIAction(type: " + uiActionTypeText(type) + ", payload: ";
  // No payload prints as null, while a payload without entries prints as {}.
  if (!payload) {
    text += "null";
  } else {
    text += "{";
    bool first = true;
    // The map iterates in key order, so equal payloads give equal text. An entry message = Hi on a
    // reload gives "UIAction(type: UIActionType.reload, payload: {message: Hi})"; the separator
    // goes before each entry but the first.
    for (const auto& [key, value] : *payload) {
      if (!first) text += ", ";
      first = false;
      text += key.toStdString() + ": " + value.toStdString();
    }
    text += "}";
  }
  return text + ")";
}

}  // namespace solvane::app
