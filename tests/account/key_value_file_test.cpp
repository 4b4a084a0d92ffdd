/*
 * Exercises a small store that keeps texts and lists of texts in one JSON file: what it reads
 * back, what it does with a file it cannot use, and what stays on disk when a write fails or the
 * process dies. The fixture gives each test an empty temporary directory, and many tests prepare
 * the file by hand before they open a store on it. A second store on the same path is the usual
 * way to see what reached the disk and not just the first store's memory. The kill test starts
 * this same test program again as a child and ends it while it is writing.
 */
#include "app/account/key_value_file.h"

#include "tests/support/file_size_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/unusable_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace solvane::app {
namespace {

// The `config` folder does not exist at first. A test that puts its own file there has to create
// the folder; the others leave that to the store's first write.
class KeyValueFileTest : public ::testing::Test {
 protected:
  QString path() const { return dir.path() + "/config/preferences.json"; }
  // A file that cannot be opened gives empty bytes, just like an empty file, so compare against
  // content known to be there.
  QByteArray fileBytes() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

TEST_F(KeyValueFileTest, TextsAndListsReadBackAsWrittenAcrossInstances) {
  {
    KeyValueFile store(path());
    ASSERT_TRUE(store.write("text", KeyValueFile::Value(QStringLiteral("值"))));
    ASSERT_TRUE(store.write("empty", KeyValueFile::Value(QStringList{})));
    // A list with one empty text must stay apart from the empty list above. The comparison below
    // uses a null `QString`, which Qt treats as equal to an empty one.
    ASSERT_TRUE(store.write("one", KeyValueFile::Value(QStringList{QStringLiteral("")})));
    ASSERT_TRUE(store.write("gone", KeyValueFile::Value(QStringLiteral("x"))));
    ASSERT_TRUE(store.write("gone", std::nullopt));
  }
  KeyValueFile reopened(path());
  EXPECT_EQ(reopened.read("text").value(), KeyValueFile::Value(QStringLiteral("值")));
  EXPECT_EQ(reopened.read("empty").value(), KeyValueFile::Value(QStringList{}));
  EXPECT_EQ(reopened.read("one").value(), KeyValueFile::Value(QStringList{QString()}));
  EXPECT_EQ(reopened.read("gone").value(), std::nullopt);
  EXPECT_EQ(reopened.read("never").value(), std::nullopt);
}

TEST_F(KeyValueFileTest, FileIsPrivateToTheUser) {
  KeyValueFile store(path());
  ASSERT_TRUE(store.write("k", KeyValueFile::Value(QStringLiteral("v"))));
  namespace fs = std::filesystem;
  // Mode 0600 for the file and 0700 for the folder, which the store has created here itself.
  EXPECT_EQ(fs::status(path().toStdString()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status((dir.path() + "/config").toStdString()).permissions(), fs::perms::owner_all);
}

TEST_F(KeyValueFileTest, FailedWriteKeepsTheOldFileAndTheOldValue) {
  KeyValueFile store(path());
  ASSERT_TRUE(store.write("k", KeyValueFile::Value(QStringLiteral("old"))));
  const QByteArray before = fileBytes();
  const QString folder = dir.path() + "/config";

  // Declared outside the block so that the limit is lifted before the result is checked and the
  // file is read again.
  VoidResult result = VoidResult::ok();
  {
    // Four bytes are fewer than even {"k":"new"} needs, which has 11, so the write breaks off
    // partway.
    solvane::testing::FileSizeLimit disk(4);  // the new file cannot be written out
    ASSERT_TRUE(disk.applied());
    result = store.write("k", KeyValueFile::Value(QStringLiteral("new")));
  }

  ASSERT_TRUE(result.isError());
  EXPECT_NE(result.error()->toString().find("cannot write"), std::string::npos)
      << result.error()->toString();
  EXPECT_EQ(fileBytes(), before);
  // The store that failed must still answer "old": its memory may not run ahead of the disk.
  EXPECT_EQ(store.read("k").value(), KeyValueFile::Value(QStringLiteral("old")));
  // No half-written temporary file may stay beside the real one.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"preferences.json"});
  ASSERT_TRUE(store.write("k", KeyValueFile::Value(QStringLiteral("new"))))
      << "the store still writes once the disk takes data again";
  EXPECT_EQ(KeyValueFile(path()).read("k").value(), KeyValueFile::Value(QStringLiteral("new")));
}

TEST_F(KeyValueFileTest, AWriteThatCannotReachTheDiskChangesNothing) {
  // A plain file takes the folder's name, so neither the folder nor the file in it can be created.
  // This fails earlier than the size limit does, and the value must again not be remembered.
  QFile blocker(dir.path() + "/config");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  KeyValueFile store(path());
  EXPECT_TRUE(store.write("k", KeyValueFile::Value(QStringLiteral("v"))).isError());
  EXPECT_EQ(store.read("k").value(), std::nullopt);
}

TEST_F(KeyValueFileTest, TextAndListDoNotMix) {
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/config"));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"list":["a","b"],"text":"a"})");
  file.close();
  KeyValueFile store(path());
  EXPECT_TRUE(std::holds_alternative<QStringList>(*store.read("list").value()));
  EXPECT_TRUE(std::holds_alternative<QString>(*store.read("text").value()));
}

struct DamagedCase {
  const char* name;
  const char* content;
};

// Takes the directory from the fixture and the content from the parameter.
class DamagedFile : public KeyValueFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFile, IsMovedAsideAndTheStoreStartsEmpty) {
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/config"));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().content);
  file.close();

