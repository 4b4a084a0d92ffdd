/*
 * Checks what the classroom's displays compute and show: durations, rank and subject colours, the
 * voice waveform, the walking mascots, the status pill and the caption bubble. Plain functions are
 * compared with values worked out by hand, painters draw on transparent images whose pixels are
 * read back, and widgets are asked through their accessors. The walk of the mascots runs on an
 * animation driver that the test steps itself, while the blur test waits for a real fade and grabs
 * the window.
 */
#include "app/classroom/screen/caption_bubble.h"
#include "app/classroom/screen/classroom_formats.h"
#include "app/classroom/screen/teacher_status.h"
#include "tests/support/split_backdrop.h"
#include "tests/support/wait.h"

#include <QAnimationDriver>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace solvane::app {
namespace {

using namespace std::chrono;

TEST(ClassroomFormats, DurationPatterns) {
  struct Case {
    microseconds duration;
    const char* pattern;
    const char* text;
  };
  // A unit wraps at the next larger one even if the pattern leaves that one out: 1 h 5 s under
  // mm:ss reads 00:05, and 123 h under H reads 123 mod 24 = 3. Doubled letters pad to two digits,
  // parts of a second are cut off, and other characters are copied. A negative time wraps
  // backwards: -5 s is 3595 s into the hour, 59:55.
  const Case cases[] = {
      {minutes(59) + seconds(59), "mm:ss", "59:59"},
      {hours(1) + seconds(5), "mm:ss", "00:05"},
      {hours(1) + minutes(5) + seconds(3), "mm:ss", "05:03"},
      {seconds(9), "mm:ss", "00:09"},
      {milliseconds(9999), "mm:ss", "00:09"},
      {hours(26) + minutes(3) + seconds(4), "D天HH小时mm分ss秒", "1天02小时03分04秒"},
      {hours(123), "H", "3"},
      {minutes(200), "m:s", "20:0"},
      {seconds(5), "mm-ss x", "00-05 x"},
      {-seconds(5), "mm:ss", "59:55"},
      {microseconds(0), "Dmms", "0000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDuration(c.duration, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.text))
        << c.pattern << " " << c.duration.count();
  }
}

TEST(ClassroomFormats, RankAndSubjectColours) {
  // The values sit on both sides of each boundary, 99 and 100, then 399 and 400, so a comparison
  // that is off by one shows up.
  EXPECT_EQ(rankColorFor(0), QColor(0xD6, 0x5B, 0x42));
  EXPECT_EQ(rankColorFor(99), QColor(0xD6, 0x5B, 0x42));
  EXPECT_EQ(rankColorFor(100), QColor(0x2B, 0x87, 0xC6));
  EXPECT_EQ(rankColorFor(399), QColor(0x2B, 0x87, 0xC6));
  EXPECT_EQ(rankColorFor(400), QColor(0xF1, 0x94, 0x1D));
  EXPECT_EQ(subjectLabel(LessonSubject::math), QStringLiteral("数学"));
  EXPECT_EQ(subjectLabel(LessonSubject::english), QStringLiteral("英语"));
  EXPECT_EQ(subjectLabel(LessonSubject::chinese), QStringLiteral("语文"));
  EXPECT_EQ(subjectColor(LessonSubject::english), QColor(0x46, 0xC4, 0xFF));
}

TEST(Waveform, BarsFollowTheirBytes) {
  const std::vector<std::uint8_t> spectrum{255, 0, 128};
  const QSizeF size(128, 20);
  const auto bars = waveformBars(spectrum, size);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_DOUBLE_EQ(bars[0].width, 2.5);
  // A full byte fills the height less one stroke width, 20 - 2.5 = 17.5, which leaves half a
  // stroke free at the top and at the bottom.
  EXPECT_DOUBLE_EQ(bars[0].line.length(), 20 - 2.5);
  EXPECT_DOUBLE_EQ(bars[0].line.center().y(), 10.0);
  EXPECT_DOUBLE_EQ(bars[1].line.length(), 0.0);
  // Each of the three bars has a slot of 128 / 3, so the second is centred at 1.5 slots, x = 64. A
  // zero byte gives a line without length at mid-height.
  EXPECT_EQ(bars[1].line.p1(), QPointF(128.0 / 3 * 1.5, 10.0));
  EXPECT_EQ(bars[0].color, QColor(19, 170, 19));
  EXPECT_EQ(bars[2].color, QColor(170, 19, 19));
}

TEST(Waveform, NarrowSlotsAndOddInputsStayFinite) {
  const auto narrow = waveformBars(std::vector<std::uint8_t>(100, 200), QSizeF(128, 20));
  // A hundred bars leave slots of 128 / 100 = 1.28, less than the usual 2.5, so the bar is only as
  // wide as its slot.
  EXPECT_DOUBLE_EQ(narrow[0].width, 1.28);
  const auto single = waveformBars({255}, QSizeF(128, 20));
  ASSERT_EQ(single.size(), 1u);
  // With a single bar, a position taken as index / (count - 1) would be 0 / 0. The bar must still
  // get the first bar's colour and a finite x.
  EXPECT_EQ(single[0].color, QColor(19, 170, 19));
  EXPECT_TRUE(std::isfinite(single[0].line.x1()));
  EXPECT_TRUE(waveformBars({}, QSizeF(128, 20)).empty());
  QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintWaveform(painter, {0, 0, 0}, image.size());
  painter.end();
  // x = 20 is the centre of the middle one of three bars, 40 / 3 * 1.5. The image began
  // transparent, so alpha here can only come from the painting.
  EXPECT_NE(image.pixelColor(20, 10).alpha(), 0) << "silence shows as dots at mid-height";
}

TEST(Mascots, SpritesAndParade) {
  EXPECT_EQ(dinoTypeText(DinoType::tard), "DinoType.tard");
  EXPECT_EQ(dinoStripPath(DinoType::vita), QStringLiteral(":/assets/images/sprites/dino_vita.png"));
  // The progress picks one of five frames, 4 to 8: 0.5 * 5 = 2.5 is cut to 2 and gives frame 6. At
  // 1.0 the same sum would give 9, past the walk, so that end is checked on its own.
  EXPECT_EQ(dinoFrameAt(0.0), 4);
  EXPECT_EQ(dinoFrameAt(0.5), 6);
  EXPECT_EQ(dinoFrameAt(0.99), 8);
  EXPECT_EQ(dinoFrameAt(1.0), 8) << "the loop boundary stays on the walk";

  // Only the tally is compared, not the order: six are asked for and eight come back, each type
  // twice.
  const auto mascots = shuffledParade(6);
  ASSERT_EQ(mascots.size(), 8u);
  std::map<DinoType, int> counts;
  for (DinoType type : mascots) ++counts[type];
  for (DinoType type : kDinoTypes) EXPECT_EQ(counts[type], 2);

  // An empty entry is a mascot that has not walked in yet; the helper returns the indexes of the
  // others.
  auto shown = [](const std::vector<std::optional<qreal>>& edges) {
    std::vector<int> which;
    for (std::size_t j = 0; j < edges.size(); ++j) {
      if (edges[j]) which.push_back(static_cast<int>(j));
    }
    return which;
  };
  // Mascots come in a sixth of a cycle apart. At 0.1 only mascot 0 is there; at 0.2, past 1 / 6 =
  // 0.167, mascot 5 has followed it.
  EXPECT_EQ(shown(paradeLayout(0.1, 0, 160, 6)), std::vector<int>{0});
  EXPECT_EQ(shown(paradeLayout(0.2, 0, 160, 6)), (std::vector<int>{0, 5}));
  const auto later = paradeLayout(0.0, 1, 160, 6);
  EXPECT_EQ(shown(later).size(), 6u);
  // The walk starts 24 to the left of the strip, and 208 is 160 + 2 * 24, so six mascots spread
  // over it stand about 34.7 apart.
  EXPECT_DOUBLE_EQ(*later[0], -24.0);
  EXPECT_NEAR(*later[3] - *later[2], 208.0 / 6, 1e-9);
}

// Moves every animation of the process on by a clock of the test's, in small ticks, so that
// where an animation stands at a moment does not depend on the machine's speed.
class SteppedAnimationClock final : public QAnimationDriver {
 public:
  SteppedAnimationClock() { install(); }
  // Gives the animations back to Qt's default driver, so tests that run later are on real time
  // again.
  ~SteppedAnimationClock() override { uninstall(); }

  qint64 elapsed() const override { return now_ - startedAt_; }

  // Runs the clock on to `ms` after the test began; what each tick starts begins at that tick.
  void runTo(qint64 ms) {
    // The last tick is cut short to land exactly on `ms`; a moment already passed leaves the clock
    // where it is.
    while (now_ < ms) {
      now_ = std::min(now_ + kTickMs, ms);
      advance();
      // Delivers what this tick posted before the clock moves again; otherwise whatever those
      // events start would begin at a later tick.
      QCoreApplication::sendPostedEvents();
    }
  }

 protected:
  // Like Qt's own driver, the time counts from each start.
  void start() override {
    startedAt_ = now_;
    QAnimationDriver::start();
  }

 private:
  static constexpr qint64 kTickMs = 2;
  qint64 now_ = 0;
  qint64 startedAt_ = 0;
};

// Each mascot starts its walk as it walks in, 8/6 s after the one before it: 1333 ms is 583 ms
// into a 750 ms loop of 150 ms frames, so neighbours stay 3.9 frames apart and never in step.
TEST(Mascots, EachWalksOnItsOwnLoopFromWhenItWalkedIn) {
  // Declared before the parade, so the driver is in place when the walk starts and outlives the
  // animations it drives.
  SteppedAnimationClock clock;
  DinoParade parade;
  parade.resize(160, 40);
  ASSERT_NE(parade.sprite(0), nullptr);
  EXPECT_EQ(parade.sprite(0)->frame(), 4);
  // Mascot 5 is due at 8000 / 6 = 1333 ms, so 1300 and 1400 lie on either side of its entry.
  clock.runTo(1300);
  EXPECT_EQ(parade.sprite(5), nullptr);
  clock.runTo(1400);
  ASSERT_NE(parade.sprite(5), nullptr);
  EXPECT_EQ(parade.sprite(0)->frame(), 8) << "650 ms into its loop";
  EXPECT_EQ(parade.sprite(5)->frame(), 4) << "66 ms into its loop";

  // In order of walking in: 0, 5, 4, 3, 2, 1.
  const int entryOrder[] = {0, 5, 4, 3, 2, 1};
  int comparisons = 0;
  for (qint64 t = 1400; t <= 2 * DinoParade::kCycleMs; t += 50) {
    clock.runTo(t);
    for (std::size_t i = 1; i < std::size(entryOrder); ++i) {
      const DinoSprite* earlier = parade.sprite(entryOrder[i - 1]);
      const DinoSprite* later = parade.sprite(entryOrder[i]);
      // The pairs follow the order of entry, so once one mascot is missing the later ones are
      // missing too.
      if (!later) break;
      ASSERT_NE(earlier, nullptr);
      // Adding 5 keeps the difference from going negative: frames 4 and 5 give (4 - 5 + 5) % 5 =
      // 4. A lead of 3.9 frames shows as 3 or 4, depending on the moment.
      const int ahead = (earlier->frame() - later->frame() + 5) % 5;
      EXPECT_TRUE(ahead == 3 || ahead == 4)
          << "at " << t << " ms mascot " << entryOrder[i - 1] << " shows frame " << earlier->frame()
          << " and mascot " << entryOrder[i] << " frame " << later->frame();
      ++comparisons;
    }
  }
  EXPECT_NE(parade.sprite(1), nullptr) << "all have walked in after the first cycle";
  EXPECT_GE(parade.completedCycles(), 1);
  // Guards against a loop that passes because it leaves early. The first pair alone gives (16000 -
  // 1400) / 50 + 1 = 293 comparisons, so further pairs must have been compared too.
  EXPECT_GT(comparisons, 500);
}

TEST(Mascots, StripsAreOurOwnTwentyFourFrames) {
  for (DinoType type : kDinoTypes) {
    TeacherStatusPill pill;  // registers the art
    const QImage strip(dinoStripPath(type));
    ASSERT_FALSE(strip.isNull()) << dinoTypeText(type);
    EXPECT_EQ(strip.width() % 24, 0);
    // The frames are square and stand side by side, so one frame is as wide as the strip is high.
    EXPECT_EQ(strip.width() / 24, strip.height());
  }
}

TEST(TeacherStatusPill, ShowsTheParadeOnlyWhileTheTeacherIsSilent) {
  TeacherStatusPill pill;
  EXPECT_TRUE(pill.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(pill.content(), StatusPillContent::nothing);
  pill.setVoiceState(VoiceInteractorState::talking);
  // Without a spectrum, talking leaves the pill empty, while responding fills it with the parade.
  EXPECT_EQ(pill.content(), StatusPillContent::nothing);
  pill.setVoiceState(VoiceInteractorState::responding);
  EXPECT_EQ(pill.content(), StatusPillContent::parade);
  ASSERT_NE(pill.parade(), nullptr);
  pill.setSpectrum(std::make_shared<const std::vector<std::uint8_t>>(33, 100));
  EXPECT_EQ(pill.content(), StatusPillContent::waveform);
  // The parade gives way once a spectrum arrives. Ask for it again after a change of content
  // instead of keeping the pointer.
  EXPECT_EQ(pill.parade(), nullptr);
  pill.setSpectrum(nullptr);
  EXPECT_EQ(pill.content(), StatusPillContent::parade) << "a fresh parade";
}

TEST(Caption, ShimmerRuleAndFadeOutKeepTheLastWords) {
  CaptionBubble bubble;
  EXPECT_TRUE(bubble.testAttribute(Qt::WA_TransparentForMouseEvents));
  // Two leading tildes ask for the shimmer and are not shown themselves.
  bubble.setText(QStringLiteral("~~正在连接..."));
  EXPECT_EQ(bubble.state().displayText(), QStringLiteral("正在连接..."));
  EXPECT_TRUE(bubble.shimmerRunning());
  EXPECT_EQ(bubble.targetOpacity(), 1.0);

  bubble.setText(QStringLiteral("连接成功"));
  EXPECT_FALSE(bubble.shimmerRunning());
  // -0.2 is the position at rest, where the band lies outside the bubble.
  EXPECT_DOUBLE_EQ(bubble.shimmerProgress(), -0.2);
  EXPECT_EQ(bubble.state().displayText(), QStringLiteral("连接成功"));

  // Without a text the bubble fades out but keeps its last words, so it does not go blank while
  // still visible.
  bubble.setText(std::nullopt);
  EXPECT_EQ(bubble.targetOpacity(), 0.0);
  EXPECT_EQ(bubble.state().displayText(), QStringLiteral("连接成功"));

  // The marker counts at the start of the text only; elsewhere the tildes are ordinary characters.
  bubble.setText(QStringLiteral("a~~b"));
  EXPECT_EQ(bubble.state().displayText(), QStringLiteral("a~~b"));
  EXPECT_FALSE(bubble.shimmerRunning());
  bubble.setText(QStringLiteral("~~~~x"));
  EXPECT_EQ(bubble.state().displayText(), QStringLiteral("~~x")) << "one marker only";
}

TEST(Caption, WidthFollowsTheTextWithinItsBounds) {
  CaptionBubble bubble;
  bubble.setMaximumTextWidth(300);
  bubble.setText(QStringLiteral("好"));
  // One character needs less than the least width and gets 140; two hundred would need more than
  // 300 and are held there.
  EXPECT_EQ(bubble.size(), QSize(140, 36));
  bubble.setText(QString(200, QChar(u'长')));
  EXPECT_EQ(bubble.width(), 300);
}

// The caption's dark fill lets a blurred copy of what lies behind it show through.
TEST(Caption, BlursWhatLiesBehindIt) {
  QWidget stage;
  stage.resize(400, 120);
  auto* backdrop = new solvane::testing::SplitBackdrop(&stage);
  backdrop->setGeometry(stage.rect());
  // Created after the backdrop, so it stacks above it among the stage's children.
  auto* bubble = new CaptionBubble(&stage);
  bubble->setText(QStringLiteral("连接成功"));
  bubble->move(200 - bubble->width() / 2, 40);  // straddles the edge at x = 200
  stage.show();
  // While the bubble fades in, the sharp backdrop shows through it and would upset the limits
  // below.
  ASSERT_TRUE(solvane::testing::waitUntil([&] { return bubble->opacity() >= 1.0; }));
  const QImage shot = stage.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int y = 40 + CaptionBubble::kHeight - 4;  // below the text
  // Unblurred, 30 % of the backdrop would show: 0 left of the edge and 77 right of it.
  EXPECT_GT(qRed(shot.pixel(198, y)), 8);
  // The two columns lie just beside the edge at 200, where the blur lifts the dark side and lowers
  // the bright one.
  EXPECT_LT(qRed(shot.pixel(201, y)), 70);
  // Outside the bubble the edge stays sharp.
  EXPECT_EQ(qRed(shot.pixel(198, 10)), 0);
  EXPECT_EQ(qRed(shot.pixel(201, 10)), 255);
}

TEST(Caption, BandIsInvisibleWhenStopped) {
  QImage stopped(140, 36, QImage::Format_ARGB32_Premultiplied);
  stopped.fill(Qt::transparent);
  {
    // The block ends the painter, and with it the painting, before the pixels are read.
    QPainter painter(&stopped);
    paintShimmer(painter, stopped.size(), -0.2);
  }
  QImage middle(stopped.size(), stopped.format());
  middle.fill(Qt::transparent);
  {
    QPainter painter(&middle);
    paintShimmer(painter, middle.size(), 0.5);
  }
  const QColor background = stopped.pixelColor(70, 18);
  // An alpha of 0.7 lets 30 % of the backdrop through, the share that the blur test reckons with.
  EXPECT_NEAR(background.alphaF(), 0.7, 0.01);
  // The left end is where a band resting at -0.2 would show first, so it has to match the middle.
  EXPECT_EQ(stopped.pixelColor(10, 18), background);
  EXPECT_GT(middle.pixelColor(70, 18).alphaF(), background.alphaF() + 0.05)
      << "the band darkens the middle halfway through";
}

}  // namespace
}  // namespace solvane::app
