#pragma once

#include "app/account/auth_user.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

class QGraphicsOpacityEffect;

namespace solvane::app {

class FlowLayout;

// One saved user: the round picture over the name. A click asks for a quick login; a long
// press, the context menu or the Delete key asks to delete the saved login.
class SavedUserButton final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SavedUserButton)

 public:
  static constexpr int kWidth = 64;
  static constexpr int kAvatarSize = 58;
  // Room above the avatar for the focus ring around it.
  static constexpr int kRingRoom = 3;
  static constexpr std::chrono::milliseconds kLongPress{500};

  SavedUserButton(const AuthUser& user, QWidget* parent = nullptr);

  std::int64_t userId() const { return userId_; }

 signals:
  void clicked();
  void deleteRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::int64_t userId_;
  QWidget* avatar_ = nullptr;
  QTimer longPress_;
  QGraphicsOpacityEffect* faded_ = nullptr;
};

// The saved users as a centred, wrapping row under the prompt "点击头像登录".
class SavedUserLoginView final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SavedUserLoginView)

 public:
  static constexpr int kWidth = 300;
  static constexpr int kSpacing = 12;

  explicit SavedUserLoginView(QWidget* parent = nullptr);

  void setUsers(const std::vector<AuthUser>& users);
  // Turns the buttons off while a sign-in runs.
  void setBusy(bool busy);
  std::vector<SavedUserButton*> buttons() const;

 signals:
  void quickLoginRequested(qint64 userId);
  void deleteRequested(qint64 userId);

 private:
  QWidget* grid_ = nullptr;
  FlowLayout* flow_ = nullptr;
  bool busy_ = false;
};

}  // namespace solvane::app
