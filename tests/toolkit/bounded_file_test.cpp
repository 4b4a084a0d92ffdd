/*
 * Checks that readRegularFile returns the full content of a regular file within the limit, and
 * gives a specific FileReadFailure otherwise. The fixture owns a fresh temporary directory; tests
 * fill it through write() and at(), then read with a limit of 10 bytes. Successful reads are
 * compared by content, refused ones through failureOf(), which reduces a result to its failure
 * code.
 */
#include "toolkit/core/bounded_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace solvane {
namespace {

class BoundedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString at(const char* name) const { return dir.path() + QLatin1Char('/') + name; }
  void write(const char* name, const QByteArray& bytes) const {
    QFile file(at(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  // Gives nullopt for a successful read and also for an error of another type, so comparing it
  // with an expected failure rejects both.
  static std::optional<FileReadFailure> failureOf(const Result<QByteArray>& read) {
    if (read.isOk()) return std::nullopt;
    const auto error = read.errorAs<FileReadError>();
    return error ? std::optional(error->failure()) : std::nullopt;
  }

  QTemporaryDir dir;
};

TEST_F(BoundedFileTest, ARegularFileUpToTheLimitIsReadWhole) {
  // Ten bytes against a limit of 10: the limit itself is still allowed.
  write("exact", "0123456789");
  write("empty", "");
  ASSERT_TRUE(QFile::link(at("exact"), at("link")));
  for (const char* name : {"exact", "empty", "link"}) {
    SCOPED_TRACE(name);
    const auto read = readRegularFile(at(name), 10);
    ASSERT_TRUE(read.isOk()) << read.error()->toString();
    EXPECT_EQ(read.value(), QByteArray(name == std::string("empty") ? "" : "0123456789"));
  }
}

TEST_F(BoundedFileTest, AnythingElseIsRefusedWithoutBlocking) {
  write("large", "0123456789A");
  // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo(at("fifo").toLocal8Bit().constData(), 0600), 0);
  // The link is followed and its target, a device with no end, decides the outcome.
  ASSERT_TRUE(QFile::link("/dev/zero", at("zeros")));
  ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
  struct Row {
    QString path;
    FileReadFailure failure;
  };
  const Row rows[] = {
      {at("large"), FileReadFailure::tooLarge},
      // Announces no size, so only the bounded read can find it too large.
      {QStringLiteral("/proc/self/status"), FileReadFailure::tooLarge},
      {at("fifo"), FileReadFailure::notRegular},
      {at("zeros"), FileReadFailure::notRegular},
      {dir.path(), FileReadFailure::unreadable},
      {at("missing"), FileReadFailure::missing},
      {at("dangling"), FileReadFailure::missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    const auto read = readRegularFile(row.path, 10);
    EXPECT_EQ(failureOf(read), row.failure);
    if (read.isError()) {
      EXPECT_NE(read.error()->toString().find("FileSystemException"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace solvane
