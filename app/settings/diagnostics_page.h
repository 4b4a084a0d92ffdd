#pragma once

#include "app/settings/diagnostics_view_model.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace solvane::app {

class NavigationBar;

// The diagnostics page of the settings panel: the report as it is collected (started when the
// page opens), a control that copies it to the clipboard, and the upload of the stored boards
// after a warning that the report holds sensitive data. Each new line scrolls to the end.
class DiagnosticsPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DiagnosticsPage)

 public:
  static constexpr int kScrollMs = 300;

  explicit DiagnosticsPage(DiagnosticsServices services, QWidget* parent = nullptr);
  ~DiagnosticsPage() override;

  DiagnosticsViewModel& viewModel() const { return *viewModel_; }
  QPlainTextEdit* reportView() const { return report_; }
  QPushButton* uploadButton() const { return upload_; }
  // The copy button, or the spinner while the copy runs.
  QStackedWidget* copyControl() const { return copyControl_; }

 private:
  void showLine(const QString& line);
  void scrollToEnd();
  void showCopyControl();
  void showUploadButton();
  void confirmUpload();
  void copyReport();

  std::shared_ptr<DiagnosticsViewModel> viewModel_;
  EventStream<QString>::Subscription lineSubscription_;
  NavigationBar* bar_ = nullptr;
  QPlainTextEdit* report_ = nullptr;
  QPushButton* upload_ = nullptr;
  QStackedWidget* copyControl_ = nullptr;
  QVariantAnimation* scroll_ = nullptr;
};

}  // namespace solvane::app
