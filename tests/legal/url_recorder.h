#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <vector>

namespace solvane::app::testing {

// Stands in for the desktop's URL opener while it lives: every address it is asked to open is
// recorded (and counts as opened).
class UrlRecorder final : public QObject {
  Q_OBJECT

 public:
  UrlRecorder() {
    for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~UrlRecorder() override {
    for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
  }

  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }

 private:
  static constexpr const char* kSchemes[] = {"http", "https", "mailto",
                                             "tel",  "file",  "solvane-test"};
};

}  // namespace solvane::app::testing
