#pragma once

#include <QApplication>

namespace solvane::host {

// The application object: an exception that a slot or an event handler lets escape is reported
// and the event counts as unhandled, instead of the exception unwinding through Qt.
class GuardedApplication final : public QApplication {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(GuardedApplication)

 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace solvane::host
