#include "toolkit/core/url_opener.h"

#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using namespace std::chrono_literals;

// Stand-ins for the desktop's opener: each writes the address it was given into "asked" and
// then does what a real one does in that situation.
struct OpenerRow {
  const char* name;
  const char* script;  // none: a program that does not exist
  QUrl address;
  bool opened;
  bool runs;  // the program is started at all
};

class DesktopUrlOpenerTest : public ::testing::TestWithParam<OpenerRow> {
 protected:
  QString program(const char* script) {
    if (!script) return dir.filePath(QStringLiteral("no-such-opener"));
    const QString path = dir.filePath(QStringLiteral("opener"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/asked\"\n") +
               script + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }
  QByteArray asked() const {
    QFile file(dir.filePath(QStringLiteral("asked")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir;
};

TEST_P(DesktopUrlOpenerTest, AnswersWhetherTheAddressWasOpened) {
  const OpenerRow& row = GetParam();
  const UrlOpener open = desktopUrlOpener({program(row.script), 2s});
  // The opener is waited for without holding up the event loop.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &tick, [&ticks] { ++ticks; });
  tick.start(10ms);
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(solvane::testing::await(open(row.address), 10s), row.opened);
  if (elapsed.elapsed() > 200) {
    EXPECT_GT(ticks, 5) << "the event loop ran meanwhile";
  }
  if (row.runs) {
    EXPECT_EQ(asked(), row.address.toString(QUrl::FullyEncoded).toUtf8());
  } else {
    EXPECT_TRUE(asked().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Openers, DesktopUrlOpenerTest,
    ::testing::Values(
        OpenerRow{"AHandlerTookIt", "exit 0", QUrl("https://solvane.invalid/terms?a=1&b=课"), true,
                  true},
        OpenerRow{"AHandlerTookItAfterAWhile", "sleep 0.4; exit 0",
                  QUrl("https://solvane.invalid/privacy"), true, true},
        // xdg-open's answer when nothing handles the scheme (no browser at all).
        OpenerRow{"NoHandlerForTheScheme", "echo 'no method available' >&2; exit 3",
                  QUrl("https://solvane.invalid/terms"), false, true},
        OpenerRow{"TheHandlerFailed", "exit 4", QUrl("mailto:help@solvane.invalid"), false, true},
        OpenerRow{"TheOpenerCrashed", "kill -SEGV $$", QUrl("https://solvane.invalid/"), false,
                  true},
        OpenerRow{"NoOpenerAtAll", nullptr, QUrl("https://solvane.invalid/"), false, false},
        OpenerRow{"ARelativeAddress", "exit 0", QUrl("terms.html"), false, false},
        OpenerRow{"AnEmptyAddress", "exit 0", QUrl(), false, false}),
    [](const ::testing::TestParamInfo<OpenerRow>& row) { return std::string(row.param.name); });

TEST(DesktopUrlOpener, AnOpenerStillRunningAfterItsSettlingTimeHasTheAddress) {
  // Some openers run the browser until it closes: after the settling time that counts as opened,
  // and the opener runs on.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("opener"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nsleep 1.5\n"
      "touch \"$(dirname \"$0\")/ended\"\n");
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const UrlOpener open = desktopUrlOpener({path, 300ms});
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_TRUE(solvane::testing::await(open(QUrl("https://solvane.invalid/")), 10s));
  EXPECT_LT(elapsed.elapsed(), 1400) << "answered before the opener ended";
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ended"))));
  EXPECT_TRUE(solvane::testing::waitUntil(
      [&] { return QFileInfo::exists(dir.filePath(QStringLiteral("ended"))); }, 10s))
      << "the opener was left to run";
  // Once it is reaped it deletes itself (waiting deletes what was left for deletion).
  QFile pid(dir.filePath(QStringLiteral("pid")));
  ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
  const QString process = QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll().trimmed());
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return !QFileInfo::exists(process); }, 10s));
  solvane::testing::drainEvents();
}

}  // namespace
}  // namespace solvane::app
