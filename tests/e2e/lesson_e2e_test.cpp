// The whole product once, as a pupil uses it: the real `solvane` program on a virtual X screen
// signs in through its login page, waits for the lesson, writes on the board, holds the
// push-to-talk button while a tone plays into the microphone, and hears the teacher's answer;
// then it switches the physical voice key on in the settings, speaks again holding Space, and
// closes the window while the teacher answers.
// The local lesson service runs in this process and shows what it received.
//
// tests/e2e/run_in_private_desktop provides the screen, the sound server and the keyring;
// SOLVANE_E2E_APP names the program and SOLVANE_E2E_OUTPUT the folder for the screenshots, the
// board picture the service received and the program's log; SOLVANE_E2E_SHOTS, if set, gets a
// copy of the pictures.

#include "app/classroom/proto/lesson.pb.h"
#include "tests/e2e/pcm_sound.h"
#include "tests/e2e/screen_search.h"
#include "tests/e2e/x_display.h"
#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace solvane::e2e {
namespace {

using namespace std::chrono_literals;
using lesson::AccountDirectory;

// What the test knows of the program's looks: its colours, and the login form's layout below
// the login button (fields of 40 px, 12 px apart).
const QColor kActionBlue{0, 122, 255};
const QColor kDisabledLoginFill{160, 200, 255};
const QColor kPageWhite{255, 255, 255};
const QColor kSettingsGrey{242, 242, 247};
const QColor kSwitchOffTrack{233, 233, 234};
constexpr int kColourTolerance = 12;
constexpr int kFieldPitch = 52;  // one field and the gap below it
constexpr int kFieldHalf = 20;

constexpr std::uint32_t kKeyTab = 0xff09;
constexpr double kToneHz = 440;
constexpr double kToneSeconds = 2;

struct Settings {
  QString app;
  QString output;
  QByteArray display;
  QString micSink;
  QString speakerMonitor;
};

Settings readSettings() {
  return {qEnvironmentVariable("SOLVANE_E2E_APP"), qEnvironmentVariable("SOLVANE_E2E_OUTPUT"),
          qgetenv("DISPLAY"), qEnvironmentVariable("SOLVANE_E2E_MIC_SINK"),
          qEnvironmentVariable("SOLVANE_E2E_SPEAKER_MONITOR")};
}

std::string text(const QRect& rect) {
  return QStringLiteral("%1x%2+%3+%4")
      .arg(rect.width())
      .arg(rect.height())
      .arg(rect.x())
      .arg(rect.y())
      .toStdString();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return QTest::qWaitFor(done, static_cast<int>(bound.count()));
}

// A sound tool of the private sound server (pacat, parec) run beside the test.
std::unique_ptr<QProcess> startSoundTool(const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->start(QStringLiteral("pacat"), arguments);
  return process;
}

QStringList rawVoiceFormat() {
  return {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
          QStringLiteral("--rate=%1").arg(kSampleRate), QStringLiteral("--channels=1")};
}

void stop(QProcess* process) {
  if (!process || process->state() == QProcess::NotRunning) return;
  process->terminate();
  if (!process->waitForFinished(3000)) {
    process->kill();
    process->waitForFinished(3000);
  }
}

class LessonEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = readSettings();
    ASSERT_FALSE(settings_.display.isEmpty())
        << "no DISPLAY: run this test through tests/e2e/run_in_private_desktop (ctest does)";
    ASSERT_TRUE(QFileInfo(settings_.app).isExecutable())
        << "SOLVANE_E2E_APP does not name the program: " << settings_.app.toStdString();
    ASSERT_FALSE(settings_.micSink.isEmpty() || settings_.speakerMonitor.isEmpty())
        << "the sound devices are not named (SOLVANE_E2E_MIC_SINK, SOLVANE_E2E_SPEAKER_MONITOR)";
    if (settings_.output.isEmpty()) settings_.output = QDir::current().filePath("e2e-output");
    ASSERT_TRUE(QDir().mkpath(settings_.output)) << settings_.output.toStdString();
    // What an earlier run left (and nothing else of the folder) goes.
    QDir output(settings_.output);
    for (const QString& name :
         output.entryList({QStringLiteral("*.png"), QStringLiteral("solvane.log")}, QDir::Files)) {
      output.remove(name);
    }
    ASSERT_TRUE(home_.isValid());

