#pragma once

#include <QWidget>

namespace solvane::app {

// Stands for a page that this build does not have yet. It says so plainly and offers the way
// back; it never pretends to work.
class UnavailablePage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UnavailablePage)

 public:
  // `offersWayBack`: shows a button that closes the page (or, at the bottom of the stack, goes
  // to the router's initial location).
  UnavailablePage(const QString& title, bool offersWayBack, QWidget* parent = nullptr);

  static QString notice();
  static QString backText();

 private:
  void goBack();
};

}  // namespace solvane::app
