/*
 * Checks how a UI action becomes the dialog that the classroom shows: its texts, its buttons and
 * the act behind each button. One test goes through a table of action types without a payload and
 * compares whole dialogs, and the other looks at how the payload of a failed check becomes the
 * message. Both call classroomDialogFor directly, so neither needs a window or a session.
 */
#include "app/classroom/screen/classroom_dialogs.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using Act = ClassroomDialogAct;

TEST(ClassroomDialogs, EveryActionHasItsDialog) {
  struct Row {
    UIActionType type;
    const char* title;
    const char* message;  // null: none
    const char* confirm;
    Act onConfirm;
    const char* cancel;  // null: no second button
    Act onCancel;
  };
  // The rows are sent without a payload, so the message given for showChatCheckErrorDialog is the
  // text it falls back to.
  const Row rows[] = {
      {UIActionType::showNotConnectedDialog, "尚未建立连接", nullptr, "确定", Act::nothing, nullptr,
       Act::nothing},
      {UIActionType::showPttInterruptedDialog, "连接中断", "连接中断，请稍后重试", "确定",
       Act::nothing, nullptr, Act::nothing},
      {UIActionType::showConnectionClosedDialog, "连接关闭", "网络异常导致连接关闭，请重新连接",
       "重新连接", Act::connect, nullptr, Act::nothing},
      {UIActionType::showChatNoScheduleDialog, "无可用课程计划", "请让家长添加课程计划后继续使用",
       "已添加", Act::connect, "退出登录", Act::logout},
      {UIActionType::showChatCheckErrorDialog, "预检失败", "未知错误", "重试", Act::connect,
       nullptr, Act::nothing},
      {UIActionType::showChatFinishedDialog, "下课啦", "老师辛苦了，期待下次再见！", "确定",
       Act::connect, nullptr, Act::nothing},
      {UIActionType::showPermissionDeniedDialog, "未授予麦克风权限",
       "请到系统设置中授予麦克风权限，以使用语音功能", "打开系统设置", Act::openAppSettings,
       nullptr, Act::nothing},
      {UIActionType::showPermissionRestrictedDialog, "麦克风受限",
       "您的设备由于某些限制，无法使用麦克风权限", "确定", Act::nothing, nullptr, Act::nothing},
      {UIActionType::showPermissionErrorDialog, "权限请求异常", nullptr, "确定", Act::nothing,
       nullptr, Act::nothing},
      {UIActionType::showAudioSessionErrorDialog, "音频会话错误", nullptr, "确定", Act::nothing,
       nullptr, Act::nothing},
      {UIActionType::showRecordingErrorDialog, "录音启动失败", nullptr, "确定", Act::nothing,
       nullptr, Act::nothing},
      {UIActionType::showRecordingEmptyDialog, "语音输入不能为空", nullptr, "确定", Act::nothing,
       nullptr, Act::nothing},
      {UIActionType::showRecordingTooShortDialog, "说话时长太短", nullptr, "确定", Act::nothing,
       nullptr, Act::nothing},
      {UIActionType::showPlayerErrorDialog, "语音播放失败", nullptr, "确定", Act::nothing, nullptr,
       Act::nothing},
  };
  for (const Row& row : rows) {
    // Puts the action type into a failure message, since the rows share the same assertion lines.
    SCOPED_TRACE(uiActionTypeText(row.type));
    const auto dialog = classroomDialogFor(UIAction{row.type, std::nullopt});
    // The comparison below dereferences the optional, so an absent dialog has to end the test
    // here.
    ASSERT_TRUE(dialog.has_value());
    // A null pointer in the row becomes an absent optional, not an empty string, so a dialog
    // without a message differs from one with a blank message.
    const ClassroomDialog expected{
        .title = QString::fromUtf8(row.title),
        .message = row.message ? std::optional(QString::fromUtf8(row.message)) : std::nullopt,
        .confirmText = QString::fromUtf8(row.confirm),
        .onConfirm = row.onConfirm,
        .cancelText = row.cancel ? std::optional(QString::fromUtf8(row.cancel)) : std::nullopt,
        .onCancel = row.onCancel};
    EXPECT_EQ(*dialog, expected);
  }
  // An action that is not about a dialog gives an empty result.
  EXPECT_FALSE(classroomDialogFor(UIAction{UIActionType::reload, std::nullopt}).has_value());
}

TEST(ClassroomDialogs, CheckFailureShowsTheServiceTextOrUnknown) {
  auto messageFor = [](std::optional<UIAction::Payload> payload) {
    // value() throws when the message is absent, so this action has to yield some message for each
    // payload tried below.
    return classroomDialogFor(UIAction{UIActionType::showChatCheckErrorDialog, std::move(payload)})
        ->message.value();
  };
  // Markup in the service's text comes through as it is, neither stripped nor escaped.
  EXPECT_EQ(
      messageFor(UIAction::Payload{{QStringLiteral("message"), QStringLiteral("<b>维护中</b>")}}),
      QStringLiteral("<b>维护中</b>"));
  EXPECT_EQ(messageFor(std::nullopt), QStringLiteral("未知错误"));
  EXPECT_EQ(messageFor(UIAction::Payload{{QStringLiteral("code"), QStringLiteral("1")}}),
            QStringLiteral("未知错误"));
  // A key that is present but holds a null string counts as no text, like a missing key or a
  // missing payload.
  EXPECT_EQ(messageFor(UIAction::Payload{{QStringLiteral("message"), QString()}}),
            QStringLiteral("未知错误"));
}

}  // namespace
}  // namespace solvane::app
