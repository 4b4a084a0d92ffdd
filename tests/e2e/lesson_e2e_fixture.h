// The fixture of the end-to-end tests: the real `solvane` program on a virtual X screen, driven
// through the X server as a pupil's hands, against the local lesson service in the test's own
// process; the sound server carries a tone into the program's microphone and records what it
// plays.
//
// tests/e2e/run_in_private_desktop provides the screen, the sound server and the keyring;
// SOLVANE_E2E_APP names the program and SOLVANE_E2E_OUTPUT the folder for the screenshots, the
// board picture the service received and the program's log; SOLVANE_E2E_SHOTS, if set, gets a
// copy of the pictures.

#pragma once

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
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::e2e {

using namespace std::chrono_literals;
using lesson::AccountDirectory;

// What the test knows of the program's looks: its colours, and the login form's layout below
// the login button (fields of 40 px, 12 px apart).
inline const QColor kActionBlue{0, 122, 255};
inline const QColor kDisabledLoginFill{160, 200, 255};
inline const QColor kPageWhite{255, 255, 255};
inline const QColor kSettingsGrey{242, 242, 247};
inline const QColor kSwitchOffTrack{233, 233, 234};
inline constexpr int kColourTolerance = 12;
inline constexpr int kFieldPitch = 52;  // one field and the gap below it
inline constexpr int kFieldHalf = 20;

inline constexpr std::uint32_t kKeyTab = 0xff09;
inline constexpr double kToneHz = 440;
inline constexpr double kToneSeconds = 2;

struct Settings {
  QString app;
  QString output;
  QByteArray display;
  QString micSink;
  QString speakerMonitor;
};

inline Settings readSettings() {
  return {qEnvironmentVariable("SOLVANE_E2E_APP"), qEnvironmentVariable("SOLVANE_E2E_OUTPUT"),
          qgetenv("DISPLAY"), qEnvironmentVariable("SOLVANE_E2E_MIC_SINK"),
          qEnvironmentVariable("SOLVANE_E2E_SPEAKER_MONITOR")};
}

inline std::string text(const QRect& rect) {
  return QStringLiteral("%1x%2+%3+%4")
      .arg(rect.width())
      .arg(rect.height())
      .arg(rect.x())
      .arg(rect.y())
      .toStdString();
}

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return QTest::qWaitFor(done, static_cast<int>(bound.count()));
}

// A sound tool of the private sound server (pacat, parec) run beside the test.
inline std::unique_ptr<QProcess> startSoundTool(const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->start(QStringLiteral("pacat"), arguments);
  return process;
}

inline QStringList rawVoiceFormat() {
  return {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
          QStringLiteral("--rate=%1").arg(kSampleRate), QStringLiteral("--channels=1")};
}