  KeyValueFile store(path());
  EXPECT_EQ(store.read("k").value(), std::nullopt);
  ASSERT_TRUE(store.write("k", KeyValueFile::Value(QStringLiteral("v"))));
  const QStringList aside =
      QDir(dir.path() + "/config").entryList({"preferences.json.corrupt-*"}, QDir::Files);
  // Exactly one: the load sets the damaged file aside, and the write after it must not do so again
  // with the good file.
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.path() + "/config/" + aside.first());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The content has to survive byte for byte, so that it can still be recovered by hand.
  EXPECT_EQ(kept.readAll(), QByteArray(GetParam().content));
}

// Text that breaks off, valid JSON that is not an object, and a syntax error in the middle. The
// last one has a readable "k" before the error, yet the read must give nothing: no part of a
// damaged file is used.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile,
                         ::testing::Values(DamagedCase{"CutOff", R"({"k":"v)"},
                                           DamagedCase{"NotAnObject", "[1,2]"},
                                           DamagedCase{"DuplicateComma", R"({"k":"v",,"j":"w"})"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(KeyValueFileTest, AnEntryOfAnotherTypeFailsOnlyItsOwnReadAndStaysAsItIs) {
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/config"));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"number":3,"flag":true,"mixed":["a",1],"object":{"a":[null]},"text":"t"})");
  file.close();

  KeyValueFile store(path());
  // "mixed" is refused for its one number; a list counts only if its entries are texts.
  for (const char* key : {"number", "flag", "mixed", "object"}) {
    SCOPED_TRACE(key);
    const auto read = store.read(key);
    ASSERT_TRUE(read.isError());
    EXPECT_NE(read.error()->toString().find("TypeError"), std::string::npos);
  }
  EXPECT_EQ(store.read("text").value(), KeyValueFile::Value(QStringLiteral("t")));
  ASSERT_TRUE(store.write("text", KeyValueFile::Value(QStringLiteral("u"))));
  ASSERT_TRUE(store.write("added", KeyValueFile::Value(QStringList{"x"})));
  // Writing over an entry of another type is allowed and replaces it; the entries not written to
  // have to come through these rewrites unchanged.
  ASSERT_TRUE(store.write("flag", KeyValueFile::Value(QStringLiteral("now a text"))));

  KeyValueFile reopened(path());
  EXPECT_TRUE(reopened.read("number").isError());
  EXPECT_EQ(reopened.read("flag").value(), KeyValueFile::Value(QStringLiteral("now a text")));
  EXPECT_EQ(reopened.read("added").value(), KeyValueFile::Value(QStringList{"x"}));
  // Compared as parsed objects, so the order of the keys and the spacing do not matter.
  EXPECT_EQ(QJsonDocument::fromJson(fileBytes()).object(),
            QJsonDocument::fromJson(R"({"number":3,"flag":"now a text","mixed":["a",1],
                                        "object":{"a":[null]},"text":"u","added":["x"]})")
                .object());
  EXPECT_TRUE(QDir(dir.path() + "/config").entryList({"*.corrupt-*"}, QDir::AllEntries).isEmpty());
}

