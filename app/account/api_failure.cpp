/*
 * Chooses the most specific text a failed call offers.
 */
#include "app/account/api_failure.h"

namespace solvane::app {

QString ApiFailure::userMessage() const {
  // A detail that is present but empty still wins over the code.
  if (detail_ && detail_->detail) return *detail_->detail;
  if (detail_ && detail_->code) return QStringLiteral("Error: ") + *detail_->code;
  return QStringLiteral("[%1] %2").arg(status_).arg(QString::fromStdString(message()));
}

}  // namespace solvane::app
