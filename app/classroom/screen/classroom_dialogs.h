#pragma once

#include "app/classroom/ui_action.h"

#include <QString>

#include <optional>
#include <ostream>
#include <string>

namespace solvane::app {

// What a button of a classroom dialog does.
enum class ClassroomDialogAct { nothing, connect, logout, openAppSettings };

// The dialog the classroom shows for one of the session's actions.
struct ClassroomDialog {
  QString title;
  std::optional<QString> message;
  QString confirmText = QStringLiteral("确定");
  ClassroomDialogAct onConfirm = ClassroomDialogAct::nothing;
  std::optional<QString> cancelText;
  ClassroomDialogAct onCancel = ClassroomDialogAct::nothing;

  friend bool operator==(const ClassroomDialog&, const ClassroomDialog&) = default;
  // "ClassroomDialog(title: 连接失败, message: null, confirm: 确定 -> nothing, cancel: null)".
  std::string toString() const;
  friend std::ostream& operator<<(std::ostream& out, const ClassroomDialog& dialog) {
    return out << dialog.toString();
  }
};

const char* toString(ClassroomDialogAct act);
inline std::ostream& operator<<(std::ostream& out, ClassroomDialogAct act) {
  return out << toString(act);
}

// The dialog for an action, or none for a reload (which rebuilds the page instead).
std::optional<ClassroomDialog> classroomDialogFor(const UIAction& action);

}  // namespace solvane::app
