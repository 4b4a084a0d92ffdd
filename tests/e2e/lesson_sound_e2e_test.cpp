// The real `solvane` program on a desktop whose sound server it cannot reach: the lesson itself
// goes on, and a press of the push-to-talk button tells the pupil that the recording could not
// start, at once and once per press, instead of holding a silent turn.

#include "tests/e2e/lesson_e2e_fixture.h"

namespace solvane::e2e {
namespace {

// Points the programs started meanwhile at a sound server that is not there, and the test's
// own sound tools back at the desktop's.
class ProgramSoundServer {
 public:
  explicit ProgramSoundServer(const QByteArray& address) : saved_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", address);
  }
  ~ProgramSoundServer() { qputenv("PULSE_SERVER", saved_); }
  ProgramSoundServer(const ProgramSoundServer&) = delete;
  ProgramSoundServer& operator=(const ProgramSoundServer&) = delete;

 private:
  QByteArray saved_;
};

TEST_F(LessonEndToEnd, WithoutASoundServerEachPressSaysTheRecordingCouldNotStart) {
  QTemporaryDir nowhere;
  ASSERT_TRUE(nowhere.isValid());
  {
    const ProgramSoundServer none("unix:" + nowhere.filePath(QStringLiteral("native")).toUtf8());
    ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginPage());
  }
  const int dialogsBefore = countInLog(kDialogPushed);

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    pressTheVoiceButton();
    const auto failed =
        waitForDialog(QStringLiteral("05-press-%1-no-sound-server").arg(press), 10s);
    ASSERT_TRUE(failed) << "no dialog while the button is held";
    EXPECT_EQ(countInLog("Failed to start audio recorder"), press);
    EXPECT_EQ(countInLog("PermissionStatus.granted"), press) << "not a permission matter";
    // Still held, then let go: nothing more is said about this press.
    QTest::qWait(1500);
    display_->releaseButton();
    QTest::qWait(1000);
    EXPECT_EQ(countInLog(kDialogPushed) - dialogsBefore, press) << "one dialog per press";
    ASSERT_NO_FATAL_FAILURE(confirmDialog(*failed));
  }
  shoot(QStringLiteral("06-after-the-presses"));
  EXPECT_EQ(chat_->endpoint().openSocketCount(), 1) << "the lesson went on";
  EXPECT_TRUE(receivedMessages().empty()) << "no turn reached the teacher";
  ASSERT_NO_FATAL_FAILURE(closeTheWindowAndExpectACleanEnd());
}

}  // namespace
}  // namespace solvane::e2e
