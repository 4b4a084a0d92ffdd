/*
 * Pins down what the login form accepts as phone, code and password, and how the resend countdown
 * behaves. The three text rules share one row type and one name function, so each rule is a table
 * of inputs with the expected verdict. The countdown is tested on a clock held in the fixture,
 * which moves only when a test changes it.
 */
#include "app/login/login_form_rules.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

struct TextRow {
  const char* name;
  QString text;
  bool valid;
};

std::string rowName(const ::testing::TestParamInfo<TextRow>& info) { return info.param.name; }

class PhoneRule : public ::testing::TestWithParam<TextRow> {};
TEST_P(PhoneRule, Holds) { EXPECT_EQ(isPhoneValid(GetParam().text), GetParam().valid); }
// Surrounding spaces are dropped before the check, inner ones are not. Full-width and Arabic-Indic
// digits fail although Unicode classes them as digits, so a general digit test would not do here.
INSTANTIATE_TEST_SUITE_P(
    Phones, PhoneRule,
    ::testing::Values(TextRow{"eleven", "13800138000", true},
                      TextRow{"spacesAround", "  13800138000 ", true},
                      TextRow{"leadingZero", "01380013800", false},
                      TextRow{"ten", "1380013800", false}, TextRow{"twelve", "138001380001", false},
                      TextRow{"letter", "1380013800a", false},
                      TextRow{"fullWidth", QString::fromUtf8("１３８００１３８０００"), false},
                      TextRow{"arabicIndic", QString::fromUtf8("1٣٨٠٠١٣٨٠٠٠"), false},
                      TextRow{"trailingNewlineInside", "13800138000\nx", false},
                      TextRow{"innerSpace", "138 0013800", false}, TextRow{"empty", "", false}),
    rowName);

class CodeRule : public ::testing::TestWithParam<TextRow> {};
TEST_P(CodeRule, Holds) { EXPECT_EQ(isCodeValid(GetParam().text), GetParam().valid); }
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeRule,
    ::testing::Values(TextRow{"six", "123456", true}, TextRow{"spacesAround", " 012345 ", true},
                      TextRow{"five", "12345", false}, TextRow{"letter", "12345a", false},
                      TextRow{"fullWidth", QString::fromUtf8("１２３４５６"), false},
                      TextRow{"seven", "1234567", false}, TextRow{"empty", "", false}),
    rowName);

class PasswordRule : public ::testing::TestWithParam<TextRow> {};
TEST_P(PasswordRule, Holds) { EXPECT_EQ(isPasswordValid(GetParam().text), GetParam().valid); }
// The length after trimming must lie between 8 and 32. Inner spaces count, as "abc    d" is 3 + 4
// + 1 = 8, and length is in characters: the Chinese row has 8, though 24 bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordRule,
    ::testing::Values(TextRow{"seven", "1234567", false}, TextRow{"eight", "12345678", true},
                      TextRow{"eightWithSpaces", "  12345678  ", true},
                      TextRow{"sevenWithSpaces", "  1234567  ", false},
                      TextRow{"thirtyTwo", QString(32, QLatin1Char('x')), true},
                      TextRow{"thirtyThree", QString(33, QLatin1Char('x')), false},
                      TextRow{"innerSpacesCount", "abc    d", true},
                      TextRow{"chinese", QString::fromUtf8("密码密码密码密码"), true}),
    rowName);

class ResendCountdownTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{std::chrono::hours(5)};
  // The lambda reads the member at each call, so changing now is enough to move the countdown.
  ResendCountdown countdown{[this] { return now; }};
};

TEST_F(ResendCountdownTest, CountsWholeSecondsFrom59AndEndsAfterTheWindow) {
  EXPECT_EQ(countdown.label(), "获取验证码");
  EXPECT_FALSE(countdown.isRunning());
  countdown.start();
  // One microsecond leaves 59.999999 seconds, which the label cuts down to 59.
  now += std::chrono::microseconds(1);
  EXPECT_EQ(countdown.label(), "59s");
  // 59.500001 seconds have passed; the 0.499999 left show as 0s while the countdown still runs.
  now += std::chrono::milliseconds(59'500);
  EXPECT_EQ(countdown.label(), "0s");
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(countdown.label(), "获取验证码");
  EXPECT_FALSE(countdown.isRunning());
}

TEST_F(ResendCountdownTest, AClockThatGoesBackNeverStretchesTheWaitPastTheWindow) {
  countdown.start();
  // Elapsed time becomes minus one hour. Window minus elapsed would give 3660 seconds, so the
  // remainder has to be capped at 60.
  now -= std::chrono::hours(1);
  EXPECT_EQ(countdown.remaining(), std::chrono::microseconds(std::chrono::seconds(60)));
  EXPECT_EQ(countdown.label(), "60s");
}

TEST_F(ResendCountdownTest, ClearingEndsItAtOnce) {
  countdown.start();
  countdown.clear();
  EXPECT_EQ(countdown.label(), "获取验证码");
}

}  // namespace
}  // namespace solvane::app
