/*
 * Collects a diagnostic report on opening, shows it as it grows, and offers to copy or upload it.
 * The constructor subscribes to the view model's lines before it starts the collection; incoming
 * text is appended and the view then glides to the end. Notifications from the three commands set
 * the state of the upload button and the copy control, which have no state of their own. Uploading
 * asks for confirmation first, while copying shows its notice afterwards. Both run in coroutines
 * that share the view model and hold the page weakly.
 */
#include "app/settings/diagnostics_page.h"

#include "app/settings/settings_rows.h"
#include "app/settings/settings_style.h"
#include "app/settings/settings_texts.h"
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/ui_style.h"
#include "toolkit/core/notifier.h"
#include "toolkit/crash/guarded.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace solvane::app {

using namespace settings_style;
namespace texts = settings_texts;

namespace {

constexpr int kMargin = 20;
constexpr int kTextPadding = 16;
constexpr int kReportPixelSize = 14;
constexpr int kButtonHeight = 48;
constexpr int kCopySize = 36;

// The copy control: two overlapping rounded squares in the action colour.
class CopyButton final : public QAbstractButton {
 public:
  explicit CopyButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("copyReportButton"));
    setAccessibleName(QStringLiteral("复制"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kCopySize, kCopySize);
  }
  QSize sizeHint() const override { return {kCopySize, kCopySize}; }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = style::kActionColor;
    if (isDown()) colour.setAlphaF(static_cast<float>(kPressedOpacity));
    QPen pen(colour, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const qreal side = 12;
    // QRectF gives the true middle, 18 for a side of 36, where the integer QRect would round to
    // 17.
    const QPointF centre = QRectF(rect()).center();
    // With the centre at 18 this square runs from 9.5 to 21.5 and the front one from 14.5 to 26.5,
    // so the pair spans 9.5 to 26.5 and is centred as a whole.
    const QRectF back(centre.x() - side / 2 - 2.5, centre.y() - side / 2 - 2.5, side, side);
    const QRectF front = back.translated(5, 5);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(back, 2.5, 2.5);
    // Filling the front square with the panel colour hides the lines of the back one where they
    // overlap, so it must be drawn second.
    painter.setBrush(style::kPanelColor);
    painter.drawRoundedRect(front, 2.5, 2.5);
  }
};

// Once confirmed, the upload does not depend on the page: the command belongs to the view model,
// which this coroutine keeps alive.
QCoro::Task<void> confirmThenUpload(QPointer<DiagnosticsPage> page,
                                    std::shared_ptr<DiagnosticsViewModel> viewModel) {
  AlertOptions options;
  options.message = texts::sensitiveData();
  options.confirmText = texts::confirmUpload();
  options.destructive = true;
  options.cancelText = texts::cancel();
  auto alert = showAlert(page, texts::warning(), std::move(options));
  const std::optional<bool> confirmed = co_await std::move(alert);
  // Cancel gives false and an alert without an answer gives an empty optional; neither starts the
  // upload.
  if (confirmed == true) co_await viewModel->uploadCommand().execute();
}

QCoro::Task<void> copyThenTell(QPointer<DiagnosticsPage> page,
                               std::shared_ptr<DiagnosticsViewModel> viewModel) {
  co_await viewModel->copyCommand().execute();
  // The page may have been closed during the copy, and the notice needs it as its parent.
  if (!page) co_return;
  AlertOptions options;
  options.message = texts::sensitiveData();
  co_await showAlert(page, texts::copied(), std::move(options));
}

}  // namespace

