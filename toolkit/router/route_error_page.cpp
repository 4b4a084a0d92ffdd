/*
 * Builds a page with a title, a line or two of detail and a back button, centred in the area. The
 * page knows nothing of navigation: a click only runs the callback given to the constructor.
 */
#include "toolkit/router/route_error_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace solvane::router {
namespace {

constexpr int kTitlePixelSize = 20;
constexpr int kDetailPixelSize = 13;
constexpr int kSpacing = 12;

}  // namespace

QString RouteErrorPage::title() { return QStringLiteral("页面不存在"); }
QString RouteErrorPage::backText() { return QStringLiteral("返回"); }

RouteErrorPage::RouteErrorPage(const QString& location, const QString& reason,
                               std::function<void()> goBack, QWidget* parent)
    : QWidget(parent), goBack_(std::move(goBack)) {
  setObjectName(QStringLiteral("routeErrorPage"));
  // A plain widget paints no background of its own, so without this whatever lies under the page
  // would show through.
  setAutoFillBackground(true);

  auto* heading = new QLabel(title(), this);
  heading->setObjectName(QStringLiteral("routeErrorTitle"));
  QFont headingFont = heading->font();
  headingFont.setPixelSize(kTitlePixelSize);
  headingFont.setBold(true);
  heading->setFont(headingFont);
  heading->setAlignment(Qt::AlignCenter);

  // The location comes from outside (a deep link), so it is shown as plain text.
  auto* detail =
      new QLabel(location.isEmpty() ? reason : location + QStringLiteral("\n") + reason, this);
  detail->setObjectName(QStringLiteral("routeErrorDetail"));
  // By default a label guesses its format and would render text that looks like markup.
  detail->setTextFormat(Qt::PlainText);
  detail->setWordWrap(true);
  detail->setAlignment(Qt::AlignCenter);
  QFont detailFont = detail->font();
  detailFont.setPixelSize(kDetailPixelSize);
  detail->setFont(detailFont);

  auto* back = new QPushButton(backText(), this);
  back->setObjectName(QStringLiteral("routeErrorBack"));
  // Clicking the button or pressing Tab does not move the keyboard focus to it.
  back->setFocusPolicy(Qt::NoFocus);
  connect(back, &QPushButton::clicked, this, [this] {
    // An empty callback is allowed; the button then does nothing.
    if (goBack_) goBack_();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(kSpacing);
  // This stretch and its twin at the end share the spare height equally, which centres the block
  // vertically.
  layout->addStretch();
  layout->addWidget(heading);
  layout->addWidget(detail);
  layout->addWidget(back, 0, Qt::AlignHCenter);
  layout->addStretch();
}

}  // namespace solvane::router
