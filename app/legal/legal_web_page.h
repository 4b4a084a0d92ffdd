#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace solvane::app {

// The web page behind the legal page's view: it applies the navigation policy, hands outside
// addresses to the desktop's URL opener and opens no windows of its own.
class LegalWebPage final : public QWebEnginePage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LegalWebPage)

 public:
  LegalWebPage(QUrl documentAddress, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  QUrl documentAddress_;
};

}  // namespace solvane::app
