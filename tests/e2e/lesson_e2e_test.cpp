// The whole product once, as a pupil uses it: the real `solvane` program on a virtual X screen
// signs in through its login page, waits for the lesson, writes on the board, holds the
// push-to-talk button while a tone plays into the microphone, and hears the teacher's answer;
// then it switches the physical voice key on in the settings, speaks again holding Space, and
// closes the window while the teacher answers.
// The local lesson service runs in this process and shows what it received.

#include "tests/e2e/lesson_e2e_fixture.h"

namespace solvane::e2e {
namespace {

TEST_F(LessonEndToEnd, APupilSignsInTalksAboutTheBoardAndHearsTheTeacher) {
  QElapsedTimer clock;
  clock.start();
  ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage());
  std::optional<QColor>& board = board_;
  std::optional<QRect>& voiceButton = voiceButton_;

  // --- The board: one stroke across its middle. --------------------------------------------
  const QSize size = window_.area.size();
  std::vector<QPoint> stroke;
  const QPoint from(size.width() * 2 / 5, size.height() * 2 / 5);
  const QPoint to(size.width() * 3 / 5, size.height() / 2);
  for (int step = 0; step <= 24; ++step) {
    stroke.push_back(from + (to - from) * step / 24);
  }
  drag(stroke);
  const QRect strokeArea = QRect(from, to).adjusted(-30, -30, 30, 30);
  const auto drawn = waitForBox(
      [&](const QImage& image) { return patchUnlike(image, strokeArea, *board, 60, 100); }, 5s);
  ASSERT_TRUE(drawn) << "the stroke did not appear on the board";

  // --- The first turn: hold the on-screen button while the tone plays. ---------------------
  Turn byButton;
  ASSERT_NO_FATAL_FAILURE(speak(
      [&] {
        display_->moveTo(onScreen(voiceButton->center()));
        QTest::qWait(50);
        display_->pressButton();
      },
      [&] { display_->releaseButton(); }, QStringLiteral("05-talking"),
      QStringLiteral("06-teacher-answering"), &byButton));
  QTest::qWait(1000);
  shoot(QStringLiteral("07-after-the-turn"));
  ASSERT_NO_FATAL_FAILURE(expectTheToneBothWays(byButton));

  // The end of the turn carried the board's picture.
  const auto& attributes = byButton.messages.back().event().attributes().fields();
  const auto image = attributes.find("imageDataUrl");
  ASSERT_NE(image, attributes.end()) << "the end of the turn carried no board picture";
  const QByteArray dataUrl = QByteArray::fromStdString(image->second.string_value());
  const QByteArray prefix = "data:image/png;base64,";
  ASSERT_TRUE(dataUrl.startsWith(prefix));
  const QImage picture =
      QImage::fromData(QByteArray::fromBase64(dataUrl.mid(prefix.size())), "PNG");
  ASSERT_FALSE(picture.isNull()) << "the board picture is not a PNG";
  picture.save(QDir(settings_.output).filePath(QStringLiteral("board-sent.png")));
  // The picture shows the stroke as the board does, with a margin of 50 px around its bounds
  // (which reach a little beyond the ink).
  const auto ink = patchUnlike(picture, picture.rect(), picture.pixelColor(0, 0), 60, 100);
  ASSERT_TRUE(ink) << "the board picture shows no stroke";
  EXPECT_NEAR(ink->width(), drawn->width(), 4);
  EXPECT_NEAR(ink->height(), drawn->height(), 4);
  for (const int margin : {ink->left(), ink->top(), picture.width() - 1 - ink->right(),
                           picture.height() - 1 - ink->bottom()}) {
    EXPECT_GE(margin, 50);
    EXPECT_LE(margin, 70);
  }

  // --- The settings: the physical voice key on (bound to Space unless changed). ------------
  const auto userChip = waitForBox(
      [&](const QImage& frame) {
        return patchUnlike(frame, QRect(0, 0, 400, 56), *board, 40, 500);
      },
      5s);
  ASSERT_TRUE(userChip) << "no pupil's chip at the top left of the classroom";
  click(userChip->center());
  const auto panel = waitForBox(
      [](const QImage& frame) {
        return patchOfColour(frame, frame.rect(), kSettingsGrey, 2, 20000);
      },
      10s);
  ASSERT_TRUE(panel) << "the pupil's chip did not open the settings";
  // The switch of the first row, off: a pale track with a white knob.
  const auto keySwitch = patchOfColour(window(), *panel, kSwitchOffTrack, 3, 100);
  ASSERT_TRUE(keySwitch) << "no switch for the physical voice key in the settings";
  click(keySwitch->center());
  ASSERT_TRUE(waitFor(
      [&] { return !patchOfColour(window(), *keySwitch, kSwitchOffTrack, 3, 100).has_value(); },
      3s))
      << "the physical voice key did not switch on";
  shoot(QStringLiteral("08-settings-voice-key-on"));
  // A click beside the panel closes it.
  click(QPoint(size.width() / 5, size.height() / 2));
  ASSERT_TRUE(waitFor(
      [&] {
        return !patchOfColour(window(), window().rect(), kSettingsGrey, 2, 20000).has_value();
      },
      5s))
      << "the settings did not close";
  QTest::qWait(500);

  // --- The second turn: hold the bound key (auto-repeat and all) while the tone plays. -----
  constexpr std::uint32_t kKeySpace = 0x20;
  Turn byKey;
  ASSERT_NO_FATAL_FAILURE(speak([&] { ASSERT_TRUE(display_->pressKey(kKeySpace)); },
                                [&] { ASSERT_TRUE(display_->releaseKey(kKeySpace)); },
                                QStringLiteral("09-talking-with-the-key"),
                                QStringLiteral("10-teacher-answering-the-key"), &byKey,
                                Listening::toTheStart));
  ASSERT_NO_FATAL_FAILURE(expectTheToneBothWays(byKey, kToneSeconds / 4));
  // The board has not changed since its picture went with the first turn.
  EXPECT_EQ(byKey.messages.back().event().attributes().fields().count("imageDataUrl"), 0u);

  // --- The pupil closes the window while the teacher still speaks; the program lets what it
  // has under way (the player's stop, the socket's close) finish and ends cleanly. ----------
  display_->requestClose(window_.id);
  ASSERT_TRUE(waitFor([&] { return !appRunning(); }, 20s)) << "the program did not end";
  EXPECT_EQ(app_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_->exitCode(), 0) << "see solvane.log";
  QFile log(QDir(settings_.output).filePath(QStringLiteral("solvane.log")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_FALSE(log.readAll().contains("Quitting without waiting longer"))
      << "work under way at the close did not finish in time";
  EXPECT_TRUE(display_->healthy()) << "the X server refused a request of the test";
  std::cout << "the lesson took " << clock.elapsed() / 1000.0 << " s\n";
}

}  // namespace
}  // namespace solvane::e2e
