#pragma once

#include <QString>
#include <QUrl>

#include <string>

namespace solvane::app {

class AppConfig;

enum class LegalDocumentType { privacyPolicy, termsOfService };

// "LegalDocumentType.privacyPolicy" and so on.
std::string toString(LegalDocumentType type);
// The page title: "隐私政策" or "用户协议".
QString legalDocumentTitle(LegalDocumentType type);
// Where the lesson service publishes the document.
QUrl legalDocumentUrl(LegalDocumentType type, const AppConfig& config);

}  // namespace solvane::app
