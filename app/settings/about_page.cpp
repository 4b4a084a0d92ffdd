/*
 * Shows the program's version and a list of links that open outside the app. The constructor
 * builds the whole page with the version label in its loading state, then starts a coroutine that
 * asks the controller for the text and fills the label in. A click on a row starts another
 * coroutine, which hands the address to the opener and raises an alert if it was not opened. Both
 * coroutines can outlast the page, so they hold it through a QPointer and test that after waiting.
 */
#include "app/settings/about_page.h"

#include "app/settings/settings_rows.h"
#include "app/settings/settings_style.h"
#include "app/settings/settings_texts.h"
#include "app/ui/alert.h"
#include "app/ui/assets.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/ui_style.h"
#include "solvane/version.h"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include "toolkit/crash/guarded.h"

#include <QCoro/QCoroTimer>

namespace solvane::app {

using namespace settings_style;
namespace texts = settings_texts;

namespace {

constexpr int kHeaderMargin = 40;
constexpr int kIconSize = 60;
constexpr int kIconGap = 12;
constexpr int kVersionPixelSize = 14;
constexpr int kFilingTitlePixelSize = 14;

// Joins the two build constants: version "1.2.0" and build "34" would give "1.2.0-34", which the
// page shows as "v1.2.0-34".
QCoro::Task<Result<QString>> builtVersion() {
  // Answered from the event loop, as a platform query would be.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  co_return Result<QString>::ok(QString::fromUtf8(build::kVersion) + QLatin1Char('-') +
                                QString::fromUtf8(build::kBuildNumber));
}

QCoro::Task<void> tellCannotOpen(QPointer<QWidget> page, QUrl address) {
  // The page may have been closed or hidden while the opener was at work; the failure then passes
  // without an alert.
  if (!page || !page->isVisible()) co_return;
  AlertOptions options;
  options.message = texts::cannotOpenLinkMessage(address.toString());
  co_await showAlert(page, texts::cannotOpenLink(), std::move(options));
}

}  // namespace

// The default nullptr arrives as an empty function and is replaced here, so loadVersion can call
// its source without testing it.
AboutController::AboutController(PackageInfo packageInfo)
    : packageInfo_(packageInfo ? std::move(packageInfo) : PackageInfo(&builtVersion)) {}

QCoro::Task<Result<QString>> AboutController::loadVersion() const { return packageInfo_(); }

AboutPage::AboutPage(const AppConfig& config, UrlOpener openUrl, AboutController controller,
                     QWidget* parent)
    : QWidget(parent),
      openUrl_(openUrl ? std::move(openUrl) : desktopUrlOpener()),
      controller_(std::move(controller)),
      version_(new QLabel(QStringLiteral("v") + texts::versionLoading())) {
  ensureAssets();
  setObjectName(QStringLiteral("aboutPage"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kGroupedBackground);
  setPalette(colours);

  auto* bar = new NavigationBar(texts::aboutTitle(), true, this);

  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(kPageMargin, 0, kPageMargin, kPageMargin);
  rows->setSpacing(kGroupSpacing);

  auto* header = new QWidget(list);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(kHeaderMargin, kHeaderMargin, kHeaderMargin, kHeaderMargin);
  headerLayout->setSpacing(kIconGap);
  auto* icon = new QLabel(header);
  icon->setObjectName(QStringLiteral("appIcon"));
  // The app's own mark (as on the window and the desktop), drawn sharp for a doubled screen.
  icon->setPixmap(
      QIcon(QStringLiteral(":/assets/icons/solvane.svg")).pixmap(kIconSize * 3, kIconSize * 3));
  // The drawing is asked for at 60 * 3 = 180 and shrunk into the fixed 60 by 60 label; without
  // scaling, the label would show just a part of it.
  icon->setScaledContents(true);
  icon->setFixedSize(kIconSize, kIconSize);
  headerLayout->addWidget(icon, 0, Qt::AlignHCenter);
  version_->setParent(header);
  version_->setObjectName(QStringLiteral("versionLabel"));
  // The version may come from a source passed in by the caller, so markup in it is shown as
  // written and not rendered.
  version_->setTextFormat(Qt::PlainText);
  QFont versionFont = version_->font();
  versionFont.setPixelSize(kVersionPixelSize);
  version_->setFont(versionFont);
  QPalette versionColours = version_->palette();
  versionColours.setColor(QPalette::WindowText, style::kSecondaryTextColor);
  version_->setPalette(versionColours);
  headerLayout->addWidget(version_, 0, Qt::AlignHCenter);
  rows->addWidget(header);

  struct Link {
    const char* objectName;
    QString title;
    // Also decides the row's look: when it is empty, as for terms and privacy, the title keeps its
    // normal size.
    QString subtitle;
    QUrl address;
  };
  const Link links[] = {
      {"appFilingRow", texts::appFiling(), config.appFilingNumber(), config.appFilingSiteUrl()},
      {"licenceRow", texts::licence(), config.licenceNumber(), config.licenceSiteUrl()},
      {"termsRow", texts::terms(), {}, config.termsUrl()},
      {"privacyRow", texts::privacy(), {}, config.privacyUrl()},
  };
  auto* group = new SettingsGroup(list);
  for (const Link& link : links) {
    auto* row = new SettingsRow(link.title, link.subtitle);
    row->setObjectName(QString::fromLatin1(link.objectName));
    row->setShowsChevron(true);
    if (!link.subtitle.isEmpty()) {  // the filing rows: a smaller title over the number
      QFont smaller = row->titleLabel()->font();
      smaller.setPixelSize(kFilingTitlePixelSize);
      row->titleLabel()->setFont(smaller);
    }
    // The address is copied into the handler because `links` is gone by the time a row can be
    // clicked.
    connect(row, &QAbstractButton::clicked, this,
            [this, address = link.address] { crash::spawn(openLink(address), "opening a link"); });
    group->addRow(row);
  }
  rows->addWidget(group);
  rows->addStretch();

  auto* scroll = listScrollArea(list, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(scroll, 1);

  // Started last, since a source that answers without suspending sets the label before the
  // constructor returns.
  crash::spawn(showVersion(), "show the version");
}

QCoro::Task<void> AboutPage::showVersion() {
  QPointer<AboutPage> self(this);
  auto load = controller_.loadVersion();
  const Result<QString> version = co_await std::move(load);
  if (!self || version.isError()) co_return;  // stays "加载中..."
  version_->setText(QStringLiteral("v") + version.value());
}

// The address is taken by value, so the coroutine still has it for the alert text after the wait.
QCoro::Task<> AboutPage::openLink(QUrl address) {
  const QPointer<AboutPage> self(this);
  auto opening = openUrl_(address);
  const bool opened = co_await opening;
  if (opened || !self) co_return;
  auto telling = tellCannotOpen(self.data(), address);
  co_await telling;
}

}  // namespace solvane::app
