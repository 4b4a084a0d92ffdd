#include "app/account/key_value_file.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace solvane::app {
namespace {

// Runs `program` with `arguments`, its standard output in `output` and its file-size limit at
// `limitBytes`; the signal for a write past the limit is back at its default in the child, as
// in a process started from a shell. Answers whether it ended by itself, and its exit code.
std::pair<bool, int> runLimited(const QString& program, const QStringList& arguments,
                                const QString& output, rlim_t limitBytes) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardOutputFile(output);
  process.setChildProcessModifier([limitBytes] {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limitBytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  process.start();
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    return {false, -1};
  }
  return {process.exitStatus() == QProcess::NormalExit, process.exitCode()};
}

// Under a file-size limit (ulimit -f) the app's first write past it fails with "File too
// large", which its writers handle, instead of ending the app: the app ignores the signal from
// its start. Its answer to --version, written to a file over the limit, shows it.
TEST(FileSizeLimit, AWritePastTheLimitFailsInsteadOfEndingTheApp) {
  const QString program = QStringLiteral(SOLVANE_APP_PATH);
  if (!QFileInfo::exists(program)) GTEST_SKIP() << "the app is not built: " << SOLVANE_APP_PATH;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  const QString whole = dir.filePath(QStringLiteral("whole.txt"));
  const auto [wholeEnded, wholeCode] = runLimited(program, {"--version"}, whole, RLIM_INFINITY);
  ASSERT_TRUE(wholeEnded);
  ASSERT_EQ(wholeCode, 0);
  ASSERT_GT(QFileInfo(whole).size(), 4) << "the answer is longer than the limit below";

  const QString cut = dir.filePath(QStringLiteral("cut.txt"));
  const auto [cutEnded, cutCode] = runLimited(program, {"--version"}, cut, 4);
  EXPECT_TRUE(cutEnded) << "ended by a signal";
  EXPECT_EQ(cutCode, 0);
  EXPECT_LE(QFileInfo(cut).size(), 4);

  // The fixture itself: the same limit ends a program that does not ignore the signal.
  const auto [shellEnded, shellCode] =
      runLimited(QStringLiteral("/bin/sh"), {"-c", "echo 0123456789"},
                 dir.filePath(QStringLiteral("shell.txt")), 4);
  EXPECT_FALSE(shellEnded && shellCode == 0);
}

}  // namespace
}  // namespace solvane::app
