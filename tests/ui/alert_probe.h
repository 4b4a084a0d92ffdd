#pragma once

#include "app/ui/alert.h"
#include "tests/support/wait.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Finds the app's alert on top of a router's stack and answers it as a pupil would.
namespace solvane::app::testing {

inline AlertView* topAlert(const router::Router* router) {
  return router ? qobject_cast<AlertView*>(router->navigator().topPage()) : nullptr;
}

inline bool waitForTopAlert(const router::Router* router) {
  return solvane::testing::waitUntil([router] { return topAlert(router) != nullptr; });
}

// The text of the alert's "alertTitle" or "alertMessage"; empty without one.
inline QString topAlertText(const router::Router* router, const char* part) {
  AlertView* alert = topAlert(router);
  auto* label = alert ? alert->findChild<QLabel*>(QString::fromLatin1(part)) : nullptr;
  return label ? label->text() : QString();
}

inline void answerTopAlert(const router::Router* router, bool confirm) {
  AlertView* shown = topAlert(router);
  ASSERT_NE(shown, nullptr);
  QTest::mouseClick(confirm ? shown->confirmButton() : shown->cancelButton(), Qt::LeftButton);
  solvane::testing::drainEvents();
}

}  // namespace solvane::app::testing