inline void stop(QProcess* process) {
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
    // The pupil's steps here are the lesson's; the update prompt would stand in their way.
    service_.state().offersNewerRelease = false;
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

  // A run by hand can ask for the screenshots in a folder of its own as well: each scenario's
  // go into a folder named after its test there.
  void copyScreenshots() const {
    const QString base = qEnvironmentVariable("SOLVANE_E2E_SHOTS");
    if (base.isEmpty()) return;
    const QString shots = QDir(base).filePath(
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    if (!QDir().mkpath(shots)) return;
    const QDir output(settings_.output);
    for (const QString& name : output.entryList({QStringLiteral("*.png")}, QDir::Files)) {
      QFile::remove(QDir(shots).filePath(name));
      QFile::copy(output.filePath(name), QDir(shots).filePath(name));
    }
  }

  // Starts the program and signs the seeded pupil in through the login page opened from the
  // classroom's sign-in button, up to the classroom with the push-to-talk button and the lesson
  // socket open; sets window_, board_ and voiceButton_. `atTheLoginClick` runs just before the
  // login button is clicked (the pre-check follows it).
  void signInThroughTheLoginPage(const std::function<void()>& atTheLoginClick = {}) {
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

    if (atTheLoginClick) atTheLoginClick();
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
  }

  // --- The lesson's edges --------------------------------------------------------------

  // Schedules the seeded pupil's lesson as under way, ending `left` from now.
  void lessonEndsIn(std::chrono::seconds left) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    service_.scheduleLesson(now.addSecs(-60), 60s + left);
  }

  // How long the scheduled lesson has left, by the service's clock (negative once it ended).
  std::chrono::milliseconds lessonLeft() const {
    return std::chrono::milliseconds(
        QDateTime::currentDateTimeUtc().msecsTo(service_.state().lessonEndAt));
  }

  // Waits until the lesson has `left` to go; fails when less than `least` was left already.
  void waitUntilTheLessonHas(std::chrono::milliseconds left, std::chrono::milliseconds least) {
    ASSERT_GE(lessonLeft(), least)
        << "signing in took too long: the lesson has only " << lessonLeft().count()
        << " ms left, not the " << least.count() << " ms the scenario needs";
    waitFor([&] { return lessonLeft() <= left || !appRunning(); },
            std::max(lessonLeft() - left, std::chrono::milliseconds(0)) + 1s);
    ASSERT_TRUE(appRunning()) << "the program ended; see solvane.log";
  }

  // The program's log so far, one entry a line: the logger wraps its lines at 80 columns, and
  // the indented continuations are joined back (without the break's blank).
  QList<QByteArray> programLog() const {
    QFile file(QDir(settings_.output).filePath(QStringLiteral("solvane.log")));
    QList<QByteArray> entries;
    if (!file.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.startsWith(' ') && !entries.isEmpty()) {
        entries.back() += line.trimmed();
      } else {
        entries.append(line);
      }
    }
    return entries;
  }
  // How many entries of the program's log hold `needle`.
  int countInLog(const QByteArray& needle) const {
    int count = 0;
    for (const QByteArray& entry : programLog()) count += entry.contains(needle) ? 1 : 0;
    return count;
  }
  // An alert shown over the page, and one taken down (alerts are routes without a name).
  static constexpr const char* kDialogPushed = "didPush: classroom -> null";
  static constexpr const char* kDialogPopped = "didPop: classroom <- null";

  // The capture streams the program has open on the sound server, found through its client
  // (by process id); none when the sound server could not be asked.
  std::optional<int> programCaptureStreams() const {
    auto ask = [](const char* what) -> std::optional<QList<QByteArray>> {
      QProcess pactl;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
      pactl.setProcessEnvironment(environment);
      pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QString::fromLatin1(what)});
      if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit ||
          pactl.exitCode() != 0) {
        return std::nullopt;
      }
      return pactl.readAllStandardOutput().split('\n');
    };
    const auto clients = ask("clients");
    const auto outputs = ask("source-outputs");
    if (!clients || !outputs || !app_) return std::nullopt;
    const QByteArray pid =
        "application.process.id = \"" + QByteArray::number(app_->processId()) + "\"";
    // "Client #5" opens a client's block; its properties name its process.
    QList<QByteArray> programClients;
    QByteArray client;
    for (const QByteArray& line : *clients) {
      if (line.startsWith("Client #")) client = line.mid(8).trimmed();
      if (line.contains(pid) && !client.isEmpty()) programClients.append(client);
    }
    // "Source Output #3" opens a stream's block, which names its client ("Client: 5").
    int streams = 0;
    for (const QByteArray& line : *outputs) {
      const QByteArray field = line.trimmed();
      if (field.startsWith("Client: ") && programClients.contains(field.mid(8).trimmed())) {
        ++streams;
      }
    }
    return streams;
  }

  // The alert card in the middle of the window: the white body above its buttons.
  static constexpr int kDialogWidth = 270;
  static std::optional<QRect> dialogCard(const QImage& image) {
    const QRect middle(image.width() / 2 - 200, image.height() / 5, 400, image.height() * 3 / 5);
    const auto card = patchOfColour(image, middle, kPageWhite, 2, kDialogWidth * 30);
    if (!card || std::abs(card->width() - kDialogWidth) > 8) return std::nullopt;
    return card;
  }

  // Waits for an alert to show and settle; screenshots it as `shot`.
  std::optional<QRect> waitForDialog(const QString& shot, std::chrono::milliseconds bound) {
    const auto card = waitForBox([](const QImage& image) { return dialogCard(image); }, bound);
    shoot(shot);
    return card;
  }

  // Clicks the alert's confirming button (its blue text below the body) and waits until the
  // alert has gone (another may follow at once in its place).
  void confirmDialog(const QRect& card) {
    const QRect buttons(card.left(), card.bottom() + 1, card.width(), 56);
    const auto label = boxOfColour(window(), buttons, kActionBlue, kColourTolerance * 4, 10);
    ASSERT_TRUE(label) << "no button below the dialog at " << text(card);
    const int popped = countInLog(kDialogPopped);
    click(label->center());
    ASSERT_TRUE(waitFor([&] { return countInLog(kDialogPopped) > popped; }, 5s))
        << "the dialog did not close";
  }

  void pressTheVoiceButton() {
    display_->moveTo(onScreen(voiceButton_->center()));
    QTest::qWait(50);
    display_->pressButton();
  }

  // Plays the tone into the microphone and waits until it has played out.
  void playTheTone(double seconds) {
    voice_ = startSoundTool(
        QStringList{QStringLiteral("--playback"), QStringLiteral("--device=") + settings_.micSink} +
        rawVoiceFormat());
    ASSERT_TRUE(voice_->waitForStarted(5000)) << "pacat did not start";
    voice_->write(sineTone(kToneHz, seconds, 12000));
    voice_->closeWriteChannel();
    ASSERT_TRUE(waitFor([&] { return voice_->state() == QProcess::NotRunning; },
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 10000)))
        << "the tone did not finish playing";
  }

  // Records what the speakers play for `seconds`, at a short latency.
  QByteArray listen(double seconds) {
    auto recorder =
        startSoundTool(QStringList{QStringLiteral("--record"), QStringLiteral("--latency-msec=20"),
                                   QStringLiteral("--device=") + settings_.speakerMonitor} +
                       rawVoiceFormat());
    if (!recorder->waitForStarted(5000)) return {};
    QByteArray heard;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
      recorder->waitForReadyRead(50);
      heard += recorder->readAllStandardOutput();
    }
    stop(recorder.get());
    return heard + recorder->readAllStandardOutput();
  }

  // Where the push-to-talk button shows once the classroom is connected.
  std::optional<QRect> waitForTheVoiceButton(std::chrono::milliseconds bound) {
    const QRect pushToTalkArea(0, window_.area.height() - 220, 260, 175);
    return waitForBox(
        [&](const QImage& image) -> std::optional<QRect> {
          if (dialogCard(image)) return std::nullopt;
          return boxUnlike(image, pushToTalkArea, *board_, kColourTolerance, 1500);
        },
        bound);
  }

  // Closes the window as the pupil does and expects the program to end cleanly.
  void closeTheWindowAndExpectACleanEnd() {
    display_->requestClose(window_.id);
    ASSERT_TRUE(waitFor([&] { return !appRunning(); }, 20s)) << "the program did not end";
    EXPECT_EQ(app_->exitStatus(), QProcess::NormalExit) << "see solvane.log";
    EXPECT_EQ(app_->exitCode(), 0) << "see solvane.log";
    EXPECT_TRUE(display_->healthy()) << "the X server refused a request of the test";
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

}  // namespace solvane::e2e
