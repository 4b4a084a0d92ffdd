/*
 * Builds a plain page with a title, a fixed notice and, if asked, a button that leaves it. The
 * button's handler first tries to pop the page from its navigator and otherwise sends the router
 * to its initial location.
 */
#include "app/ui/unavailable_page.h"

#include "app/ui/ui_style.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace solvane::app {

QString UnavailablePage::notice() { return QStringLiteral("此页面尚未开放，暂时无法使用。"); }
QString UnavailablePage::backText() { return QStringLiteral("返回"); }

UnavailablePage::UnavailablePage(const QString& title, bool offersWayBack, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("unavailablePage"));
  // Auto-fill paints the palette's Window colour, so this flag and the palette change below work
  // only as a pair.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, style::kPanelColor);
  setPalette(colours);

  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("unavailableTitle"));
  QFont headingFont = heading->font();
  headingFont.setPixelSize(style::kPageTitlePixelSize);
  headingFont.setBold(true);
  heading->setFont(headingFont);
  heading->setAlignment(Qt::AlignCenter);

  auto* text = new QLabel(notice(), this);
  text->setObjectName(QStringLiteral("unavailableNotice"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  // Equal stretches above and below keep the content vertically centred, with or without the
  // button.
  layout->addStretch();
  layout->addWidget(heading);
  layout->addWidget(text);
  if (offersWayBack) {
    auto* back = new QPushButton(backText(), this);
    back->setObjectName(QStringLiteral("unavailableBack"));
    back->setFocusPolicy(Qt::NoFocus);
    connect(back, &QPushButton::clicked, this, &UnavailablePage::goBack);
    layout->addWidget(back, 0, Qt::AlignHCenter);
  }
  layout->addStretch();
}

void UnavailablePage::goBack() {
  router::Navigator* navigator = router::Navigator::of(this);
  // At the bottom of a stack canPop is false and the router takes over; with no router either, the
  // click does nothing.
  if (navigator && navigator->canPop()) {
    navigator->popRoute(this);
    return;
  }
  if (router::Router* router = router::Router::of(this)) {
    router->go(router->config().initialLocation);
  }
}

}  // namespace solvane::app
