#include "app/legal/web_content_page.h"

#include "app/legal/legal_web_page.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/ui_style.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWheelEvent>

namespace solvane::app {
namespace {

constexpr int kNavigationBarHeight = 44;
constexpr int kIndicatorRadius = 12;

QToolButton* barButton(QStyle::StandardPixmap icon, const QString& name, const QString& objectName,
                       QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setIconSize(QSize(22, 22));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::TabFocus);
  button->setToolTip(name);
  button->setAccessibleName(name);
  return button;
}

bool isZoomKey(const QKeyEvent* key) {
  return key->matches(QKeySequence::ZoomIn) || key->matches(QKeySequence::ZoomOut) ||
         ((key->modifiers() & Qt::ControlModifier) &&
          (key->key() == Qt::Key_0 || key->key() == Qt::Key_Equal || key->key() == Qt::Key_Plus ||
           key->key() == Qt::Key_Minus));
}

}  // namespace

WebContentPage::WebContentPage(LegalDocumentType type, QUrl address, QWidget* parent)
    : QWidget(parent), type_(type), address_(std::move(address)) {
  setObjectName(QStringLiteral("webContentPage"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, style::kPanelColor);
  setPalette(colours);

  view_ = new QWebEngineView(this);
  view_->setObjectName(QStringLiteral("webView"));
  page_ = new LegalWebPage(address_, view_);
  view_->setPage(page_);
  view_->installEventFilter(this);
  indicator_ = new ActivityIndicator(kIndicatorRadius, view_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildNavigationBar());
  layout->addWidget(view_, 1);

  connect(page_, &QWebEnginePage::loadStarted, this, [this] { setLoading(true); });
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus: setLoading(true); break;
      case QWebEngineLoadingInfo::LoadSucceededStatus: setLoading(false); break;
      // A navigation the page blocked ends as stopped: that is no failure.
      case QWebEngineLoadingInfo::LoadStoppedStatus: setLoading(false); break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        setLoading(false);
        showFailure();
        break;
    }
  });
  // Zoom stays at 100 %, whatever asks for another.
  connect(page_, &QWebEnginePage::loadFinished, this, [this] { page_->setZoomFactor(1.0); });

  setLoading(true);
  view_->load(address_);
}

WebContentPage::~WebContentPage() = default;

QWidget* WebContentPage::buildNavigationBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("webNavigationBar"));
  bar->setFixedHeight(kNavigationBarHeight);
  auto* back = barButton(QStyle::SP_ArrowBack, backText(), QStringLiteral("webBack"), bar);
  connect(back, &QToolButton::clicked, this, &WebContentPage::goBack);
  auto* refresh =
      barButton(QStyle::SP_BrowserReload, retryText(), QStringLiteral("webRefresh"), bar);
  connect(refresh, &QToolButton::clicked, this, [this] { view_->load(address_); });
  auto* title = new QLabel(legalDocumentTitle(type_), bar);
  title->setObjectName(QStringLiteral("webTitle"));
  QFont font = title->font();
  font.setPixelSize(style::kTitlePixelSize);
  font.setBold(true);
  title->setFont(font);

  auto* layout = new QGridLayout(bar);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(title, 0, 1, Qt::AlignCenter);
  layout->addWidget(refresh, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);
  return bar;
}

void WebContentPage::setLoading(bool loading) {
  indicator_->move((view_->width() - indicator_->width()) / 2,
                   (view_->height() - indicator_->height()) / 2);
  indicator_->setVisible(loading);
  indicator_->raise();
  if (loading_ == loading) return;
  loading_ = loading;
  emit loadingChanged(loading);
}

bool WebContentPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) {
    setLoading(loading_);
  } else if (watched == view_ && event->type() == QEvent::ChildAdded) {
    // The view draws into a child that takes the input: zoom gestures are caught there.
    if (QWidget* proxy = view_->focusProxy()) proxy->installEventFilter(this);
  } else if (watched != view_) {
    if (event->type() == QEvent::Wheel &&
        (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
      return true;
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        isZoomKey(static_cast<QKeyEvent*>(event))) {
      return true;
    }
    if (event->type() == QEvent::NativeGesture) return true;  // pinch
  }
  return QWidget::eventFilter(watched, event);
}

void WebContentPage::showFailure() {
  if (!isVisible() && !router::Navigator::of(this)) return;
  AlertOptions options;
  options.message = failureMessage();
  options.confirmText = retryText();
  options.cancelText = backText();
  const QPointer<WebContentPage> self(this);
  options.onConfirm = [self] {
    if (self) self->view_->reload();
  };
  options.onCancel = [self] {
    if (self) self->goBack();
  };
  crash::spawn(
      [](QCoro::Task<std::optional<bool>> shown) -> QCoro::Task<> {
        co_await std::move(shown);
      }(showAlert(this, failureTitle(), std::move(options))),
      "web page failure");
}

void WebContentPage::goBack() {
  router::Navigator* navigator = router::Navigator::of(this);
  if (navigator && navigator->canPop()) {
    navigator->popRoute(this);
    return;
  }
  if (router::Router* router = router::Router::of(this))
    router->go(router->config().initialLocation);
}

}  // namespace solvane::app
