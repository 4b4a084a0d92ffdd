#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace solvane::app {

// "我已阅读并同意 《用户协议》 和 《隐私政策》 " with a check box. A click on the box or anywhere
// on the row but the two links flips the box; a click on a link only asks for that document.
class ConsentRow final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ConsentRow)

 public:
  explicit ConsentRow(QWidget* parent = nullptr);

  bool isChecked() const;
  void setChecked(bool checked);

  QCheckBox* checkBox() const { return box_; }
  QPushButton* termsLink() const { return terms_; }

 signals:
  void toggled(bool checked);
  void termsRequested();
  void privacyRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QCheckBox* box_ = nullptr;
  QPushButton* terms_ = nullptr;
  QPushButton* privacy_ = nullptr;
};

}  // namespace solvane::app
