#include "app/ui/bullet_row.h"

#include <QHBoxLayout>
#include <QLabel>

namespace solvane::app {
namespace {

void applyStyle(QLabel& label, const TextStyle& style, bool bold) {
  QFont font = style.font;
  if (bold) font.setWeight(QFont::Bold);
  label.setFont(font);
  if (style.color.isValid()) {
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, style.color);
    label.setPalette(colours);
  }
}

}  // namespace

BulletRow::BulletRow(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent),
      bullet_(new QLabel(QStringLiteral("• "), this)),
      text_(new QLabel(text, this)) {
  setObjectName(QStringLiteral("bulletRow"));
  bullet_->setObjectName(QStringLiteral("bulletRowBullet"));
  text_->setObjectName(QStringLiteral("bulletRowText"));
  applyStyle(*bullet_, style, true);
  applyStyle(*text_, style, false);
  bullet_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  bullet_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A policy of its own would drop the height-for-width that word wrapping gave the label, and
  // the row would take the height of its size hint's guess (two lines for one).
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  text_->setSizePolicy(policy);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kGap);
  layout->addWidget(bullet_, 0, Qt::AlignTop);
  layout->addWidget(text_, 1, Qt::AlignTop);
}

}  // namespace solvane::app
