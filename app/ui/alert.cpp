#include "app/ui/alert.h"

#include "app/ui/ui_style.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace solvane::app {
namespace {

constexpr int kCardWidth = 270;
constexpr int kCardRadius = 14;
constexpr int kTextMargin = 16;
constexpr int kMessageGap = 8;
constexpr int kButtonHeight = 44;
constexpr std::chrono::milliseconds kAppear{250};

// The white rounded card; the hairlines between the actions are drawn by the card.
class AlertCard final : public QWidget {
 public:
  explicit AlertCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("alertCard"));
    setFixedWidth(kCardWidth);
  }
  void setActionRow(QWidget* row) { row_ = row; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kPanelColor);
    painter.drawRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    if (!row_) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(style::kSeparatorColor, 1));
    const QRect row = row_->geometry();
    painter.drawLine(row.topLeft(), row.topRight());
    const auto buttons = row_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    for (int i = 1; i < buttons.size(); ++i) {
      const int x = row.left() + buttons[i]->geometry().left();
      painter.drawLine(QPoint(x, row.top()), QPoint(x, row.bottom()));
    }
  }

 private:
  QWidget* row_ = nullptr;
};

QPushButton* actionButton(const QString& text, const QString& objectName, const QColor& colour,
                          bool bold, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  // Focused by the alert or with Tab, never by a click. A focused button answers Enter as well
  // as Space; the alert keeps a key held from before it opened from pressing it.
  button->setFocusPolicy(Qt::TabFocus);
  button->setAutoDefault(true);
  button->setFixedHeight(kButtonHeight);
  button->setCursor(Qt::PointingHandCursor);
  QFont font = button->font();
  font.setPixelSize(style::kTitlePixelSize);
  font.setBold(bold);
  button->setFont(font);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                     "QPushButton:hover { background: %2; }"
                     "QPushButton:pressed { background: %3; }"
                     "QPushButton:focus { border: %4px solid %5; border-radius: 8px; }")
          .arg(colour.name(), style::kHoverFill.name(QColor::HexArgb),
               style::kPressedFill.name(QColor::HexArgb))
          .arg(style::kFocusRingWidth)
          .arg(style::kFocusRingColor.name()));
  return button;
}

// A plain-text message that wraps between words and, where a word is wider than the line (a
// long token, an address), anywhere inside it, so that nothing is cut off at the card's edges.
class MessageLabel final : public QLabel {
 public:
  MessageLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    QTextDocument document;
    prepare(document, width);
    return static_cast<int>(std::ceil(document.size().height()));
  }
  QSize sizeHint() const override {
    const int width = kCardWidth - 2 * kTextMargin;
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QTextDocument document;
    prepare(document, width());
    QPainter painter(this);
    painter.translate(0, (height() - document.size().height()) / 2);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    document.documentLayout()->draw(&painter, context);
  }

 private:
  void prepare(QTextDocument& document, int width) const {
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text());
    document.setTextWidth(width);
  }
};

// The runs as rich text in which only the links are markup: every run's own text is escaped.
QString linkedMessageText(const std::vector<AlertTextRun>& runs) {
  QString html;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    QString text = runs[i].text.toHtmlEscaped();
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (runs[i].routeName) {
      html +=
          QStringLiteral("<a href=\"#%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
              .arg(i)
              .arg(style::kActionColor.name(), text);
    } else {
      html += text;
    }
  }
  return html;
}

QCoro::Task<> pushOver(QPointer<router::Router> router, QString routeName) {
  if (router) co_await router->pushNamed(std::move(routeName));
}

QCoro::Task<std::optional<bool>> alertResult(QCoro::Task<router::RouteResult> route) {
  const router::RouteResult result = co_await route;
  if (!result || result->typeId() != QMetaType::Bool) co_return std::nullopt;
  co_return result->toBool();
}

QCoro::Task<std::optional<bool>> noAlert() { co_return std::nullopt; }

}  // namespace

AlertView::AlertView(std::optional<QString> title, AlertOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("alertView"));
  auto* card = new AlertCard(this);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(0);

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(kTextMargin, kTextMargin + 4, kTextMargin, kTextMargin);
  texts->setSpacing(0);
  if (title) {
    auto* heading = new QLabel(*title, card);
    heading->setObjectName(QStringLiteral("alertTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPixelSize(style::kTitlePixelSize);
    font.setBold(true);
    heading->setFont(font);
    texts->addWidget(heading);
  }
  if (options_.message) {
    texts->addSpacing(kMessageGap);
    auto* message = new MessageLabel(*options_.message, card);
    message->setObjectName(QStringLiteral("alertMessage"));
    QFont font = message->font();
    font.setPixelSize(style::kHintPixelSize);
    message->setFont(font);
    texts->addWidget(message);
  } else if (!options_.linkedMessage.empty()) {
    texts->addSpacing(kMessageGap);
    auto* message = new QLabel(linkedMessageText(options_.linkedMessage), card);
    message->setObjectName(QStringLiteral("alertMessage"));
    message->setTextFormat(Qt::RichText);
    message->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    message->setOpenExternalLinks(false);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    QFont font = message->font();
    font.setPixelSize(style::kBodyPixelSize);
    message->setFont(font);
    connect(message, &QLabel::linkActivated, this, [this](const QString& link) {
      bool isIndex = false;
      const int index = link.mid(1).toInt(&isIndex);
      if (isIndex) followLink(index);
    });
    texts->addWidget(message);
  }
  cardLayout->addLayout(texts);

  auto* row = new QWidget(card);
  row->setObjectName(QStringLiteral("alertActions"));
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 1, 0, 0);
  rowLayout->setSpacing(1);
  if (options_.cancelText) {
    cancel_ = actionButton(*options_.cancelText, QStringLiteral("alertCancel"), style::kActionColor,
                           false, row);
    rowLayout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { answer(false); });
  }
  confirm_ = actionButton(options_.confirmText, QStringLiteral("alertConfirm"),
                          options_.destructive ? style::kDestructiveColor : style::kActionColor,
                          true, row);
  rowLayout->addWidget(confirm_);
  confirm_->installEventFilter(this);
  if (cancel_) cancel_->installEventFilter(this);
  connect(confirm_, &QPushButton::clicked, this, [this] { answer(true); });
  cardLayout->addWidget(row);
  card->setActionRow(row);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(card, 0, Qt::AlignCenter);

  // The alert takes the keyboard as it opens, for Enter and Escape; Tab reaches its buttons.
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(confirm_);
  connect(qApp, &QApplication::focusChanged, this, &AlertView::followFocus);
}