    QString error;
    display_ = XDisplay::open(settings_.display, &error);
    ASSERT_TRUE(display_) << error.toStdString();

    // The local lesson service with the seeded pupil, whose lesson runs from now on.
    chat_ = std::make_unique<lesson::LessonChatSocket>(service_);
    service_.setConsole([](const QString&) {});
    service_.scheduleLesson(QDateTime::currentDateTimeUtc());
    lesson::ListenOptions listen;
    listen.port = 0;
    const auto port = service_.listen(listen, &error);
    ASSERT_TRUE(port) << error.toStdString();
    serviceBase_ = service_.baseAddress();
  }

  void TearDown() override {
    stop(speaker_.get());
    stop(voice_.get());
    if (app_ && app_->state() != QProcess::NotRunning) {
      app_->kill();
      app_->waitForFinished(5000);
    }
    copyScreenshots();
    if (HasFailure()) printLogExcerpt();
    std::cout << "screenshots and the program's log: " << settings_.output.toStdString() << "\n";
  }

  // CI keeps only the test's own output: a failed run shows the lines of the program's log that
  // say why it ended (a sanitizer's report, a fatal message), or else its last lines.
  void printLogExcerpt() const {
    QFile file(QDir(settings_.output).filePath(QStringLiteral("solvane.log")));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    static const QRegularExpression telling(QStringLiteral(
        R"(ERROR: |SUMMARY: |leak of|^\s+#\d+ 0x|runtime error|FATAL|ASSERT|terminate called)"));
    QList<QByteArray> excerpt;
    for (const QByteArray& line : lines) {
      if (line.contains("SUMMARY: ")) excerpt.append(line);
    }
    for (const QByteArray& line : lines) {
      if (!line.contains("SUMMARY: ") && telling.match(QString::fromUtf8(line)).hasMatch()) {
        excerpt.append(line);
      }
    }
    if (excerpt.isEmpty()) excerpt = lines.mid(std::max<qsizetype>(0, lines.size() - 12));
    constexpr qsizetype kMostLines = 24;
    std::cout << "--- from solvane.log ---\n";
    for (const QByteArray& line : excerpt.mid(0, kMostLines)) {
      std::cout << line.left(200).toStdString() << "\n";
    }
  }

  void startApp() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    environment.insert(QStringLiteral("SOLVANE_LOCAL_API_BASE"), serviceBase_);
    // A pupil of its own: settings, saved users and boards start empty and stay in the test.
    const QString home = home_.path();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    app_ = std::make_unique<QProcess>();
    app_->setProcessEnvironment(environment);
    app_->setProcessChannelMode(QProcess::MergedChannels);
    app_->setStandardOutputFile(QDir(settings_.output).filePath(QStringLiteral("solvane.log")));
    app_->start(settings_.app, {});
  }

  // A run by hand can ask for the screenshots in a folder of its own as well.
  void copyScreenshots() const {
    const QString shots = qEnvironmentVariable("SOLVANE_E2E_SHOTS");
    if (shots.isEmpty() || !QDir().mkpath(shots)) return;
    const QDir output(settings_.output);
    for (const QString& name : output.entryList({QStringLiteral("*.png")}, QDir::Files)) {
      QFile::remove(QDir(shots).filePath(name));
      QFile::copy(output.filePath(name), QDir(shots).filePath(name));
    }
  }

  bool appRunning() const { return app_ && app_->state() == QProcess::Running; }

  // The program's window as it is now (its pixels, in window coordinates).
  QImage window() { return display_->grab(window_.area); }

  // Saves the whole screen as <name>.png in the output folder.
  void shoot(const QString& name) {
    const QImage screen = display_->grab();
    EXPECT_TRUE(screen.save(QDir(settings_.output).filePath(name + QStringLiteral(".png"))))
        << name.toStdString();
  }

  // Waits for something to show in the window and stay in one place (pages slide in); answers
  // where.
  std::optional<QRect> waitForBox(const std::function<std::optional<QRect>(const QImage&)>& find,
                                  std::chrono::milliseconds bound) {
    std::optional<QRect> found;
    std::optional<QRect> before;
    waitFor(
        [&] {
          before = found;
          found = find(window());
          if (found && found == before) return true;
          QTest::qWait(150);
          return !appRunning();
        },
        bound);
    return found == before ? found : std::nullopt;
  }

  QPoint onScreen(QPoint inWindow) const { return window_.area.topLeft() + inWindow; }

  void click(QPoint inWindow) {
    display_->moveTo(onScreen(inWindow));
    QTest::qWait(50);
    display_->pressButton();
    QTest::qWait(50);
    display_->releaseButton();
    QTest::qWait(150);
  }

  // Drags the pointer through `points` with the button held, as a hand draws.
  void drag(const std::vector<QPoint>& points) {
    display_->moveTo(onScreen(points.front()));
    QTest::qWait(50);
    display_->pressButton();
    for (const QPoint& point : points) {
      QTest::qWait(20);
      display_->moveTo(onScreen(point));
    }
    QTest::qWait(50);
    display_->releaseButton();
    QTest::qWait(150);
  }

  std::vector<lessonwire::Message> receivedMessages() const {
    std::vector<lessonwire::Message> messages;
    for (const QByteArray& frame : chat_->endpoint().receivedFrames()) {
      lessonwire::Message message;
      if (message.ParseFromArray(frame.constData(), static_cast<int>(frame.size()))) {
        messages.push_back(std::move(message));
      }
    }
    return messages;
  }

  struct Turn {
    std::vector<lessonwire::Message> messages;  // what the service received of it
    QByteArray heard;                           // what the speakers played meanwhile
  };

  // How much of the teacher's answer a turn listens to.
  enum class Listening { toTheEnd, toTheStart };

  // One spoken turn: `press` opens it, the tone plays into the microphone, `release` ends it;
  // screenshots are taken while talking and while the teacher answers. Listening to the start
  // only, the turn returns while the answer still plays.
  void speak(const std::function<void()>& press, const std::function<void()>& release,
             const QString& talkingShot, const QString& answeringShot, Turn* turn,
             Listening listening = Listening::toTheEnd) {
    chat_->endpoint().clearObservations();
    heard_.clear();
    speaker_ = startSoundTool(QStringList{QStringLiteral("--record"),
                                          QStringLiteral("--device=") + settings_.speakerMonitor} +
                              rawVoiceFormat());
    ASSERT_TRUE(speaker_->waitForStarted(5000)) << "parec did not start";
    QObject::connect(speaker_.get(), &QProcess::readyReadStandardOutput,
                     [this] { heard_ += speaker_->readAllStandardOutput(); });

    press();
    QTest::qWait(300);
    voice_ = startSoundTool(
        QStringList{QStringLiteral("--playback"), QStringLiteral("--device=") + settings_.micSink} +
        rawVoiceFormat());
    ASSERT_TRUE(voice_->waitForStarted(5000)) << "pacat did not start";
    voice_->write(sineTone(kToneHz, kToneSeconds, 12000));
    voice_->closeWriteChannel();
    QTest::qWait(1200);
    shoot(talkingShot);
    const bool toneEnded = waitFor([&] { return voice_->state() == QProcess::NotRunning; }, 10s);
    QTest::qWait(300);
    release();
    ASSERT_TRUE(toneEnded) << "the tone did not finish playing";

    ASSERT_TRUE(waitFor([&] { return serviceReceivedAudioEnd(); }, 10s))
        << "the service received no end of the turn";
    // The service answers with the pupil's own audio as the teacher's voice.
    waitFor([&] { return summarise(heard_).loudSeconds >= kToneSeconds / 4; }, 10s);
    shoot(answeringShot);
    if (listening == Listening::toTheStart) {
      stop(speaker_.get());
      heard_ += speaker_->readAllStandardOutput();
      turn->messages = receivedMessages();
      turn->heard = heard_;
      return;
    }
    waitFor([&] { return summarise(heard_).loudSeconds >= kToneSeconds * 0.75; }, 15s);
    // The turn is over when the pill beside the button (the voice, the teacher's status) goes.
    const QRect pill(voiceButton_->right() + 4, voiceButton_->top(), 240, voiceButton_->height());
    const bool idle = waitFor(
        [&] { return !boxUnlike(window(), pill, *board_, kColourTolerance, 50).has_value(); }, 15s);
    stop(speaker_.get());
    heard_ += speaker_->readAllStandardOutput();
    turn->messages = receivedMessages();
    turn->heard = heard_;
    ASSERT_TRUE(idle) << "the teacher's answer did not end";
  }

  // The service received the start, the tone as audio and the end, in that order; the
  // speakers played the tone back as the teacher's answer, at least `heardSeconds` of it.
  static void expectTheToneBothWays(const Turn& turn, double heardSeconds = kToneSeconds * 0.75) {
    const std::vector<lessonwire::Message>& messages = turn.messages;
    ASSERT_GE(messages.size(), 3u);
    ASSERT_TRUE(messages.front().has_event());
    EXPECT_EQ(messages.front().event().kind(), lessonwire::EVENT_KIND_AUDIO_START);
    ASSERT_TRUE(messages.back().has_event());
    EXPECT_EQ(messages.back().event().kind(), lessonwire::EVENT_KIND_AUDIO_END);
    QByteArray pupilVoice;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
      ASSERT_TRUE(messages[i].has_binary()) << "frame " << i;
      EXPECT_EQ(messages[i].binary().kind(), lessonwire::BINARY_KIND_AUDIO);
      pupilVoice += QByteArray::fromStdString(messages[i].binary().data());
    }
    const SoundSummary sent = summarise(pupilVoice);
    EXPECT_GE(sent.loudSeconds, kToneSeconds * 0.75) << "of " << sent.seconds << " s sent";
    EXPECT_NEAR(sent.frequency, kToneHz, kToneHz * 0.05);

    const SoundSummary heard = summarise(turn.heard);
    EXPECT_GE(heard.loudSeconds, heardSeconds)
        << "the teacher's answer was not heard (of " << heard.seconds << " s recorded)";
    EXPECT_NEAR(heard.frequency, kToneHz, kToneHz * 0.05);
  }

  bool serviceReceivedAudioEnd() const {
    for (const lessonwire::Message& message : receivedMessages()) {
      if (message.has_event() && message.event().kind() == lessonwire::EVENT_KIND_AUDIO_END) {
        return true;
      }
    }
    return false;
  }

  Settings settings_;
  QTemporaryDir home_;
  lesson::LessonService service_;
  std::unique_ptr<lesson::LessonChatSocket> chat_;
  QString serviceBase_;
  std::unique_ptr<XDisplay> display_;
  std::unique_ptr<QProcess> app_;
  XDisplay::Window window_;
  std::unique_ptr<QProcess> voice_;
  std::unique_ptr<QProcess> speaker_;
  QByteArray heard_;                  // what the speakers played while the test listened
  std::optional<QColor> board_;       // the colour of the lesson's board
  std::optional<QRect> voiceButton_;  // where the push-to-talk button is
};

