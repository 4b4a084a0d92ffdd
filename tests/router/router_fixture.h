/*
 * Shared pieces for the router tests: page definitions whose builders make plain label widgets,
 * and an observer that turns each notification into a line of text. Tests take a ready definition
 * and change single fields before pushing it, so the defaults here decide how most routes behave.
 * A builder captures the name by value and makes a new widget on each call, so a definition can
 * outlive the call that made it and be built more than once.
 */
#pragma once

#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "toolkit/router/navigator_observer.h"
#include "toolkit/router/router.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace solvane::router::testing {

// Writes each notification as one line, the way a log observer would.
class RecordingObserver final : public NavigatorObserver {
 public:
  std::vector<QString> lines;

  // A missing route and a route without a name, such as a dialog, both read as "null", so the
  // lines cannot tell them apart.
  static QString nameOf(const RouteInfo* route) {
    return route && route->name ? *route->name : QStringLiteral("null");
  }
  void didPush(const RouteInfo& route, const RouteInfo* previous) override {
    lines.push_back("push " + nameOf(previous) + " -> " + nameOf(&route));
  }
  void didPop(const RouteInfo& route, const RouteInfo* previous) override {
    lines.push_back("pop " + nameOf(previous) + " <- " + nameOf(&route));
  }
  void didRemove(const RouteInfo& route, const RouteInfo* previous) override {
    lines.push_back("remove " + nameOf(&route) + ", previous " + nameOf(previous));
  }
  void didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) override {
    lines.push_back("replace " + nameOf(oldRoute) + " -> " + nameOf(newRoute));
  }
};

inline QWidget* labelPage(const QString& objectName) {
  auto* label = new QLabel(objectName);
  label->setObjectName(objectName);
  // Without a filled background the page would let whatever is under it show through.
  label->setAutoFillBackground(true);
  return label;
}

// A page that is only a centred 200 x 100 panel.
inline QWidget* panelPage(const QString& objectName) {
  auto* page = new QWidget;
  page->setObjectName(objectName);
  auto* layout = new QVBoxLayout(page);
  auto* panel = new QLabel(QStringLiteral("panel"), page);
  // The suffix lets a test find the panel apart from its page: "settings" holds "settingsPanel".
  panel->setObjectName(objectName + QStringLiteral("Panel"));
  panel->setFixedSize(200, 100);
  panel->setAutoFillBackground(true);
  layout->addWidget(panel, 0, Qt::AlignCenter);
  return page;
}

inline PageDefinition opaquePage(const QString& name, QString key = {}) {
  PageDefinition definition;
  definition.name = name;
  // Two calls with the same name and no key give equal keys, which a navigator takes for the same
  // page; pass a key to force a new one.
  definition.key = key.isEmpty() ? name : key;
  definition.transition = PageTransition::fade;
  definition.build = [name] { return labelPage(name); };
  return definition;
}

inline PageDefinition modalPanel(const QString& name) {
  PageDefinition definition;
  definition.name = name;
  definition.key = name;
  definition.transition = PageTransition::slideUp;
  // The page stays see-through around its panel, so the page below must remain visible.
  definition.opaque = false;
  definition.barrier = PageBarrier::modal;
  definition.barrierDismissible = true;
  definition.build = [name] { return panelPage(name); };
  return definition;
}

using WindowFixture = ::solvane::testing::WindowFixture;

}  // namespace solvane::router::testing
