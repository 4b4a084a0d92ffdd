#pragma once

#include "tests/support/wait.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace solvane::testing {

// A shown, active window of 800 x 600 whose area is filled by the widget under test.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 600);
    layout_ = new QVBoxLayout(window_.get());
    layout_->setContentsMargins(0, 0, 0, 0);
  }
  void showWindow() {
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // Routes still open when the window goes complete with none; their waiters resume from the
  // event loop, which runs once more here so that nothing is left suspended.
  void TearDown() override {
    window_.reset();
    drainEvents();
  }

  std::unique_ptr<QWidget> window_;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace solvane::testing