DiagnosticsPage::DiagnosticsPage(DiagnosticsServices services, QWidget* parent)
    : QWidget(parent), viewModel_(std::make_shared<DiagnosticsViewModel>(std::move(services))) {
  setObjectName(QStringLiteral("diagnosticsPage"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, style::kPanelColor);
  setPalette(colours);

  bar_ = new NavigationBar(texts::diagnosticsTitle(), true, this);

  report_ = new QPlainTextEdit(this);
  report_->setObjectName(QStringLiteral("diagnosticsReport"));
  report_->setReadOnly(true);
  // setReadOnly chooses interaction flags of its own, so this call has to come after it.
  report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  report_->setFrameShape(QFrame::NoFrame);
  report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Long unbroken strings are split anywhere if need be; with the horizontal bar switched off,
  // their ends could not otherwise be reached.
  report_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  report_->setFocusPolicy(Qt::NoFocus);
  useThinScrollBar(report_);
  // Drops the document's built-in margin, so the body layout's margins alone set the distance to
  // the edge.
  report_->document()->setDocumentMargin(0);
  QFont reportFont = report_->font();
  reportFont.setPixelSize(kReportPixelSize);
  report_->setFont(reportFont);
  QPalette reportColours = report_->palette();
  reportColours.setColor(QPalette::Base, style::kPanelColor);
  reportColours.setColor(QPalette::Window, style::kPanelColor);
  reportColours.setColor(QPalette::Text, style::kSecondaryTextColor);
  report_->setPalette(reportColours);

  upload_ = new QPushButton(texts::uploadDiagnostics(), this);
  upload_->setObjectName(QStringLiteral("uploadDiagnosticsButton"));
  upload_->setFocusPolicy(Qt::NoFocus);
  upload_->setCursor(Qt::PointingHandCursor);
  upload_->setMinimumHeight(kButtonHeight);
  QFont buttonFont = upload_->font();
  buttonFont.setPixelSize(16);
  buttonFont.setBold(true);
  upload_->setFont(buttonFont);
  const QColor blue = style::kActionColor;
  // The alphas are out of 255: 102 is 40 per cent for a pressed button and 77 about 30 per cent
  // for a disabled one. HexArgb is needed to keep them in the colour's name.
  upload_->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: "
                     "12px; } QPushButton:pressed { background: %2; } QPushButton:disabled { "
                     "background: %3; }")
          .arg(blue.name(),
               QColor(blue.red(), blue.green(), blue.blue(), 102).name(QColor::HexArgb),
               QColor(blue.red(), blue.green(), blue.blue(), 77).name(QColor::HexArgb)));
  connect(upload_, &QPushButton::clicked, this, &DiagnosticsPage::confirmUpload);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(kMargin, kTextPadding, kMargin, kMargin);
  body->setSpacing(kMargin);
  body->addWidget(report_, 1);
  body->addWidget(upload_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addLayout(body, 1);

  scroll_ = new QVariantAnimation(this);
  scroll_->setDuration(kScrollMs);
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  // One Bezier segment that starts fast and slows towards the end; its last point must be (1, 1)
  // for the curve to finish at the end value.
  easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  scroll_->setEasingCurve(easeOut);
  connect(scroll_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { report_->verticalScrollBar()->setValue(value.toInt()); });

  // Both commands lead to the same slot because the upload button depends on the two together.
  for (AsyncCommand<void>* command :
       {&viewModel_->collectCommand(), &viewModel_->uploadCommand()}) {
    auto* changed = new NotifierSignal(*command, this);
    connect(changed, &NotifierSignal::changed, this, &DiagnosticsPage::showUploadButton);
  }
  auto* copyChanged = new NotifierSignal(viewModel_->copyCommand(), this);
  connect(copyChanged, &NotifierSignal::changed, this, &DiagnosticsPage::showCopyControl);
  copyControl_ = new QStackedWidget;
  copyControl_->setObjectName(QStringLiteral("copyControl"));
  // The stack has the button's size, so the navigation bar does not shift when the spinner takes
  // its place.
  copyControl_->setFixedSize(kCopySize, kCopySize);
  auto* copy = new CopyButton;
  connect(copy, &QAbstractButton::clicked, this, &DiagnosticsPage::copyReport);
  copyControl_->addWidget(copy);
  auto* spinnerHolder = new QWidget;
  auto* spinnerLayout = new QHBoxLayout(spinnerHolder);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  auto* spinner = new ActivityIndicator(kSpinnerRadius);
  spinner->setObjectName(QStringLiteral("copySpinner"));
  spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
  copyControl_->addWidget(spinnerHolder);
  bar_->setTrailing(copyControl_);
  // The commands notify on changes, so the first state is set by hand; the upload button starts
  // disabled, as nothing has been collected yet.
  showCopyControl();
  showUploadButton();

  QPointer<DiagnosticsPage> self(this);
  // Subscribed before the collection starts, so its first lines find a listener. The weak pointer
  // drops a line that comes after the page has gone.
  lineSubscription_ = viewModel_->lines().subscribe([self](const QString& line) {
    if (self) self->showLine(line);
  });
  crash::spawn(viewModel_->collectCommand().execute(), "collect the diagnostics");
}

DiagnosticsPage::~DiagnosticsPage() {
  // An upload or copy still under way may hold the view model, so it is disposed of here and not
  // left to the release of the last shared pointer.
  viewModel_->dispose();
  lineSubscription_.cancel();
}

// Writes through a cursor of its own, as inserting at the widget's cursor would replace text the
// reader has selected. Nothing is put between two calls: "a" and then "b" read "ab" unless the
// text brings its own line breaks.
void DiagnosticsPage::showLine(const QString& line) {
  QTextCursor end(report_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(line);
  // After the new text is laid out, glide to the end.
  QTimer::singleShot(0, this, &DiagnosticsPage::scrollToEnd);
}

// Starts from where the view is now, so lines arriving in quick succession redirect the glide
// without a jump: on the way from 10 to 16, a new maximum of 18 met at 13 gives a run from 13 to
// 18. A report that still fits has value and maximum both 0 and returns at once. A reader who has
// scrolled up is brought back to the end by the next line.
void DiagnosticsPage::scrollToEnd() {
  QScrollBar* bar = report_->verticalScrollBar();
  if (bar->value() == bar->maximum()) return;
  scroll_->stop();
  scroll_->setStartValue(bar->value());
  scroll_->setEndValue(bar->maximum());
  scroll_->start();
}

void DiagnosticsPage::showCopyControl() {
  // Both stay alive: the button may be the one whose click started the copy.
  copyControl_->setCurrentIndex(viewModel_->copyCommand().running() ? 1 : 0);
}

// A failed collection has a result as well and enables the button. Once an upload ends the button
// is enabled again, so the report can be sent more than once.
void DiagnosticsPage::showUploadButton() {
  upload_->setEnabled(viewModel_->collectCommand().result().has_value() &&
                      !viewModel_->uploadCommand().running());
}

void DiagnosticsPage::confirmUpload() {
  crash::spawn(confirmThenUpload(this, viewModel_), "upload the diagnostics");
}

void DiagnosticsPage::copyReport() {
  crash::spawn(copyThenTell(this, viewModel_), "copy the diagnostics");
}

}  // namespace solvane::app