AlertView::~AlertView() {
  // Taking the alert down moves the focus; nothing of it follows that any more.
  disconnect(qApp, &QApplication::focusChanged, this, &AlertView::followFocus);
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void AlertView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchWindow();
  // A new alert is shown as it becomes the topmost route.
  if (!answered_) confirm_->setFocus(Qt::PopupFocusReason);
  // Whatever else this pass of the event loop does with the focus (a page closing beneath, a
  // window that is going), the alert has it afterwards.
  QMetaObject::invokeMethod(this, &AlertView::takeFocus, Qt::QueuedConnection);
}

void AlertView::takeFocus() {
  if (answered_ || !isVisible()) return;
  const router::Navigator* navigator = router::Navigator::of(this);
  if (navigator && navigator->topPage() != this) return;  // a route lies over it
  if (!confirm_->hasFocus()) confirm_->setFocus(Qt::PopupFocusReason);
}

void AlertView::followFocus(QWidget* /*old*/, QWidget* now) {
  if (answered_ || !now || now->window() != window()) return;
  if (now == this || isAncestorOf(now)) return;
  QMetaObject::invokeMethod(this, &AlertView::takeFocus, Qt::QueuedConnection);
}

void AlertView::watchWindow() {
  QWidget* top = window();
  if (top == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  top->installEventFilter(this);
}

bool AlertView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_) {
    // The window comes back from another (a file picker, a dialog that was modal over it).
    if (event->type() == QEvent::WindowActivate) {
      QMetaObject::invokeMethod(this, &AlertView::takeFocus, Qt::QueuedConnection);
    }
    return false;
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    // A key held down from before the alert opened repeats; it presses no button.
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
      case Qt::Key_Select: event->accept(); return true;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AlertView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A key still held down from before the alert opened repeats; it answers nothing.
      if (!event->isAutoRepeat()) answer(true);
      event->accept();
      return;
    case Qt::Key_Escape:
      if (!event->isAutoRepeat() && cancel_) answer(false);
      // Without a second action Escape does nothing, and goes no further either.
      event->accept();
      return;
    default: QWidget::keyPressEvent(event);
  }
}

bool AlertView::focusNextPrevChild(bool next) {
  // Tab goes round the alert's own buttons, never to the page beneath it.
  std::vector<QPushButton*> buttons;
  if (cancel_) buttons.push_back(cancel_);
  buttons.push_back(confirm_);
  const auto focused = std::find(buttons.begin(), buttons.end(), focusWidget());
  std::size_t index = 0;
  if (focused != buttons.end()) {
    const auto at = static_cast<std::size_t>(focused - buttons.begin());
    index = next ? (at + 1) % buttons.size() : (at + buttons.size() - 1) % buttons.size();
  } else if (!next) {
    index = buttons.size() - 1;
  }
  buttons[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void AlertView::followLink(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= options_.linkedMessage.size()) return;
  const auto& routeName = options_.linkedMessage[static_cast<std::size_t>(index)].routeName;
  if (!routeName || answered_) return;
  crash::spawn(pushOver(router::Router::of(this), *routeName), "alert link");
}

void AlertView::answer(bool confirmed) {
  if (answered_) return;
  answered_ = true;
  const QPointer<AlertView> self(this);
  const QPointer<router::Navigator> navigator(router::Navigator::of(this));
  // The callback is started, not awaited; it may navigate, or even remove this alert's page.
  const auto& callback = confirmed ? options_.onConfirm : options_.onCancel;
  if (callback) callback();
  if (self && navigator && navigator->contains(self))
    navigator->popRoute(self, QVariant(confirmed));
}

QCoro::Task<std::optional<bool>> showAlert(QWidget* context, std::optional<QString> title,
                                           AlertOptions options) {
  router::Navigator* root = router::Navigator::rootOf(context);
  if (!root) {
    logging::appLogger().warning("An alert was asked for outside the app's pages; not shown");
    return noAlert();
  }
  router::PageDefinition definition;
  definition.key = QStringLiteral("alert");
  definition.transition = router::PageTransition::dialog;
  definition.transitionDuration = kAppear;
  definition.opaque = false;
  definition.barrier = router::PageBarrier::modal;
  definition.barrierDismissible = false;
  definition.build = [title = std::move(title), options = std::move(options)] {
    return new AlertView(title, options);
  };
  return alertResult(root->pushDialog(std::move(definition)));
}

}  // namespace solvane::app