TEST_F(KeyValueFileTest, AFileThatCannotBeTakenWholeIsSetAsideOnce) {
  const QString folder = dir.path() + "/config";

  for (const auto& unusable : solvane::testing::unusableFiles(KeyValueFile::kMaxFileSize)) {
    SCOPED_TRACE(unusable.name);
    // Start from an empty folder, or files set aside in the previous round would be counted below.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    unusable.make(path());

    KeyValueFile store(path());
    EXPECT_EQ(store.read("k").value(), std::nullopt);
    ASSERT_TRUE(store.write("k", KeyValueFile::Value(QStringLiteral("v"))));
    KeyValueFile reopened(path());
    EXPECT_EQ(reopened.read("k").value(), KeyValueFile::Value(QStringLiteral("v")));
    // Directories and special files are matched too, since what was set aside need not be a
    // regular file; without the `System` filter Qt leaves out such things as FIFOs. The count
    // stays at one after the reopening, so the rewritten file was accepted.
    EXPECT_EQ(QDir(folder)
                  .entryList({"preferences.json.corrupt-*"}, QDir::AllEntries | QDir::System)
                  .size(),
              1);
  }
}

TEST_F(KeyValueFileTest, ManyKeysAreReadInTimeLinearInTheFile) {
  // Searching the earlier keys for each new one would take many minutes here.
  constexpr int kKeys = 200000;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/config"));
  QByteArray content = "{";
  for (int i = 0; i < kKeys; ++i) {
    // Gives "k0":"0" and then ,"k1":"1" and so on, about 3.6 million bytes in the end. Raising the
    // number of keys could take the file past the store's size limit, and it would then be set
    // aside instead of read.
    content +=
        (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":\"" + QByteArray::number(i) + "\"";
  }
  content += "}";
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  file.close();

  KeyValueFile store(path());
  EXPECT_EQ(store.read("k0").value(), KeyValueFile::Value(QStringLiteral("0")));
  EXPECT_EQ(store.read("k199999").value(), KeyValueFile::Value(QStringLiteral("199999")));
  ASSERT_TRUE(store.write("k7", std::nullopt));
  KeyValueFile reopened(path());
  EXPECT_EQ(reopened.read("k7").value(), std::nullopt);
  EXPECT_EQ(reopened.read("k123456").value(), KeyValueFile::Value(QStringLiteral("123456")));
}

// Run in a child process by AtomicReplace below: rewrites the file until it is killed.
TEST(KeyValueFileChild, RewriteUntilKilled) {
  // Without the variable the test must be skipped, because the loop below has no end.
  const char* target = std::getenv("SOLVANE_KV_CHILD_PATH");
  if (!target) GTEST_SKIP() << "only run as the child of AtomicReplace";
  KeyValueFile store(QString::fromLocal8Bit(target));
  // A large value makes each write take longer, so the kill is more likely to land in the middle
  // of one.
  const QString big(200000, QLatin1Char('x'));
  for (int i = 0;; ++i) {
    const QString value = QString::number(i) + big;
    // On a failed write the child ends, its output stops, and the parent fails for want of lines.
    if (!store.write("k", KeyValueFile::Value(value))) std::abort();
    std::printf("wrote %d\n", i);
    // Standard output is a pipe here and would be buffered; without the flush the parent would not
    // see the lines as they are written.
    std::fflush(stdout);
  }
}

TEST_F(KeyValueFileTest, AProcessKilledMidWriteLeavesACompleteFile) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("SOLVANE_KV_CHILD_PATH", path());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=KeyValueFileChild.RewriteUntilKilled"});
  ASSERT_TRUE(child.waitForStarted());
  // The loop below waits for twenty lines, the test framework's own opening ones among them, so
  // several writes are finished before the kill. It also ends when nothing arrives for ten
  // seconds.
  QByteArray output;
  while (output.count('\n') < 20 && child.waitForReadyRead(10000)) output += child.readAll();
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  // The child has to be gone before the file is opened, or it could still be replacing it.
  child.waitForFinished();
  ASSERT_GE(output.count('\n'), 20);

  KeyValueFile reopened(path());
  auto value = reopened.read("k");
  ASSERT_TRUE(value.isOk());
  ASSERT_TRUE(value.value().has_value());
  const QString text = std::get<QString>(*value.value());
  // The value is a number followed by the x's. For "17xx..." the size is 200002 and the first x is
  // at 2, which leaves 200000; any other result means that the value was cut.
  EXPECT_EQ(text.size() - text.indexOf(QLatin1Char('x')), 200000);
  EXPECT_TRUE(QDir(dir.path() + "/config").entryList({"*.corrupt-*"}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace solvane::app
