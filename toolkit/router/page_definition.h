#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace solvane::router {

// How a page comes in and goes out.
enum class PageTransition {
  none,
  fade,            // opacity 0 → 1 through the cubic (0.42, 0, 0.58, 1)
  slideUp,         // full-screen dialog: slides up from the bottom, decelerating
  slideFromRight,  // the default page: slides in from the trailing edge
  dialog,          // alert-style dialog: a short fade
};

// What lies between a page and the pages under it.
enum class PageBarrier {
  none,
  modal,  // black at 20 % (light appearance) or 48 % (dark appearance)
};

// Everything a navigator needs to show one page. Covered pages keep their widget (hidden while an
// opaque page lies over them), so their state survives. `build` creates the page's widget; it is
// called only when the page is really shown (a replacement with the same key keeps the old
// widget and does not call it).
struct PageDefinition {
  std::optional<QString> name;
  QString key;
  PageTransition transition = PageTransition::slideFromRight;
  std::chrono::milliseconds transitionDuration{300};
  // An opaque page hides the pages under it once it has fully come in.
  bool opaque = true;
  PageBarrier barrier = PageBarrier::none;
  bool barrierDismissible = false;
  std::function<QWidget*()> build;
};

}  // namespace solvane::router
