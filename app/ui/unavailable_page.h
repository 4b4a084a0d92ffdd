#pragma once

#include <QWidget>

namespace solvane::app {

// Stands in for a page that could not be built (it read a service this build never registered;
// see buildPage). It says plainly that the page cannot be used and offers the way back; it
// never pretends to work.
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
