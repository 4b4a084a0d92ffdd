/*
 * Opens the real About page inside the settings dialog and checks its version line, its link rows
 * and the way back. The two things the page needs from outside are replaced: the source of the
 * version text and the function that opens links, which records each address and answers as the
 * test chose. The version source is copied when the page is built, so a test sets it before
 * calling openAbout.
 */
#include "app/settings/about_page.h"
#include "app/settings/settings_rows.h"
#include "solvane/version.h"
#include "tests/settings/settings_fixture.h"

#include <QCoro/QCoroTimer>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;

// The answer is passed by value, so the coroutine holds its own copy however late it is awaited.
QCoro::Task<bool> answer(bool opened) { co_return opened; }

// The About page on the panel's own stack; links go to a recording opener that answers as told.
class AboutPageTest : public testing::SettingsFixture {
 protected:
  AppPages pages() override {
    // Only the About page is swapped; the other pages stay as the base fixture builds them.
    AppPages built = SettingsFixture::pages();
    built.settingsAbout = [this](const PageContext&) {
      return new AboutPage(
          AppConfig::instance(),
          [this](const QUrl& url) {
            opened.push_back(url);
            // Read at each click, so a test may change the answer even while the page is open.
            return answer(openerAnswers);
          },
          AboutController(packageInfo));
    };
    return built;
  }

  void openAbout() {
    openSettings();
    ASSERT_TRUE(dialog->pushNamed(QStringLiteral("settingsAbout")).isOk());
    about = qobject_cast<AboutPage*>(settingsTop());
    ASSERT_NE(about, nullptr);
  }

  std::vector<QUrl> opened;
  bool openerAnswers = true;
  AboutController::PackageInfo packageInfo;  // none: the build's own
  // Becomes null by itself when the page is deleted, as it may be when the stack is popped.
  QPointer<AboutPage> about;
};

TEST_F(AboutPageTest, ShowsTheBuildsVersionAndBuildNumber) {
  openAbout();
  EXPECT_EQ(about->findChild<QLabel*>("navigationTitle")->text(), "关于Solvane");
  EXPECT_NE(about->findChild<QAbstractButton*>("navigationBack"), nullptr);
  const QString expected = QStringLiteral("v%1-%2").arg(QString::fromLatin1(build::kVersion),
                                                        QString::fromLatin1(build::kBuildNumber));
  // The version arrives asynchronously even from the build's own values, so the label is polled.
  EXPECT_TRUE(waitUntil([&] { return about->versionLabel()->text() == expected; }))
      << about->versionLabel()->text().toStdString();
  EXPECT_FALSE(about->findChild<QLabel*>("appIcon")->pixmap().isNull());
}

TEST_F(AboutPageTest, UntilThePackageInformationAnswersTheVersionReadsLoadingWithItsV) {
  packageInfo = []() -> QCoro::Task<Result<QString>> {
    // The delay keeps the answer back while the loading text is read; without it the label could
    // already show the version.
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    co_return Result<QString>::ok(QStringLiteral("1.0.0-2"));
  };
  openAbout();
  drainEvents();
  EXPECT_EQ(about->versionLabel()->text(), "v加载中...");
  EXPECT_TRUE(waitUntil([&] { return about->versionLabel()->text() == "v1.0.0-2"; }));
}

TEST_F(AboutPageTest, UnreadablePackageInformationKeepsTheLoadingText) {
  packageInfo = []() -> QCoro::Task<Result<QString>> {
    // A failed lookup must look the same as one still under way: no error text and no empty
    // version.
    co_return Result<QString>::error(makeError("PlatformException", "no package"));
  };
  openAbout();
  drainEvents();
  EXPECT_EQ(about->versionLabel()->text(), "v加载中...");
}

TEST_F(AboutPageTest, AGivenVersionAndBuildReadAsVersionDashBuild) {
  packageInfo = []() -> QCoro::Task<Result<QString>> {
    // The source delivers version and build already joined by a dash, and the page adds only the
    // "v".
    co_return Result<QString>::ok(QStringLiteral("1.2.0-45"));
  };
  openAbout();
  EXPECT_TRUE(waitUntil([&] { return about->versionLabel()->text() == "v1.2.0-45"; }));
}

TEST_F(AboutPageTest, EachRowOpensItsOwnAddressOutsideTheApp) {
  openAbout();
  const AppConfig& config = AppConfig::instance();
  struct Row {
    const char* name;
    QString title;
    QString subtitle;
    QUrl address;
  };
  // An empty subtitle stands for a row that must have no subtitle label at all, not a blank one.
  const std::vector<Row> rows{
      {"appFilingRow", "App 备案编号", config.appFilingNumber(), config.appFilingSiteUrl()},
      {"licenceRow", "ICP 许可证号", config.licenceNumber(), config.licenceSiteUrl()},
      {"termsRow", "用户协议", {}, config.termsUrl()},
      {"privacyRow", "隐私政策", {}, config.privacyUrl()}};
  for (const Row& row : rows) {
    auto* widget = find<SettingsRow>(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->titleLabel()->text(), row.title);
    if (row.subtitle.isEmpty()) {
      EXPECT_EQ(widget->subtitleLabel(), nullptr) << row.name;
    } else {
      EXPECT_EQ(widget->subtitleLabel()->text(), row.subtitle) << row.name;
      EXPECT_EQ(widget->titleLabel()->font().pixelSize(), 14) << row.name;
    }
    EXPECT_TRUE(widget->showsChevron());
    // Cleared for each row, so the count of 1 belongs to this click alone.
    opened.clear();
    click(widget);
    ASSERT_EQ(opened.size(), 1u) << row.name;
    EXPECT_EQ(opened[0], row.address) << row.name;
    // The settings page and the About page make 2; a link shown inside the app would add a third.
    EXPECT_EQ(dialog->navigator().depth(), 2) << "no page of the app opens";
    EXPECT_EQ(alert(), nullptr);
  }
}

TEST_F(AboutPageTest, AnAddressTheDesktopCannotOpenIsReported) {
  openerAnswers = false;
  openAbout();
  click(find<SettingsRow>("privacyRow"));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "无法打开链接");
  // The message carries the full address, so the user can still open it by hand.
  EXPECT_EQ(alertText("alertMessage"),
            "无法打开链接：" + AppConfig::instance().privacyUrl().toString());
}

TEST_F(AboutPageTest, BackReturnsToTheSettingsPage) {
  openAbout();
  click(about->findChild<QAbstractButton*>("navigationBack"));
  EXPECT_EQ(dialog->navigator().depth(), 1);
  // The settings page is the bottom route of the dialog's own stack, under the name "/".
  EXPECT_EQ(*dialog->navigator().topRoute()->name, "/");
}

}  // namespace
}  // namespace solvane::app
