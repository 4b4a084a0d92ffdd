#pragma once

#include <QAbstractButton>
#include <QWidget>

class QAbstractScrollArea;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace solvane::app {

// One row of a settings list: a title, an optional subtitle under it, and a trailing control
// (a switch, a key field, a status) or, for a row that leads somewhere, a chevron. A row with an
// action is pressed as a whole.
class SettingsRow final : public QAbstractButton {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsRow)

 public:
  SettingsRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

  // Puts `widget` at the trailing end, replacing what was there (the row owns it); null shows
  // the chevron.
  void setTrailing(QWidget* widget);
  QWidget* trailing() const { return trailing_; }
  void setShowsChevron(bool shows);
  bool showsChevron() const { return chevron_; }

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // A trailing widget whose size hint changed (the voice key's box after a new key) is placed
  // again at once.
  bool event(QEvent* event) override;

 private:
  void layOut();

  QLabel* title_;
  QLabel* subtitle_ = nullptr;
  QWidget* trailing_ = nullptr;
  bool chevron_ = false;
};

// A white rounded group of rows separated by thin lines.
class SettingsGroup final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsGroup)

 public:
  explicit SettingsGroup(QWidget* parent = nullptr);

  void addRow(QWidget* row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* layout_;
};

// A frameless, vertically scrolling area over `list` (which it takes), on the page's own
// background, with a thin scroll bar.
QScrollArea* listScrollArea(QWidget* list, QWidget* parent);
// A thin, rounded scroll bar that leaves the content its colour.
void useThinScrollBar(QAbstractScrollArea* area);

}  // namespace solvane::app
