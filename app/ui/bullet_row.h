#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

namespace solvane::app {

struct TextStyle {
  QFont font;  // with a pixel size
  QColor color;
};

// One bulleted line: "• " in the bold weight of the style, a 6-pixel gap, then the text, which
// wraps within the rest of the width. The bullet stays on the first line.
class BulletRow final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BulletRow)

 public:
  static constexpr int kGap = 6;

  BulletRow(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

  QLabel* bullet() const { return bullet_; }
  QLabel* text() const { return text_; }

 private:
  QLabel* bullet_;
  QLabel* text_;
};

}  // namespace solvane::app
