/*
 * Supplies the wording of the login page, its consent row and its dialogs as small inline
 * functions that return a QString by value. The texts are QStringLiterals, so their characters are
 * laid out at compile time and a call converts no encoding. Two messages take an argument and are
 * put together on each call. Several texts are fragments of one sentence, split so that the
 * document titles can stand apart, and they have to be changed together.
 */
#pragma once

#include <QString>

// Every fixed text of the login page, in one place.
namespace solvane::app::login_text {

inline QString title() { return QStringLiteral("登录"); }
inline QString cancel() { return QStringLiteral("取消"); }
inline QString usePhone() { return QStringLiteral("使用手机号登录"); }
inline QString usePassword() { return QStringLiteral("使用密码登录"); }
inline QString useCode() { return QStringLiteral("使用验证码登录"); }
inline QString phonePlaceholder() { return QStringLiteral("手机号"); }
inline QString codePlaceholder() { return QStringLiteral("验证码"); }
inline QString passwordPlaceholder() { return QStringLiteral("密码"); }
inline QString login() { return QStringLiteral("登录"); }
inline QString loggingIn() { return QStringLiteral("登录中..."); }
inline QString sendCode() { return QStringLiteral("获取验证码"); }
inline QString savedUserPrompt() { return QStringLiteral("点击头像登录"); }

inline QString consentLead() { return QStringLiteral("我已阅读并同意"); }
// The spaces inside this text and the privacy one are part of the sentence: the four pieces joined
// in order read "我已阅读并同意 《用户协议》 和 《隐私政策》 ".
inline QString consentTerms() { return QStringLiteral(" 《用户协议》 "); }
inline QString consentAnd() { return QStringLiteral("和"); }
inline QString consentPrivacy() { return QStringLiteral(" 《隐私政策》 "); }

inline QString agreementTitle() { return QStringLiteral("用户协议与隐私政策"); }
// First of five pieces that read as one paragraph: lead, terms, "和", privacy, tail. The line break
// is fixed in the text.
inline QString agreementLead() {
  return QStringLiteral("为了更好的保障您的个人权益，\n在您使用我们的产品前，请务必审慎阅读");
}
inline QString agreementTerms() { return QStringLiteral("《用户协议》"); }
inline QString agreementAnd() { return QStringLiteral("和"); }
inline QString agreementPrivacy() { return QStringLiteral("《隐私政策》"); }
// Starts in mid-sentence with "内的", so it reads correctly only straight after the privacy title.
inline QString agreementTail() {
  return QStringLiteral("内的所有条款。\n尤其是关于个人信息收集、使用、共享和保护的条款。");
}
inline QString disagree() { return QStringLiteral("不同意"); }
inline QString agree() { return QStringLiteral("同意"); }

inline QString phoneInvalid() { return QStringLiteral("手机号格式错误"); }
inline QString codeTooFrequent() { return QStringLiteral("验证码获取过于频繁"); }
inline QString sendCodeFailed() { return QStringLiteral("发送验证码失败"); }
inline QString formIncomplete() { return QStringLiteral("请完善登录信息"); }
inline QString loginFailed() { return QStringLiteral("登录失败"); }
inline QString networkFailed() { return QStringLiteral("网络请求失败，请检查网络链接"); }
inline QString savedLoginExpired() { return QStringLiteral("登录信息失效，请重新登录"); }
inline QString deleteSavedUserTitle() { return QStringLiteral("删除登录信息"); }
// The name goes in as given, between two spaces that belong to the fixed parts: "Li" gives "确定要删除
// Li 的登录信息吗？".
inline QString deleteSavedUserMessage(const QString& name) {
  return QStringLiteral("确定要删除 ") + name + QStringLiteral(" 的登录信息吗？");
}
inline QString signInNotKeptTitle() { return QStringLiteral("无法记住登录"); }
inline QString signInNotKeptMessage() {
  return QStringLiteral("系统钥匙环不可用，本机无法保存登录信息，下次打开需要重新登录。");
}
inline QString cannotOpenLink() { return QStringLiteral("无法打开链接"); }
inline QString cannotOpenLinkMessage(const QString& address) {
  return QStringLiteral("无法打开链接：") + address;
}
// A saved user whose token the desktop's keyring did not give back.
inline QString savedLoginUnreadable() {
  return QStringLiteral("无法读取该账号保存的登录信息，请使用验证码或密码登录");
}

}  // namespace solvane::app::login_text
