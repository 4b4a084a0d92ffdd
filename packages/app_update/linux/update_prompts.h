#pragma once

#include "packages/app_update/linux/updater.h"

#include <QMessageBox>
#include <QPointer>

namespace solvane::app_update {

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
