/*
 * Checks that writeAndCommit() either replaces a file as a whole or leaves the old one untouched.
 * It works on a QSaveFile, which gathers the new content in a temporary file and puts it in place
 * of the target only on commit, so reading the target path shows which version won. The failure
 * cases run under a file size limit that stands in for a full disk.
 */
#include "toolkit/core/save_file.h"

#include "tests/support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane {
namespace {

QByteArray contentOf(const QString& path) {
  QFile file(path);
  // A failed open gives a marker instead of an empty array, so a missing file cannot pass for an
  // empty one.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(WriteAndCommit, ReplacesTheFileWithTheWholeNewContent) {
  QTemporaryDir dir;
  const QString path = dir.filePath("state.json");
  for (const QByteArray& content : {QByteArray("first"), QByteArray(100000, 'x')}) {
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(writeAndCommit(file, content), std::nullopt);
    EXPECT_EQ(contentOf(path), content);
  }
}

struct FullDiskCase {
  const char* name;
  qsizetype size;  // through the file's buffer, or past it straight to the disk
};

class WriteAndCommitOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(WriteAndCommitOnAFullDisk, KeepsTheOldFileWholeAndSaysWhy) {
  QTemporaryDir dir;
  const QString path = dir.filePath("state.json");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
  }
  QSaveFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  std::optional<QString> failure;
  {
    // Kept to its own scope, so that the limit object is gone before the checks below run.
    testing::FileSizeLimit disk(4);
    ASSERT_TRUE(disk.applied());
    failure = writeAndCommit(file, QByteArray(GetParam().size, 'n'));
  }
  ASSERT_TRUE(failure.has_value()) << "a file cut short was committed";
  EXPECT_EQ(*failure, "File too large");
  EXPECT_EQ(contentOf(path), "old content");
  // Only the target is listed, so the temporary file of the failed save has gone as well.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"state.json"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteAndCommitOnAFullDisk,
                         ::testing::Values(FullDiskCase{"Buffered", 100},
                                           FullDiskCase{"Unbuffered", 100000}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace solvane
