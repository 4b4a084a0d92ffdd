/*
 * Builds the texts and message boxes of the interactive check. Each public method takes a fresh
 * box from show(), adds its buttons and opens it without waiting, so the pupil's choice arrives
 * later as a signal. box_ tracks the one open box and turns null when that box is deleted.
 */
#include "packages/app_update/linux/update_prompts.h"

#include <QApplication>
#include <QPushButton>

namespace solvane::app_update {

QString UpdatePromptTexts::upToDate(const ReleaseVersion& running) {
  return QStringLiteral("当前已是最新版本\n当前版本 v%1").arg(running.displayText());
}

QString UpdatePromptTexts::offer(const AppcastItem& release, const ReleaseVersion& running) {
  // One arg call fills both places at once, so a "%2" inside the release's text is not replaced in
  // turn.
  return QStringLiteral("发现新版本 v%1\n当前版本 v%2，是否前往下载页面？")
      .arg(release.version.displayText(), running.displayText());
}

QString UpdatePromptTexts::checkFailed(const QString& reason) {
  return QStringLiteral("检查更新失败\n%1").arg(reason);
}

// A box's parent is the active window, if any, and not this object, so an open one is deleted
// here; after a close the pointer is null and this does nothing.
MessageBoxPrompts::~MessageBoxPrompts() { delete box_.data(); }

QMessageBox* MessageBoxPrompts::show(QMessageBox::Icon icon, const QString& title,
                                     const QString& text) {
  delete box_.data();
  auto* box =
      new QMessageBox(icon, title, text, QMessageBox::NoButton, QApplication::activeWindow());
  box->setObjectName(QStringLiteral("updatePrompt"));
  // The release's version text comes from the feed, so markup in it is shown as typed.
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Set before the caller shows the box, because a visible window does not take on a new modality.
  box->setWindowModality(Qt::WindowModal);
  box_ = box;
  return box;
}

void MessageBoxPrompts::showUpToDate(const ReleaseVersion& running) {
  QMessageBox* box = show(QMessageBox::Information, UpdatePromptTexts::title(),
                          UpdatePromptTexts::upToDate(running));
  box->addButton(UpdatePromptTexts::ok(), QMessageBox::AcceptRole);
  box->show();
}

void MessageBoxPrompts::offerUpdate(const AppcastItem& release, const ReleaseVersion& running,
                                    std::function<void()> openDownloadPage) {
  QMessageBox* box = show(QMessageBox::Information, UpdatePromptTexts::title(),
                          UpdatePromptTexts::offer(release, running));
  QPushButton* download = box->addButton(UpdatePromptTexts::download(), QMessageBox::AcceptRole);
  download->setObjectName(QStringLiteral("downloadButton"));
  box->addButton(UpdatePromptTexts::later(), QMessageBox::RejectRole);
  box->setDefaultButton(download);
  // With the box as context, the connection and the stored callback end with it. The other button
  // only closes the box.
  QObject::connect(download, &QPushButton::clicked, box,
                   [openDownloadPage = std::move(openDownloadPage)] { openDownloadPage(); });
  box->show();
}

void MessageBoxPrompts::showCheckFailed(const QString& reason) {
  QMessageBox* box = show(QMessageBox::Warning, UpdatePromptTexts::title(),
                          UpdatePromptTexts::checkFailed(reason));
  box->addButton(UpdatePromptTexts::ok(), QMessageBox::AcceptRole);
  box->show();
}

}  // namespace solvane::app_update
