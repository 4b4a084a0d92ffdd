#include "packages/app_update/linux/update_prompts.h"

#include <QApplication>
#include <QPushButton>

namespace solvane::app_update {
namespace {

const QString kTitle = QStringLiteral("检查更新");

}  // namespace

MessageBoxPrompts::~MessageBoxPrompts() { delete box_.data(); }

QMessageBox* MessageBoxPrompts::show(QMessageBox::Icon icon, const QString& title,
                                     const QString& text) {
  delete box_.data();
  auto* box =
      new QMessageBox(icon, title, text, QMessageBox::NoButton, QApplication::activeWindow());
  box->setObjectName(QStringLiteral("updatePrompt"));
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box_ = box;
  return box;
}

void MessageBoxPrompts::showUpToDate(const ReleaseVersion& running) {
  QMessageBox* box =
      show(QMessageBox::Information, kTitle,
           QStringLiteral("当前已是最新版本\n当前版本 v%1").arg(running.displayText()));
  box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
  box->show();
}

void MessageBoxPrompts::offerUpdate(const AppcastItem& release, const ReleaseVersion& running,
                                    std::function<void()> openDownloadPage) {
  QMessageBox* box = show(QMessageBox::Information, kTitle,
                          QStringLiteral("发现新版本 v%1\n当前版本 v%2，是否前往下载页面？")
                              .arg(release.version.displayText(), running.displayText()));
  QPushButton* download = box->addButton(QStringLiteral("前往下载"), QMessageBox::AcceptRole);
  download->setObjectName(QStringLiteral("downloadButton"));
  box->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
  box->setDefaultButton(download);
  QObject::connect(download, &QPushButton::clicked, box,
                   [openDownloadPage = std::move(openDownloadPage)] { openDownloadPage(); });
  box->show();
}

void MessageBoxPrompts::showCheckFailed(const QString& reason) {
  QMessageBox* box =
      show(QMessageBox::Warning, kTitle, QStringLiteral("检查更新失败\n%1").arg(reason));
  box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
  box->show();
}

}  // namespace solvane::app_update
