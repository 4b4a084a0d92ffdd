#include "app/legal/navigation_policy.h"

namespace solvane::app {
namespace {

// One spelling per address: scheme and host in lower case (QUrl keeps them so), "." and ".."
// resolved, and the scheme's default port left out.
QString canonical(const QUrl& url) {
  QUrl normal = url.adjusted(QUrl::NormalizePathSegments);
  const QString scheme = normal.scheme();
  if ((scheme == QLatin1String("http") && normal.port() == 80) ||
      (scheme == QLatin1String("https") && normal.port() == 443)) {
    normal.setPort(-1);
  }
  return normal.toString(QUrl::FullyEncoded);
}

}  // namespace

bool mayOpenOutside(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !url.host().isEmpty();
  }
  return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

NavigationDecision decideNavigation(const QUrl& requested, bool isMainFrame,
                                    const QUrl& documentAddress) {
  if (!isMainFrame) return NavigationDecision::block;
  if (canonical(requested) == canonical(documentAddress)) return NavigationDecision::allow;
  return mayOpenOutside(requested) ? NavigationDecision::openOutside : NavigationDecision::block;
}

}  // namespace solvane::app
