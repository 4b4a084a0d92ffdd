/*
 * Builds two fixed HTML pages in Chinese, the user agreement and the privacy policy. Both handlers
 * pass a title, their own path and their paragraphs to legalDocument(), which wraps them in one
 * shared template and answers 200. The template carries one link of each kind a web view has to
 * tell apart: outside, mail, same page, sibling path, new window, custom scheme and an embedded
 * frame.
 */
#include "tools/lesson_service/rest_handlers.h"

namespace solvane::lesson {
namespace {

// An outside site that the documents link to and embed. The app never loads it: links go to
// the desktop's browser, and embedded frames from elsewhere are blocked.
constexpr const char* kOutsideSite = "https://www.example.com/";

// ownPath becomes the target of the "self" link, so it has to equal the path the handler is routed
// under; otherwise the refresh link leads elsewhere.
ServiceResponse legalDocument(const QString& title, const QString& ownPath,
                              const QString& paragraphs) {
  // The multi-argument arg() fills the markers in a single pass, so a "%1" inside the paragraphs
  // would stay as text. The "100%;" in the style survives because no digit follows its percent
  // sign.
  const QString html =
      QStringLiteral(
          "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title>"
          "<style>body{font-family:sans-serif;margin:24px;line-height:1.6;color:#222}"
          "h1{font-size:22px}iframe{width:100%;height:80px;border:1px solid #ddd}</style>"
          "</head><body><h1 id=\"title\">%1</h1>%2"
          "<p>更多说明请访问<a id=\"outside\" href=\"%3\">我们的网站</a>，"
          "或发送邮件至<a id=\"mail\" href=\"mailto:support@example.com\">客服邮箱</a>。</p>"
          "<p><a id=\"self\" href=\"%4\">刷新本页</a>"
          " · <a id=\"sibling\" href=\"/api/user/\">账户信息</a>"
          " · <a id=\"newWindow\" href=\"%3\" target=\"_blank\">在新窗口打开网站</a>"
          " · <a id=\"custom\" href=\"solvane-test://open\">打开应用</a></p>"
          "<iframe id=\"embedded\" src=\"%3embed\" title=\"外部内容\"></iframe>"
          "</body></html>\n")
          .arg(title, paragraphs, QString::fromLatin1(kOutsideSite), ownPath);
  return {200, "text/html; charset=utf-8", html.toUtf8()};
}

}  // namespace

// Both parameters go unused; they are there to fit the handler signature in the route table.
ServiceResponse handleTermsPage(ServiceState& /*state*/, const ServiceRequest& /*request*/) {
  return legalDocument(
      QStringLiteral("用户协议"), QStringLiteral("/terms/"),
      QStringLiteral("<p>欢迎使用 Solvane。本协议是您与我们之间关于使用本产品的约定。</p>"
                     "<p>一、您应妥善保管账号与密码，不得将账号转让或出借他人。</p>"
                     "<p>二、课堂中的语音与白板内容仅用于提供辅导服务。</p>"
                     "<p>三、如您违反本协议，我们有权暂停或终止向您提供服务。</p>"));
}

ServiceResponse handlePrivacyPage(ServiceState& /*state*/, const ServiceRequest& /*request*/) {
  return legalDocument(
      QStringLiteral("隐私政策"), QStringLiteral("/privacy/"),
      QStringLiteral("<p>我们重视您的个人信息与隐私保护。</p>"
                     "<p>一、我们收集的信息：手机号、课堂语音与白板图片。</p>"
                     "<p>二、信息的使用：仅用于登录、上课与改进服务，不会出售给任何第三方。</p>"
                     "<p>三、您可以随时在设置中注销账号，注销后我们将删除您的个人信息。</p>"));
}

}  // namespace solvane::lesson
