#pragma once

#include "packages/app_update/linux/updater.h"

#include <QMessageBox>
#include <QPointer>

namespace solvane::app_update {

// What the interactive check's windows say, whoever shows them.
struct UpdatePromptTexts {
  static QString title() { return QStringLiteral("检查更新"); }
  // "当前已是最新版本\n当前版本 v<running>"
  static QString upToDate(const ReleaseVersion& running);
  // "发现新版本 v<release>\n当前版本 v<running>，是否前往下载页面？"
  static QString offer(const AppcastItem& release, const ReleaseVersion& running);
  // "检查更新失败\n<reason>"
  static QString checkFailed(const QString& reason);
  static QString ok() { return QStringLiteral("好"); }
  static QString download() { return QStringLiteral("前往下载"); }
  static QString later() { return QStringLiteral("稍后"); }
};

// The interactive check's windows: small plain-text message boxes over the active window, never
// modal to the application and never in a nested event loop. A new one replaces one still open.
class MessageBoxPrompts final : public UpdatePrompts {
 public:
  MessageBoxPrompts() = default;
  MessageBoxPrompts(const MessageBoxPrompts&) = delete;
  MessageBoxPrompts& operator=(const MessageBoxPrompts&) = delete;
  ~MessageBoxPrompts() override;

  void showUpToDate(const ReleaseVersion& running) override;
  void offerUpdate(const AppcastItem& release, const ReleaseVersion& running,
                   std::function<void()> openDownloadPage) override;
  void showCheckFailed(const QString& reason) override;

  // The box on screen, if any (for tests).
  QMessageBox* current() const { return box_; }

 private:
  QMessageBox* show(QMessageBox::Icon icon, const QString& title, const QString& text);

  QPointer<QMessageBox> box_;
};

}  // namespace solvane::app_update
