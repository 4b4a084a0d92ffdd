/*
 * Maps a legal document type to its name, its page title and its address, the last taken from the
 * app's configuration.
 */
#include "app/legal/legal_document.h"

#include "app/config/app_config.h"

namespace solvane::app {

std::string toString(LegalDocumentType type) {
  switch (type) {
    case LegalDocumentType::privacyPolicy: return "LegalDocumentType.privacyPolicy";
    case LegalDocumentType::termsOfService: return "LegalDocumentType.termsOfService";
  }
  // Reached only by a value outside the enumerators, which yields an empty string.
  return {};
}

QString legalDocumentTitle(LegalDocumentType type) {
  // Whatever is not the privacy policy counts as the agreement, here and in legalDocumentUrl().
  return type == LegalDocumentType::privacyPolicy ? QStringLiteral("隐私政策")
                                                  : QStringLiteral("用户协议");
}

QUrl legalDocumentUrl(LegalDocumentType type, const AppConfig& config) {
  return type == LegalDocumentType::privacyPolicy ? config.privacyUrl() : config.termsUrl();
}

}  // namespace solvane::app
