/*
 * Supplies the wording through small functions that return a QString by value, so nothing here is
 * shared state or has to be set up first. All but one return a fixed literal whose data is laid
 * out at compile time; the other joins an address to its text. No translation lookup takes place,
 * so the literal is exactly what the caller gets.
 */
#pragma once

#include <QString>

// What the settings panel's pages say.
namespace solvane::app::settings_texts {

// The settings page.
inline QString title() { return QStringLiteral("设置"); }
inline QString noName() { return QStringLiteral("无姓名"); }
inline QString noPhone() { return QStringLiteral("未绑定手机号"); }
inline QString physicalKey() { return QStringLiteral("启用物理语音按键"); }
inline QString bindKey() { return QStringLiteral("绑定语音按键"); }
inline QString bindKeyHint() { return QStringLiteral("点击输入框后按下想要绑定的按键"); }
inline QString resetKey() { return QStringLiteral("重置语音按键绑定"); }
// The same words as aboutTitle() but a separate literal, so a change of wording has to be made in
// both.
inline QString about() { return QStringLiteral("关于Solvane"); }
inline QString checkForUpdate() { return QStringLiteral("检查更新"); }
inline QString updateFailed() { return QStringLiteral("更新失败"); }
inline QString diagnostics() { return QStringLiteral("收集诊断信息"); }
inline QString logout() { return QStringLiteral("退出登录"); }
inline QString confirmLogout() { return QStringLiteral("确认退出登录？"); }
inline QString cancel() { return QStringLiteral("取消"); }

// The key field.
inline QString spaceKey() { return QStringLiteral("Space"); }
// The voice key field shows this in two cases: the key exists but has no label of its own, or the
// last key pressed was refused.
inline QString unknownKey() { return QStringLiteral("Unknown"); }

// The About page.
inline QString aboutTitle() { return QStringLiteral("关于Solvane"); }
inline QString versionLoading() { return QStringLiteral("加载中..."); }
inline QString appFiling() { return QStringLiteral("App 备案编号"); }
inline QString licence() { return QStringLiteral("ICP 许可证号"); }
inline QString terms() { return QStringLiteral("用户协议"); }
inline QString privacy() { return QStringLiteral("隐私政策"); }
inline QString cannotOpenLink() { return QStringLiteral("无法打开链接"); }
// The address is appended as given, neither shortened nor escaped; an empty one leaves the text
// ending at its colon.
inline QString cannotOpenLinkMessage(const QString& address) {
  return QStringLiteral("无法打开链接：") + address;
}

// The account-deletion page.
inline QString deleteTitle() { return QStringLiteral("删除账户"); }
inline QString riskHeading() { return QStringLiteral("风险操作提示"); }
// The period is part of the literal and no constant feeds it, so changing it means editing this
// text.
inline QString deleteNotice30Days() { return QStringLiteral("我们会在30天内处理您的删除请求。"); }
inline QString deleteNoticeCancel() {
  return QStringLiteral("在此期间，您可以重新登录以取消删除操作。");
}
inline QString deleteNoticePermanent() {
  return QStringLiteral("删除账户后，您的个人数据将被永久删除，且无法恢复。");
}
inline QString deleteMyAccount() { return QStringLiteral("删除我的账户"); }
inline QString confirmDeleteTitle() { return QStringLiteral("确认删除账户？"); }
inline QString confirmDeleteMessage() {
  return QStringLiteral("删除账户是不可逆的操作，您的个人数据将被永久删除且无法恢复。");
}
inline QString confirmDelete() { return QStringLiteral("确认删除"); }
inline QString deleteFailedTitle() { return QStringLiteral("删除失败"); }
inline QString deleteFailedMessage() { return QStringLiteral("账户删除失败，请稍后重试。"); }

// The diagnostics page.
inline QString diagnosticsTitle() { return QStringLiteral("诊断信息"); }
inline QString uploadDiagnostics() { return QStringLiteral("上传诊断信息"); }
inline QString warning() { return QStringLiteral("警告"); }
inline QString sensitiveData() {
  return QStringLiteral("诊断信息包含敏感数据，请勿公开或随意泄露给他人");
}
inline QString confirmUpload() { return QStringLiteral("确认上传"); }
inline QString copied() { return QStringLiteral("诊断信息已复制"); }

}  // namespace solvane::app::settings_texts
