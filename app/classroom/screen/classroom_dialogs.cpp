/*
 * Turns a session action into a description of a dialog: its texts and, for its buttons, the act
 * that a press should lead to. Nothing is shown or carried out here; the classroom page builds an
 * alert from the result and performs the chosen act itself. The result depends on the action
 * alone, and a text form of it is provided for printing.
 */
#include "app/classroom/screen/classroom_dialogs.h"

namespace solvane::app {
namespace {

using Act = ClassroomDialogAct;

// Leaves the header's defaults in place: a single "确定" button that does nothing and no cancel
// button. The title is a narrow literal decoded as UTF-8, so the source must be compiled with that
// encoding.
ClassroomDialog plain(const char* title, std::optional<QString> message = std::nullopt) {
  ClassroomDialog dialog;
  dialog.title = QString::fromUtf8(title);
  dialog.message = std::move(message);
  return dialog;
}

// The pre-check's failure text, or "未知错误" when it has none.
QString checkFailureText(const UIAction& action) {
  // A missing payload, a payload without "message" and an empty "message" all end at the fallback,
  // so the dialog never has a blank body.
  if (action.payload) {
    const auto found = action.payload->find(QStringLiteral("message"));
    if (found != action.payload->end() && !found->second.isEmpty()) return found->second;
  }
  return QStringLiteral("未知错误");
}

}  // namespace

std::optional<ClassroomDialog> classroomDialogFor(const UIAction& action) {
  switch (action.type) {
    case UIActionType::showNotConnectedDialog: return plain("尚未建立连接");
    case UIActionType::showPttInterruptedDialog:
      return plain("连接中断", QStringLiteral("连接中断，请稍后重试"));
    case UIActionType::showConnectionClosedDialog:
      return ClassroomDialog{.title = QStringLiteral("连接关闭"),
                             .message = QStringLiteral("网络异常导致连接关闭，请重新连接"),
                             .confirmText = QStringLiteral("重新连接"),
                             .onConfirm = Act::connect,
                             .cancelText = std::nullopt};
    case UIActionType::showChatNoScheduleDialog:
      return ClassroomDialog{.title = QStringLiteral("无可用课程计划"),
                             .message = QStringLiteral("请让家长添加课程计划后继续使用"),
                             .confirmText = QStringLiteral("已添加"),
                             .onConfirm = Act::connect,
                             .cancelText = QStringLiteral("退出登录"),
                             .onCancel = Act::logout};
    case UIActionType::showChatCheckErrorDialog:
      return ClassroomDialog{.title = QStringLiteral("预检失败"),
                             .message = checkFailureText(action),
                             .confirmText = QStringLiteral("重试"),
                             .onConfirm = Act::connect,
                             .cancelText = std::nullopt};
    case UIActionType::showChatFinishedDialog:
      // No confirmText is given, so the button keeps the default "确定", yet pressing it reconnects.
      return ClassroomDialog{.title = QStringLiteral("下课啦"),
                             .message = QStringLiteral("老师辛苦了，期待下次再见！"),
                             .onConfirm = Act::connect,
                             .cancelText = std::nullopt};
    case UIActionType::showPermissionDeniedDialog:
      return ClassroomDialog{
          .title = QStringLiteral("未授予麦克风权限"),
          .message = QStringLiteral("请到系统设置中授予麦克风权限，以使用语音功能"),
          .confirmText = QStringLiteral("打开系统设置"),
          .onConfirm = Act::openAppSettings,
          .cancelText = std::nullopt};
    case UIActionType::showPermissionRestrictedDialog:
      return plain("麦克风受限", QStringLiteral("您的设备由于某些限制，无法使用麦克风权限"));
    case UIActionType::showPermissionErrorDialog: return plain("权限请求异常");
    case UIActionType::showAudioSessionErrorDialog: return plain("音频会话错误");
    case UIActionType::showRecordingErrorDialog: return plain("录音启动失败");
    case UIActionType::showRecordingEmptyDialog: return plain("语音输入不能为空");
    case UIActionType::showRecordingTooShortDialog: return plain("说话时长太短");
    case UIActionType::showPlayerErrorDialog: return plain("语音播放失败");
    case UIActionType::reload: return std::nullopt;
  }
  // Reached only by a value outside the listed enumerators. The switch has no default label, so a
  // compiler that checks enum switches can point here when an action type is added.
  return std::nullopt;
}

const char* toString(ClassroomDialogAct act) {
  switch (act) {
    case ClassroomDialogAct::nothing: return "nothing";
    case ClassroomDialogAct::connect: return "connect";
    case ClassroomDialogAct::logout: return "logout";
    case ClassroomDialogAct::openAppSettings: return "openAppSettings";
  }
  return "unknown";
}

std::string ClassroomDialog::toString() const {
  // A missing text prints as null, while an empty one prints as nothing, which keeps the two
  // apart.
  const auto text = [](const std::optional<QString>& value) {
    return value ? value->toStdString() : std::string("null");
  };
  // The app:: qualifier is needed: inside this member, a plain toString would find the member and
  // hide the free function.
  std::string out = "ClassroomDialog(title: " + title.toStdString() +
                    ", message: " + text(message) + ", confirm: " + confirmText.toStdString() +
                    " -> " + app::toString(onConfirm) + ", cancel: " + text(cancelText);
  // The cancel act is written only when there is a cancel button. Two dialogs without one that
  // differ in onCancel print alike but still compare unequal.
  if (cancelText) out += std::string(" -> ") + app::toString(onCancel);
  return out + ")";
}

}  // namespace solvane::app
