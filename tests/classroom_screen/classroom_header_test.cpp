/*
 * Checks the header's chips and the push-to-talk bar as widgets on their own, without a session.
 * The user chip is built from a hand-made pupil and tapped with mouse events, while the subject
 * chip and the bar are driven through their setters. The bar's pill fades in and out, so its
 * opacity is waited for, not read at once.
 */
#include "app/classroom/screen/classroom_header.h"
#include "app/classroom/screen/voice_input_bar.h"
#include "tests/support/wait.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using namespace std::chrono;

AuthUser pupil(QString name, std::optional<QString> rank, std::int64_t lessons) {
  AuthUser user;
  user.id = 7;
  user.name = std::move(name);
  user.rankTitle = std::move(rank);
  user.lessonCount = lessons;
  return user;
}

TEST(UserChip, NameBadgeAndTap) {
  int taps = 0;
  UserChip nameless(pupil(QString(), std::nullopt, 3), [&] { ++taps; });
  // A missing name is replaced by a fixed text, whereas a missing rank title leaves out the badge
  // altogether.
  EXPECT_EQ(nameless.shownName(), QStringLiteral("无姓名"));
  EXPECT_EQ(nameless.rankBadge(), nullptr);

  UserChip ranked(pupil(QStringLiteral("<b>小明</b>"), QStringLiteral("学霸"), 400),
                  [&] { ++taps; });
  EXPECT_EQ(ranked.shownName(), QStringLiteral("<b>小明</b>")) << "shown as plain text";
  ASSERT_NE(ranked.rankBadge(), nullptr);
  EXPECT_EQ(ranked.rankBadge()->textFormat(), Qt::PlainText);
  ranked.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ranked));
  QTest::mousePress(&ranked, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(ranked.isPressed());
  QTest::mouseRelease(&ranked, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(taps, 1);
  // A tap needs both the press and the release on the chip. A release elsewhere must not count,
  // yet it still has to clear the pressed look.
  QTest::mousePress(&ranked, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&ranked, Qt::LeftButton, {}, QPoint(-50, -50));
  EXPECT_EQ(taps, 1) << "a release outside is a cancelled tap";
  EXPECT_FALSE(ranked.isPressed());
}

TEST(SubjectChip, RemainingTime) {
  SubjectChip chip(LessonSubject::english);
  EXPECT_EQ(chip.subjectText(), QStringLiteral("英语"));
  EXPECT_EQ(chip.remainingText(), QStringLiteral("备课中"));
  chip.setRemaining(minutes(59) + seconds(59));
  EXPECT_EQ(chip.remainingText(), QStringLiteral("59:59"));
  // Taking the time away brings the first text back, so an old time does not linger.
  chip.setRemaining(std::nullopt);
  EXPECT_EQ(chip.remainingText(), QStringLiteral("备课中"));
}

TEST(VoiceInputBar, CountdownOnlyWhileTalkingAndPillOnlyWhileSomeoneSpeaks) {
  int starts = 0;
  // The key lookup yields no id, so the bar is driven by its setters alone.
  VoiceInputBar bar({[&] { ++starts; }, [] {}, [] {}},
                    [](const QKeyEvent&) { return std::optional<std::int64_t>(); });
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  // The text arrives before anyone talks: the bar keeps it and shows it once the state turns to
  // talking.
  bar.setCountdownText(QStringLiteral("10"));
  EXPECT_EQ(bar.countdownChip(), nullptr) << "idle: no countdown";
  bar.setVoiceState(VoiceInteractorState::talking);
  ASSERT_NE(bar.countdownChip(), nullptr);
  EXPECT_EQ(bar.countdownChip()->text(), QStringLiteral("10"));
  EXPECT_TRUE(bar.countdownChip()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(testing::waitUntil([&] { return bar.pillOpacity() == 1.0; }));

  // Nobody speaks during processing, so the chip is gone at once and the pill fades out.
  bar.setVoiceState(VoiceInteractorState::processing);
  EXPECT_EQ(bar.countdownChip(), nullptr);
  EXPECT_TRUE(testing::waitUntil([&] { return bar.pillOpacity() == 0.0; }));
  bar.setVoiceState(VoiceInteractorState::responding);
  EXPECT_TRUE(testing::waitUntil([&] { return bar.pillOpacity() == 1.0; }));
  // No spectrum was given, so the pill falls back to the parade.
  EXPECT_EQ(bar.statusPill()->content(), StatusPillContent::parade);
}

}  // namespace
}  // namespace solvane::app