TEST_F(LessonEndToEnd, APupilSignsInTalksAboutTheBoardAndHearsTheTeacher) {
  QElapsedTimer clock;
  clock.start();
  startApp();
  ASSERT_TRUE(app_->waitForStarted(10000)) << app_->errorString().toStdString();

  // --- The first frame: the classroom with its sign-in button at the top left. -------------
  std::optional<XDisplay::Window> found;
  waitFor(
      [&] {
        found = display_->findWindow("solvane");
        return found.has_value() || !appRunning();
      },
      60s);
  ASSERT_TRUE(found) << "the program showed no window; see solvane.log";
  window_ = *found;
  const auto signIn = waitForBox(
      [](const QImage& image) {
        return patchOfColour(image, QRect(0, 0, 400, 120), kActionBlue, kColourTolerance, 200);
      },
      30s);
  shoot(QStringLiteral("01-first-frame"));
  ASSERT_TRUE(signIn) << "no sign-in button at the top left of the classroom";

  // --- The login page: password mode, the seeded pupil, the consent box. -----------------
  click(signIn->center());
  const auto loginButton = waitForBox(
      [](const QImage& image) {
        return patchOfColour(image, image.rect(), kDisabledLoginFill, kColourTolerance, 2000);
      },
      10s);
  shoot(QStringLiteral("02-login"));
  ASSERT_TRUE(loginButton) << "the login page did not open";
  const QRect button = *loginButton;
  const int phoneY = button.top() - kFieldPitch - kFieldPitch + kFieldHalf;
  // The mode switch is the blue text above the phone field, at its right.
  const QRect aboveFields(button.left(), phoneY - kFieldHalf - 60, button.width(), 56);
  const auto codeMode = boxOfColour(window(), aboveFields, kActionBlue, kColourTolerance * 4, 10);
  ASSERT_TRUE(codeMode) << "no switch to password sign-in above the phone field (searched "
                        << text(aboveFields) << " of the window, the login button at "
                        << text(button) << ")";
  click(codeMode->center());
  // The switch now offers the way back to the code, a longer text.
  ASSERT_TRUE(waitForBox(
      [&](const QImage& image) -> std::optional<QRect> {
        const auto shown = boxOfColour(image, aboveFields, kActionBlue, kColourTolerance * 4, 10);
        if (shown && shown->width() > codeMode->width()) return shown;
        return std::nullopt;
      },
      5s))
      << "the login form did not switch to the password";

  click(QPoint(button.center().x(), phoneY));
  ASSERT_TRUE(display_->type(QString::fromLatin1(AccountDirectory::kSeededPhone)));
  ASSERT_TRUE(display_->tapKey(kKeyTab));
  ASSERT_TRUE(display_->type(QString::fromLatin1(AccountDirectory::kSeededPassword)));
  // A complete form turns the login button from pale to the action blue.
  ASSERT_TRUE(waitForBox(
      [&](const QImage& image) {
        return patchOfColour(image, button, kActionBlue, kColourTolerance, 2000);
      },
      5s))
      << "the login button did not become pressable after the phone and the password";

  // The consent row is the first thing below the login button; its box is at its left end.
  const QRect belowButton(button.left() - 40, button.bottom() + 4, button.width() + 80, 60);
  const auto consentRow = boxUnlike(window(), belowButton, kPageWhite, kColourTolerance * 3, 30);
  ASSERT_TRUE(consentRow) << "no consent row below the login button";
  const QRect consentBox(consentRow->left(), consentRow->top(), consentRow->height(),
                         consentRow->height());
  const QImage unticked = window().copy(consentBox);
  click(consentBox.center());
  ASSERT_TRUE(waitFor([&] { return window().copy(consentBox) != unticked; }, 3s))
      << "the consent box did not change when clicked";
  shoot(QStringLiteral("03-login-filled"));

  click(button.center());
  // --- The classroom: signed in, the lesson running, the push-to-talk button shown. -------
  const QRect pushToTalkArea(0, window_.area.height() - 220, 260, 175);
  std::optional<QColor>& board = board_;
  std::optional<QRect>& voiceButton = voiceButton_;
  voiceButton = waitForBox(
      [&](const QImage& image) -> std::optional<QRect> {
        // Gone is the login page; the board's colour fills the corner but for the button.
        if (boxOfColour(image, image.rect(), kPageWhite, 0, image.width() * 20)) return {};
        board = image.pixelColor(image.width() / 2, image.height() / 2);
        return boxUnlike(image, pushToTalkArea, *board, kColourTolerance, 1500);
      },
      30s);
  shoot(QStringLiteral("04-classroom"));
  ASSERT_TRUE(voiceButton) << "no push-to-talk button after signing in; see solvane.log";
  bool signedInWithPassword = false;
  for (const lesson::ServiceRequest& request : service_.requests()) {
    if (request.path == QLatin1String("/api/auth/login/") &&
        request.body.contains("\"password\"")) {
      signedInWithPassword = true;
    }
  }
  EXPECT_TRUE(signedInWithPassword) << "the service saw no password sign-in";
  ASSERT_TRUE(waitFor([&] { return chat_->endpoint().openSocketCount() == 1; }, 10s))
      << "the lesson socket is not open";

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
      [&](const QImage& image) {
        return patchUnlike(image, QRect(0, 0, 400, 56), *board, 40, 500);
      },
      5s);
  ASSERT_TRUE(userChip) << "no pupil's chip at the top left of the classroom";
  click(userChip->center());
  const auto panel = waitForBox(
      [](const QImage& image) {
        return patchOfColour(image, image.rect(), kSettingsGrey, 2, 20000);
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
