/*
 * Logs in by keyboard alone once the form is filled, and checks that the focused login button
 * looks different from the unfocused one.
 */
#include "app/login/consent_row.h"
#include "tests/login/login_test_support.h"

#include <QApplication>
#include <QCheckBox>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using testing::kPassword;
using testing::kPhone;

class LoginKeyboard : public testing::LoginPageFixture {};

// Tab from the last field reaches the login button, which then shows a ring; Enter presses it.
TEST_F(LoginKeyboard, TabReachesTheLoginButtonWhichShowsARingAndAnswersEnter) {
  openPage();
  // Ticked beforehand so that Enter leads straight to the login, with no consent dialog in
  // between.
  click(find<ConsentRow>("consentRow")->checkBox());
  click(button("modeToggle"));
  type("phoneField", kPhone);
  type("passwordField", kPassword);
  QPushButton* login = button("loginButton");
  // Taken before the focus moves, as the reference for the comparison below.
  const QImage before = login->grab().toImage();
  field("passwordField")->setFocus();
  QTest::keyClick(field("passwordField"), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), login)
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : std::string("nothing"));
  const QImage focused = login->grab().toImage();
  // Halfway down the left side, the sampled pixel keeps clear of the button's corners.
  const int middle = focused.height() / 2;
  EXPECT_NE(focused.pixelColor(1, middle), before.pixelColor(1, middle)) << "a ring at its edge";
  QTest::keyClick(login, Qt::Key_Return);
  ASSERT_TRUE(waitForClose());
  EXPECT_TRUE(pageClosedWithTrue());
}

}  // namespace
}  // namespace solvane::app
