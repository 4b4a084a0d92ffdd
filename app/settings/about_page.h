#pragma once

#include "app/config/app_config.h"
#include "toolkit/core/result.h"
#include "toolkit/core/url_opener.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace solvane::app {

// Answers the running application's version text: its version, "-" and its build number.
class AboutController final {
 public:
  using PackageInfo = std::function<QCoro::Task<Result<QString>>()>;

  // Without a source, the version and build number this program was built with.
  explicit AboutController(PackageInfo packageInfo = nullptr);

  QCoro::Task<Result<QString>> loadVersion() const;

 private:
  PackageInfo packageInfo_;
};

// The About page of the settings panel: the app icon and version, the two filing rows and the
// agreement and privacy rows, each opening its address outside the app.
class AboutPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AboutPage)

 public:
  // Without an opener, the desktop's own handler.
  AboutPage(const AppConfig& config, UrlOpener openUrl = nullptr,
            AboutController controller = AboutController(), QWidget* parent = nullptr);

  QLabel* versionLabel() const { return version_; }
  // Opens `address` outside the app; one that cannot be opened is reported while the page shows.
  QCoro::Task<> openLink(QUrl address);

 private:
  QCoro::Task<void> showVersion();

  UrlOpener openUrl_;
  AboutController controller_;
  QLabel* version_;
};

}  // namespace solvane::app
