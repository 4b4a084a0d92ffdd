#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace solvane::host {

// Keeps a window's frame under a name: restores the stored frame when attached and stores the
// frame again shortly after every move or resize and when the window closes, so that a crash
// loses at most the last moment.
class FrameAutosave final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(FrameAutosave)

 public:
  static constexpr int kSaveDelayMs = 300;

  // `settingsFile` defaults to "window-frames.ini" in the app's config location.
  FrameAutosave(QWidget& window, QString name, QString settingsFile = {});

  // Puts the stored frame back; returns whether one was stored.
  bool restore();
  void saveNow();

  const QString& name() const { return name_; }
  static QString defaultSettingsFile();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  QString name_;
  QString settingsFile_;
  QTimer saveTimer_;
};

}  // namespace solvane::host
