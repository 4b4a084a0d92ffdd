/*
 * Shows a secret as a mask of fixed width, plus the value's tail when it is long enough.
 */
#include "app/account/masked_secret.h"

namespace solvane::app {
namespace {

constexpr qsizetype kMaskKeeps = 8;
const QString kMask = QStringLiteral("******");

}  // namespace

QString maskedSecret(const QString& secret) {
  return secret.size() <= kMaskKeeps ? kMask : kMask + secret.right(kMaskKeeps);
}

}  // namespace solvane::app
