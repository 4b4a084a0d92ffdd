#pragma once

#include "app/legal/legal_document.h"

#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace solvane::app {

class ActivityIndicator;
class LegalWebPage;

// The user agreement or the privacy policy, shown from the lesson service in a web view under
// a bar with the way back, the title and a refresh button. Links to anything but the document
// itself open in the desktop's handler; the page never leaves its document. A load that fails
// offers to try again or to go back.
class WebContentPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WebContentPage)

 public:
  WebContentPage(LegalDocumentType type, QUrl address, QWidget* parent = nullptr);
  ~WebContentPage() override;

  LegalDocumentType type() const { return type_; }
  const QUrl& address() const { return address_; }
  bool isLoading() const { return loading_; }
  QWebEngineView* view() const { return view_; }

  static QString failureTitle() { return QStringLiteral("加载失败"); }
  static QString failureMessage() { return QStringLiteral("无法加载网页，请稍后重试。"); }
  static QString retryText() { return QStringLiteral("刷新"); }
  static QString backText() { return QStringLiteral("返回"); }

 signals:
  void loadingChanged(bool loading);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildNavigationBar();
  void setLoading(bool loading);
  void showFailure();
  void goBack();

  LegalDocumentType type_;
  QUrl address_;
  QWebEngineView* view_ = nullptr;
  LegalWebPage* page_ = nullptr;
  ActivityIndicator* indicator_ = nullptr;
  bool loading_ = true;
};

}  // namespace solvane::app
