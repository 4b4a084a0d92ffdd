/*
 * Lays out a check box, plain texts and two links as one centred row that acts as a single large
 * check box. A click on the row's own area toggles the box, and the box's signal is passed on as
 * the row's, so both ways of ticking reach listeners alike. The links only emit their request
 * signals and leave the box as it is.
 */
#include "app/login/consent_row.h"

#include "app/login/login_texts.h"
#include "app/ui/ui_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace solvane::app {
namespace {

QFont rowFont(QFont font) {
  font.setPixelSize(style::kBodyPixelSize);
  return font;
}

// Plain text format keeps the label from interpreting its text as markup.
QLabel* plainText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(rowFont(label->font()));
  return label;
}

// A link is a flat button, so it can take the keyboard focus and keeps its mouse clicks to itself;
// they do not reach the row and flip the box.
QPushButton* link(const QString& text, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::TabFocus);
  button->setAutoDefault(true);  // Enter follows a focused link, as Space does
  button->setFont(rowFont(button->font()));
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton { border: none; padding: 0; background: transparent; color: %1; }")
          .arg(style::kActionColor.name()));
  return button;
}

}  // namespace

ConsentRow::ConsentRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("consentRow"));
  setCursor(Qt::PointingHandCursor);
  box_ = new QCheckBox(this);
  box_->setObjectName(QStringLiteral("consentBox"));
  // The box carries no text of its own, so the whole sentence, joined from its four parts, becomes
  // its accessible name.
  box_->setAccessibleName(login_text::consentLead() + login_text::consentTerms() +
                          login_text::consentAnd() + login_text::consentPrivacy());
  terms_ = link(login_text::consentTerms(), QStringLiteral("consentTerms"), this);
  privacy_ = link(login_text::consentPrivacy(), QStringLiteral("consentPrivacy"), this);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // This stretch and the one at the end share the spare width equally, which centres the row.
  layout->addStretch();
  layout->addWidget(box_);
  layout->addSpacing(4);
  layout->addWidget(plainText(login_text::consentLead(), this));
  layout->addWidget(terms_);
  layout->addWidget(plainText(login_text::consentAnd(), this));
  layout->addWidget(privacy_);
  layout->addStretch();

  // A change made through setChecked() is reported too; setting the state the box already has
  // emits nothing.
  connect(box_, &QCheckBox::toggled, this, &ConsentRow::toggled);
  connect(terms_, &QPushButton::clicked, this, &ConsentRow::termsRequested);
  connect(privacy_, &QPushButton::clicked, this, &ConsentRow::privacyRequested);
}

bool ConsentRow::isChecked() const { return box_->isChecked(); }

void ConsentRow::setChecked(bool checked) { box_->setChecked(checked); }

// The plain texts and the row's own area do not take the click; it arrives here.
void ConsentRow::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the row, so dragging off it before letting go leaves the box
  // unchanged.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    box_->toggle();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace solvane::app
