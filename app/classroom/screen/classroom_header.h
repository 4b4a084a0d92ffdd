#pragma once

#include "app/account/auth_user.h"
#include "app/account/chat_check_result.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace solvane::app {

class FrostedPanel;

// The signed-in pupil: avatar, name ("无姓名" without one) and rank badge on a dark frosted
// chip that darkens while pressed; a click opens the settings.
class UserChip final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UserChip)

 public:
  UserChip(const AuthUser& user, std::function<void()> onTap, QWidget* parent = nullptr);

  QString shownName() const;
  // The badge while the pupil has a rank title, else null.
  QLabel* rankBadge() const { return badge_; }
  bool isPressed() const { return pressed_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setPressed(bool pressed);

  std::function<void()> onTap_;
  FrostedPanel* panel_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* badge_ = nullptr;
  bool pressed_ = false;
};

// The lesson's subject and the time left in it ("备课中" before the lesson has a time).
class SubjectChip final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SubjectChip)

 public:
  explicit SubjectChip(LessonSubject subject, QWidget* parent = nullptr);

  void setRemaining(std::optional<std::chrono::milliseconds> remaining);
  QString remainingText() const;
  QString subjectText() const;

 private:
  QLabel* label_ = nullptr;
  QLabel* remaining_ = nullptr;
};

// The blue "登录" button shown while nobody is signed in.
class SignInButton final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SignInButton)

 public:
  explicit SignInButton(std::function<void()> onTap, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> onTap_;
  bool pressed_ = false;
};

}  // namespace solvane::app
