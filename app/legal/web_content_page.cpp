/*
 * Shows one legal document in a web view under a navigation bar and tracks whether it is loading.
 * The constructor builds the view, its page and the bar, connects the engine's load signals and
 * starts the load; from then on those signals drive setLoading(), and a failed load also goes to
 * showFailure(). The alert's answer either reloads the view or calls goBack(), which the bar's
 * back control uses too when there is nothing to pop. The event filter sits on the view, to keep
 * the indicator centred, and on the view's focus proxy, to swallow zoom input.
 */
#include "app/legal/web_content_page.h"

#include "app/legal/legal_web_page.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/ui_style.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtMath>

#include <cmath>

namespace solvane::app {
namespace {

constexpr int kIndicatorRadius = 12;

// The refresh control: a circular arrow in the action colour.
class RefreshButton final : public QAbstractButton {
 public:
  explicit RefreshButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("webRefresh"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(name);
    setAccessibleName(name);
    setFixedSize(sizeHint());
  }

  QSize sizeHint() const override { return {36, NavigationBar::kHeight}; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    constexpr qreal kRadius = 8;
    constexpr qreal kStartDegrees = 20;  // the arc starts a little above three o'clock
    constexpr qreal kSweepDegrees = 320;
    constexpr qreal kHeadLength = 5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = style::kActionColor;
    if (isDown()) colour.setAlphaF(0.4f);
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF centre = QRectF(rect()).center();
    const QRectF circle(centre - QPointF(kRadius, kRadius), QSizeF(2 * kRadius, 2 * kRadius));
    // Clockwise round the circle, leaving a gap at the upper right; the arrowhead at its end
    // points on in the same direction.
    painter.drawArc(circle, qRound(kStartDegrees * 16), qRound(-kSweepDegrees * 16));
    // The arc ends at 20 - 320 = -300 degrees, the same as 60, which is up and to the right of the
    // centre. Arc angles grow counter-clockwise while widget y grows downwards, so the tip needs
    // the sine negated.
    const qreal end = qDegreesToRadians(kStartDegrees - kSweepDegrees);
    const QPointF tip = centre + kRadius * QPointF(std::cos(end), -std::sin(end));
    // At 60 degrees the direction (sin, cos) is about (0.87, 0.5), right and down on the widget,
    // so the heading is 30 degrees.
    const qreal heading = std::atan2(std::cos(end), std::sin(end));  // clockwise tangent
    QPainterPath head;
    for (const qreal side : {-1.0, 1.0}) {
      // Each stroke of the head starts kHeadLength behind the tip, 40 degrees to one side of the
      // reversed heading.
      const qreal back = heading + M_PI + side * qDegreesToRadians(40.0);
      head.moveTo(tip + kHeadLength * QPointF(std::cos(back), std::sin(back)));
      head.lineTo(tip);
    }
    painter.drawPath(head);
  }
};

// The standard zoom bindings differ between platforms, so Ctrl with 0, =, + or - is matched as
// well.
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
  // The constructor's parameter has been moved from by now, hence the member. The view is the
  // page's parent and deletes it.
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

  // loading_ starts as true, so this places and shows the indicator without emitting
  // loadingChanged().
  setLoading(true);
  view_->load(address_);
}

WebContentPage::~WebContentPage() = default;

QWidget* WebContentPage::buildNavigationBar() {
  auto* bar = new NavigationBar(legalDocumentTitle(type_), true, this);
  bar->title()->setObjectName(QStringLiteral("webTitle"));
  // The bar's back control closes the page in its stack; a page opened as the first one (by a
  // link from outside) has none under it and leads to the app's first page instead.
  connect(bar->backButton(), &QAbstractButton::clicked, this, [this] {
    router::Navigator* navigator = router::Navigator::of(this);
    if (navigator && navigator->contains(this) && !navigator->canPop()) goBack();
  });
  auto* refresh = new RefreshButton(retryText(), bar);
  connect(refresh, &QAbstractButton::clicked, this, [this] { view_->load(address_); });
  bar->setTrailing(refresh);
  return bar;
}

void WebContentPage::setLoading(bool loading) {
  // No layout manages the indicator, so it is centred by hand: in a view 400 wide, an indicator 24
  // wide goes to x = (400 - 24) / 2 = 188.
  indicator_->move((view_->width() - indicator_->width()) / 2,
                   (view_->height() - indicator_->height()) / 2);
  indicator_->setVisible(loading);
  indicator_->raise();
  // Placement above runs on every call, the signal only on a change: loadStarted and
  // LoadStartedStatus both report a start, and the second of them ends here.
  if (loading_ == loading) return;
  loading_ = loading;
  emit loadingChanged(loading);
}

bool WebContentPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) {
    // Passing the current state moves the indicator to the new centre and emits nothing.
    setLoading(loading_);
  } else if (watched == view_ && event->type() == QEvent::ChildAdded) {
    // The view draws into a child that takes the input: zoom gestures are caught there.
    if (QWidget* proxy = view_->focusProxy()) proxy->installEventFilter(this);
  } else if (watched != view_) {
    // The watched object is the focus proxy here, and returning true keeps the event from it. A
    // wheel turn without Ctrl passes on and scrolls as usual.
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
  // A page that is neither visible nor inside a navigator shows no alert.
  if (!isVisible() && !router::Navigator::of(this)) return;
  AlertOptions options;
  options.message = failureMessage();
  options.confirmText = retryText();
  options.cancelText = backText();
  // The answer arrives later, when the page may be gone; the guarded pointer turns it into a no-op
  // then.
  const QPointer<WebContentPage> self(this);
  options.onConfirm = [self] {
    if (self) self->view_->reload();
  };
  options.onCancel = [self] {
    if (self) self->goBack();
  };
  // The wrapper takes the alert's task as a parameter, not a capture, so the task lives in the
  // coroutine's own frame after the temporary lambda is gone. The result is dropped because the
  // two callbacks act on the answer.
  crash::spawn(
      [](QCoro::Task<std::optional<bool>> shown) -> QCoro::Task<> {
        co_await std::move(shown);
      }(showAlert(this, failureTitle(), std::move(options))),
      "web page failure");
}

void WebContentPage::goBack() {
  // Popping is preferred; with no navigator, or nothing to pop, the router leads to its initial
  // location, and without a router nothing happens.
  router::Navigator* navigator = router::Navigator::of(this);
  if (navigator && navigator->canPop()) {
    navigator->popRoute(this);
    return;
  }
  if (router::Router* router = router::Router::of(this))
    router->go(router->config().initialLocation);
}

}  // namespace solvane::app
