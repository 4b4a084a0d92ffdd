#include "app/legal/legal_web_page.h"

#include "app/legal/navigation_policy.h"

#include <QColor>
#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace solvane::app {

LegalWebPage::LegalWebPage(QUrl documentAddress, QObject* parent)
    : QWebEnginePage(parent), documentAddress_(std::move(documentAddress)) {
  settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  setBackgroundColor(QColor(Qt::white));
  // A link meant for a new window (target="_blank", window.open) goes to the desktop's
  // handler when the pupil clicked it; the page itself never opens a window.
  connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
    if (request.isUserInitiated() && mayOpenOutside(request.requestedUrl())) {
      QDesktopServices::openUrl(request.requestedUrl());
    }
  });
}

bool LegalWebPage::acceptNavigationRequest(const QUrl& url, NavigationType /*type*/,
                                           bool isMainFrame) {
  switch (decideNavigation(url, isMainFrame, documentAddress_)) {
    case NavigationDecision::allow: return true;
    case NavigationDecision::openOutside:
      // Not waited for; whether the desktop could open it changes nothing here.
      QDesktopServices::openUrl(url);
      return false;
    case NavigationDecision::block: return false;
  }
  return false;
}

}  // namespace solvane::app
