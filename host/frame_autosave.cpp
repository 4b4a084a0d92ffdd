/*
 * Watches a window through an event filter and writes its geometry to an INI file under the
 * window's name. Moves and resizes go through a single-shot timer, while closing writes at once.
 * The object is a child of the window, so it goes with it.
 */
#include "host/frame_autosave.h"

#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>

namespace solvane::host {
namespace {
const QString kGeometryKey = QStringLiteral("geometry");
}

FrameAutosave::FrameAutosave(QWidget& window, QString name, QString settingsFile)
    : QObject(&window),
      window_(window),
      name_(std::move(name)),
      settingsFile_(settingsFile.isEmpty() ? defaultSettingsFile() : std::move(settingsFile)) {
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(kSaveDelayMs);
  connect(&saveTimer_, &QTimer::timeout, this, &FrameAutosave::saveNow);
  window_.installEventFilter(this);
}

QString FrameAutosave::defaultSettingsFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QStringLiteral("window-frames.ini"));
}

bool FrameAutosave::restore() {
  QSettings settings(settingsFile_, QSettings::IniFormat);
  const QByteArray stored = settings.value(name_ + QLatin1Char('/') + kGeometryKey).toByteArray();
  if (stored.isEmpty()) return false;
  // False also when Qt rejects the stored bytes.
  return window_.restoreGeometry(stored);
}

void FrameAutosave::saveNow() {
  saveTimer_.stop();
  QSettings settings(settingsFile_, QSettings::IniFormat);
  settings.setValue(name_ + QLatin1Char('/') + kGeometryKey, window_.saveGeometry());
  settings.sync();
}

bool FrameAutosave::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        // start() restarts the countdown: moves at 0, 100 and 200 ms give one write at about 500
        // ms. Changes made while the window is hidden are not noted.
        if (window_.isVisible()) saveTimer_.start();
        break;
      case QEvent::Close: saveNow(); break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace solvane::host
