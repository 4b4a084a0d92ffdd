/*
 * Checks the whiteboard store against real files in a temporary directory: where snapshots and
 * pictures go, what a load answers for missing, empty or unreadable content, and how overlapping
 * loads and saves are ordered. Tests drive the store's tasks with finish and often look at the
 * files directly, so that a fault in the store's reading cannot hide one in its writing. Boards
 * are told apart by their stroke count, and the encode option lets a test slow down or count
 * writes.
 */
#include "app/whiteboard/whiteboard_store.h"
#include "app/whiteboard/element_read_error.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/snapshot_files.h"
#include "tests/support/unusable_files.h"
#include "tests/whiteboard/printers.h"
#include "tests/whiteboard/store_test_support.h"
#include "toolkit/core/work_in_flight.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace solvane::whiteboard {
namespace {

using testing::finish;
using testing::LogCapture;

// Gives strokes + 1 elements, since a line always follows the strokes: board(1) has two and
// board(4) five. Different counts therefore encode to different text, and even board(0) is not
// empty, so an empty board has to be passed as {}.
std::vector<SketchElement> board(int strokes) {
  std::vector<SketchElement> elements;
  for (int i = 0; i < strokes; ++i) {
    elements.push_back(StrokeElement{true, true, {{1.0 * i, 2, 1.0}, {3.0 * i, 4, 0.5}}});
  }
  elements.push_back(LineElement{true, true, 2, {0, 0}, {50, 0}});
  return elements;
}

// A file that cannot be opened gives the same empty bytes as an empty one, so a comparison with an
// encoded board fails for both.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // In a helper a failed ASSERT returns only from the helper; the calling test goes on with the
  // failure recorded.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// QDir::Files leaves out folders and dangling links, which is why the tests that set those aside
// list with AllEntries and System instead.
QStringList asideFiles(const QString& directory) {
  return QDir(directory).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
}

class WhiteboardStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // One level below the temporary directory, so that it does not exist until something creates it.
  QString base() const { return dir_.path() + QStringLiteral("/support"); }
  WhiteboardStore::Options options() const {
    WhiteboardStore::Options o;
    o.baseDirectory = base();
    return o;
  }

  QTemporaryDir dir_;
};

TEST_F(WhiteboardStoreTest, LaysOutUsersSubjectsAndPictures) {
  WhiteboardStore store(options());
  EXPECT_TRUE(QFileInfo(base() + "/users").isDir());  // created at start
  EXPECT_EQ(store.snapshotPath(SnapshotSubject::math, 42).value(),
            base() + "/users/42/snapshot_v2_math.json");
  // A missing user or subject still has a fixed place: the folder anonymous and the file name part
  // unknown.
  EXPECT_EQ(store.snapshotPath(SnapshotSubject::english, std::nullopt).value(),
            base() + "/users/anonymous/snapshot_v2_english.json");
  EXPECT_EQ(store.snapshotPath(std::nullopt, 7).value(),
            base() + "/users/7/snapshot_v2_unknown.json");
  EXPECT_EQ(store.snapshotPath(SnapshotSubject::chinese, 7).value(),
            base() + "/users/7/snapshot_v2_chinese.json");
  EXPECT_EQ(store.imagePath("1_100000.png").value(), base() + "/images/1_100000.png");
  // Names with a slash are refused, even a/b.png, which would stay below images.
  EXPECT_TRUE(store.imagePath("../secret").isError());
  EXPECT_TRUE(store.imagePath("a/b.png").isError());
  // Asking for a path creates nothing; unlike users, the images folder is not made at start
  // either.
  EXPECT_FALSE(QFileInfo::exists(base() + "/images"));
}

TEST(WhiteboardStoreDefaults, LivesInTheApplicationSupportDirectory) {
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  ASSERT_FALSE(support.isEmpty());
  WhiteboardStore store;
  EXPECT_EQ(store.usersDirectory().value(), support + "/users");
  EXPECT_EQ(store.imagesDirectory().value(), support + "/images");
}

TEST_F(WhiteboardStoreTest, WithoutABaseDirectoryEveryOperationFails) {
  WhiteboardStore::Options o;
  // Set but null, which is not the same as giving no options: the store in the test before falls
  // back to the application's directory, this one has nowhere to work.
  o.baseDirectory = QString();
  WhiteboardStore store(o);
  EXPECT_TRUE(store.usersDirectory().isError());
  EXPECT_TRUE(finish(store.loadSnapshot(SnapshotSubject::math, 1))->isError());
  EXPECT_TRUE(finish(store.saveSnapshot(board(1), SnapshotSubject::math, 1))->isError());
  EXPECT_TRUE(finish(store.findUnusedImages())->isError());
}

TEST_F(WhiteboardStoreTest, AMissingSnapshotIsCreatedEmpty) {
  WhiteboardStore store(options());
  const auto first = finish(store.loadSnapshot(SnapshotSubject::math, 42));
  ASSERT_TRUE(first && first->isOk());
  // Ok without a value means that no board has been saved yet, not a failure. The load leaves a
  // zero-byte file behind, and the second load must read that as still no board.
  EXPECT_FALSE(first->value().has_value());
  const QString path = base() + "/users/42/snapshot_v2_math.json";
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(QFileInfo(path).size(), 0);
  const auto second = finish(store.loadSnapshot(SnapshotSubject::math, 42));
  ASSERT_TRUE(second && second->isOk());
  EXPECT_FALSE(second->value().has_value());

  // An empty array is a board without elements, so here the value is present and empty.
  writeFile(path, "[]");
  const auto empty = finish(store.loadSnapshot(SnapshotSubject::math, 42));
  ASSERT_TRUE(empty && empty->isOk());
  ASSERT_TRUE(empty->value().has_value());
  EXPECT_TRUE(empty->value()->empty());
}

TEST_F(WhiteboardStoreTest, RoundTripsPerUserAndSubject) {
  WhiteboardStore store(options());
  struct Row {
    const char* name;
    WhiteboardStore::Subject subject;
    WhiteboardStore::UserId user;
    int strokes;
  };
  const Row rows[] = {
      {"user 42, math", SnapshotSubject::math, 42, 1},
      {"user 42, english", SnapshotSubject::english, 42, 2},
      {"user 7, math", SnapshotSubject::math, 7, 3},
      {"anonymous, chinese", SnapshotSubject::chinese, std::nullopt, 4},
      {"anonymous, no subject", std::nullopt, std::nullopt, 5},
  };
  // All rows are saved before the first is loaded. Two rows sharing a file would leave the later
  // board in it, and the earlier row's comparison would fail.
  for (const Row& row : rows) {
    const auto saved = finish(store.saveSnapshot(board(row.strokes), row.subject, row.user));
    ASSERT_TRUE(saved && saved->isOk()) << row.name;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto loaded = finish(store.loadSnapshot(row.subject, row.user));
    ASSERT_TRUE(loaded && loaded->isOk());
    ASSERT_TRUE(loaded->value().has_value());
    EXPECT_EQ(*loaded->value(), board(row.strokes));
    const auto text = finish(store.readSnapshotText(row.subject, row.user));
    ASSERT_TRUE(text && text->isOk());
    EXPECT_EQ(text->value()->toStdString(), encodeSketchElements(board(row.strokes)));
  }
  EXPECT_TRUE(QFileInfo(base() + "/users/anonymous/snapshot_v2_unknown.json").isFile());
}

// The program quits while a board is being read or saved: quitting lets the file work finish
// instead of leaving it waiting for an event loop that has ended.
TEST_F(WhiteboardStoreTest, FileWorkUnderWayAsTheProgramQuitsFinishes) {
  WhiteboardStore store(options());
  ASSERT_TRUE(finish(store.saveSnapshot(board(3), SnapshotSubject::math, 42))->isOk());
  std::optional<Result<std::optional<WhiteboardStore::Elements>>> loaded;
  std::optional<VoidResult> saved;
  // The store and the target come in as parameters because a coroutine keeps its parameters in its
  // frame, while captures would stay in the temporary lambda, which is gone once this statement
  // ends. Neither task goes through finish, so it is settle that has to bring them to their end.
  auto loading = [](WhiteboardStore& from, auto* out) -> QCoro::Task<> {
    out->emplace(co_await from.loadSnapshot(SnapshotSubject::math, 42));
  }(store, &loaded);
  auto saving = [](WhiteboardStore& to, auto* out) -> QCoro::Task<> {
    out->emplace(co_await to.saveSnapshot(board(4), SnapshotSubject::english, 42));
  }(store, &saved);
  EXPECT_TRUE(WorkInFlight::settle(std::chrono::seconds(10)));
  ASSERT_TRUE(loaded && loaded->isOk());
  EXPECT_EQ(loaded->value(), board(3));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->isOk());
}

TEST_F(WhiteboardStoreTest, WorksUnderACjkPath) {
  WhiteboardStore::Options o;
  // Non-ASCII folder names and a space: the path has to survive the conversion to the file
  // system's encoding.
  o.baseDirectory = dir_.path() + QStringLiteral("/用户资料/白板 数据");
  WhiteboardStore store(o);
  ASSERT_TRUE(finish(store.saveSnapshot(board(3), SnapshotSubject::chinese, 9))->isOk());
  const auto loaded = finish(store.loadSnapshot(SnapshotSubject::chinese, 9));
  ASSERT_TRUE(loaded && loaded->isOk());
  EXPECT_EQ(*loaded->value(), board(3));
  EXPECT_TRUE(QFileInfo(*o.baseDirectory + "/users/9/snapshot_v2_chinese.json").isFile());
}

TEST_F(WhiteboardStoreTest, SavingAnEmptyBoardDeletesTheFile) {
  WhiteboardStore store(options());
  const QString path = base() + "/users/5/snapshot_v2_math.json";
  ASSERT_TRUE(finish(store.saveSnapshot(board(1), SnapshotSubject::math, 5))->isOk());
  EXPECT_TRUE(QFileInfo::exists(path));
  ASSERT_TRUE(finish(store.saveSnapshot({}, SnapshotSubject::math, 5))->isOk());
  EXPECT_FALSE(QFileInfo::exists(path));

  // Started only now, so it covers just the second deletion: with no file left the save answers an
  // error, yet nothing goes to the log.
  LogCapture log;
  const auto again = finish(store.saveSnapshot({}, SnapshotSubject::math, 5));
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->isError());
  EXPECT_TRUE(log.events().empty());
}

TEST_F(WhiteboardStoreTest, ABurstOfSavesEndsWithTheLastStateInFewWrites) {
  // The hook blocks until the flag is set, which works only if it runs on another thread than the
  // loop asking for saves; hence the atomics.
  auto encodes = std::make_shared<std::atomic<int>>(0);
  auto allAsked = std::make_shared<std::atomic<bool>>(false);
  WhiteboardStore::Options o = options();
  o.encode = [encodes, allAsked](const std::vector<SketchElement>& elements) {
    ++*encodes;
    // The first write lasts until every save has been asked for (bounded, so a fault cannot
    // hang the test): the others pile up behind it.
    const QDeadlineTimer bound(std::chrono::seconds(10));
    while (!allAsked->load() && !bound.hasExpired()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return encodeSketchElements(elements);
  };
  WhiteboardStore store(o);
  std::vector<QCoro::Task<VoidResult>> saves;
  for (int i = 1; i <= 50; ++i) {
    saves.push_back(store.saveSnapshot(board(i), SnapshotSubject::math, 1));
    // Gives the event loop a turn between saves, so that the requests are spread over time rather
    // than made in a single pass.
    solvane::testing::drainEvents(1);
  }
  allAsked->store(true);
  // Saves that were overtaken still have to end, and with success: the caller of state 7 gets ok
  // although its board is never written.
  for (auto& save : saves) {
    const auto result = finish(std::move(save));
    ASSERT_TRUE(result && result->isOk());
  }
  EXPECT_EQ(readFile(base() + "/users/1/snapshot_v2_math.json").toStdString(),
            encodeSketchElements(board(50)));
  // The first write encodes board(1) while states 2 to 50 are asked for; the second takes
  // board(50), and the 48 between are never encoded.
  EXPECT_EQ(encodes->load(), 2) << "the first state, then only the last";
}

TEST_F(WhiteboardStoreTest, ASaveWhoseResultIsIgnoredStillLands) {
  const QString path = base() + "/users/2/snapshot_v2_math.json";
  {
    WhiteboardStore store(options());
    (void)store.saveSnapshot(board(2), SnapshotSubject::math, 2);
    (void)store.saveSnapshot(board(6), SnapshotSubject::math, 2);
  }  // the store is gone before the writes finish
  const std::string expected = encodeSketchElements(board(6));
  // The whole text is compared, so a half-written file or the earlier board(2) just keeps the wait
  // going until board(6) is there.
  EXPECT_TRUE(solvane::testing::waitUntil([&] { return readFile(path).toStdString() == expected; },
                                          std::chrono::seconds(10)));
}

TEST_F(WhiteboardStoreTest, ASlowOlderSaveNeverOverwritesANewerOne) {
  // The first state encodes slowly, the second at once: unordered writes would end with the
  // first state on disk.
  WhiteboardStore::Options o = options();
  o.encode = [](const std::vector<SketchElement>& elements) {
    // Two elements is board(1), one stroke and the line, so only the older save sleeps; board(4)
    // has five.
    if (elements.size() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return encodeSketchElements(elements);
  };
  WhiteboardStore store(o);
  auto older = store.saveSnapshot(board(1), SnapshotSubject::english, 3);
  auto newer = store.saveSnapshot(board(4), SnapshotSubject::english, 3);
  ASSERT_TRUE(finish(std::move(older))->isOk());
  ASSERT_TRUE(finish(std::move(newer))->isOk());
  EXPECT_EQ(readFile(base() + "/users/3/snapshot_v2_english.json").toStdString(),
            encodeSketchElements(board(4)));
}

TEST_F(WhiteboardStoreTest, AnUnreadableSnapshotIsKeptAsideAndReported) {
  const std::string full = encodeSketchElements(board(3));
  struct Row {
    const char* name;
    QByteArray content;
    bool formatFailure;
  };
  // The first four fail as text, as JSON or by their element kind. The last is valid JSON naming a
  // kind that exists but lacks fields, and that is reported as a type error, not a format error.
  const Row rows[] = {
      {"cut off", QByteArray::fromStdString(full.substr(0, full.size() / 2)), true},
      {"not JSON", "this is not a board", true},
      {"not UTF-8", "[\"\xff\xfe\"]", true},
      {"unknown element", R"([{"runtimeType":"blob"}])", true},
      {"missing key", R"([{"closed":true,"runtimeType":"line"}])", false},
  };
  WhiteboardStore store(options());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString userDir = dir_.path() + "/support/users/11";
    // Starts each row from an empty user folder; a file set aside in the row before would
    // otherwise break the count of one below.
    QDir(userDir).removeRecursively();
    const QString path = userDir + "/snapshot_v2_math.json";
    writeFile(path, row.content);

    LogCapture log;
    const auto loaded = finish(store.loadSnapshot(SnapshotSubject::math, 11));
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->isError());
    EXPECT_EQ(loaded->errorAs<ElementFormatError>() != nullptr, row.formatFailure);
    EXPECT_EQ(loaded->errorAs<ElementTypeError>() != nullptr, !row.formatFailure);
    EXPECT_TRUE(log.contains(
        "ERROR", "Failed to load whiteboard snapshot: " + path.toStdString() + ", error: "));

    // The content survives beside the snapshot, and a later save cannot touch it.
    const QStringList aside = asideFiles(userDir);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(userDir + "/" + aside.front()), row.content);
    ASSERT_TRUE(finish(store.saveSnapshot(board(1), SnapshotSubject::math, 11))->isOk());
    EXPECT_EQ(readFile(userDir + "/" + aside.front()), row.content);
  }
}

TEST_F(WhiteboardStoreTest, ASnapshotThatIsNoFileOfReadableSizeIsKeptAsideUnread) {
  const QString userDir = base() + "/users/14";
  const QString path = userDir + "/snapshot_v2_math.json";
  WhiteboardStore store(options());
  for (const auto& unusable : solvane::testing::unusableFiles(files::kMaxSnapshotBytes)) {
    SCOPED_TRACE(unusable.name);
    QDir(userDir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(userDir));
    unusable.make(path);

    const auto loaded = finish(store.loadSnapshot(SnapshotSubject::math, 14));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->isError());
    ASSERT_TRUE(finish(store.saveSnapshot(board(1), SnapshotSubject::math, 14))->isOk());
    EXPECT_EQ(readFile(path).toStdString(), encodeSketchElements(board(1)));
    // System adds dangling links and special files, which the plain file filter would leave out of
    // the count.
    EXPECT_EQ(QDir(userDir)
                  .entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries | QDir::System)
                  .size(),
              1);
  }

  // Nor is a board written that could not be read back.
  const std::string huge(files::kMaxSnapshotBytes + 1, ' ');
  EXPECT_TRUE(files::saveSnapshot(path, board(2), [&](const auto&) { return huge; }).isError());
  EXPECT_EQ(readFile(path).toStdString(), encodeSketchElements(board(1)));
}

TEST_F(WhiteboardStoreTest, AFolderOrALinkToNothingAtTheSnapshotPathIsSetAside) {
  const QString userDir = base() + "/users/15";
  const QString path = userDir + "/snapshot_v2_math.json";
  struct Row {
    const char* name;
    std::function<void()> make;
  };
  // A folder with something inside cannot simply be replaced by a file, and a dangling link
  // reports as not existing, so a mere existence check would take it for a missing snapshot and
  // not set it aside.
  const std::vector<Row> rows = {
      {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }},
      {"a link to nothing",
       [&] { ASSERT_TRUE(QFile::link(dir_.path() + "/unmounted/snapshot.json", path)); }},
  };
  WhiteboardStore store(options());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QDir(userDir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(userDir));
    row.make();
    const auto loaded = finish(store.loadSnapshot(SnapshotSubject::math, 15));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->isError());
    ASSERT_TRUE(finish(store.saveSnapshot(board(1), SnapshotSubject::math, 15))->isOk());
    EXPECT_EQ(readFile(path).toStdString(), encodeSketchElements(board(1)));
    EXPECT_EQ(QDir(userDir)
                  .entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries | QDir::System)
                  .size(),
              1);
  }
}

TEST_F(WhiteboardStoreTest, AFailedLoadNeverMovesANewerSaveAside) {
  WhiteboardStore store(options());
  const QString path = base() + "/users/12/snapshot_v2_math.json";
  writeFile(path, "[{\"closed\":");
  // Both are asked for before the loop spins, load first. If the save could slip in between the
  // failed read and the move, the file moved aside would be board(2) and nothing would be left at
  // the path.
  auto load = store.loadSnapshot(SnapshotSubject::math, 12);
  auto save = store.saveSnapshot(board(2), SnapshotSubject::math, 12);
  const auto loaded = finish(std::move(load));
  ASSERT_TRUE(loaded && loaded->isError());
  ASSERT_TRUE(finish(std::move(save))->isOk());
  EXPECT_EQ(readFile(path).toStdString(), encodeSketchElements(board(2)));
}

TEST_F(WhiteboardStoreTest, ASaveAskedForDuringAFailedLoadLeavesTheUnreadableContentAside) {
  WhiteboardStore store(options());
  const QString userDir = base() + "/users/13";
  const QString path = userDir + "/snapshot_v2_math.json";
  const QByteArray unreadable = "[{\"closed\":";
  writeFile(path, unreadable);
  auto load = store.loadSnapshot(SnapshotSubject::math, 13);
  // The same overlap seen from the other side: the save must not replace the broken text before it
  // has been moved, or the only copy would be lost.
  auto save = store.saveSnapshot(board(2), SnapshotSubject::math, 13);
  const auto loaded = finish(std::move(load));
  ASSERT_TRUE(loaded && loaded->isError());
  ASSERT_TRUE(finish(std::move(save))->isOk());
  EXPECT_EQ(readFile(path).toStdString(), encodeSketchElements(board(2)));
  const QStringList aside = asideFiles(userDir);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(readFile(userDir + "/" + aside.front()), unreadable);
}

TEST_F(WhiteboardStoreTest, SnapshotTextForDiagnostics) {
  WhiteboardStore store(options());
  const auto missing = finish(store.readSnapshotText(SnapshotSubject::math, 8));
  ASSERT_TRUE(missing && missing->isOk());
  EXPECT_FALSE(missing->value().has_value());
  // Reading the text leaves no trace, unlike loadSnapshot, which creates an empty file for a
  // missing snapshot.
  EXPECT_FALSE(QFileInfo::exists(base() + "/users/8/snapshot_v2_math.json"));

  writeFile(base() + "/users/8/snapshot_v2_math.json", "\xff\xfe");
  LogCapture log;
  const auto broken = finish(store.readSnapshotText(SnapshotSubject::math, 8));
  ASSERT_TRUE(broken.has_value());
  EXPECT_TRUE(broken->isError());
  EXPECT_TRUE(log.contains("ERROR", "Failed to load whiteboard snapshot: "));
}

TEST_F(WhiteboardStoreTest, ImportsAndLoadsPictures) {
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // The folder has a dot of its own and the extension is in capitals: the extension has to come
  // from the file name alone and keep its case.
  const QString source = dir_.path() + QStringLiteral("/照片.目录/photo.PNG");
  QDir().mkpath(QFileInfo(source).absolutePath());
  ASSERT_TRUE(picture.save(source, "PNG"));
  const QString noExtension = dir_.path() + QStringLiteral("/my.dir/photo");
  QDir().mkpath(QFileInfo(noExtension).absolutePath());
  ASSERT_TRUE(picture.save(noExtension, "PNG"));

  WhiteboardStore store(options());
  const auto name = finish(store.importImage(source));
  ASSERT_TRUE(name && name->isOk()) << name->toString();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d{13}_\\d{6}\\.PNG$")).match(name->value()).hasMatch())
      << name->value().toStdString();
  const auto plain = finish(store.importImage(noExtension));
  ASSERT_TRUE(plain && plain->isOk());
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d{13}_\\d{6}$")).match(plain->value()).hasMatch())
      << plain->value().toStdString();

  const auto image = finish(store.loadImage(name->value()));
  ASSERT_TRUE(image && image->isOk());
  EXPECT_EQ(image->value().size(), QSize(30, 20));

  LogCapture log;
  const auto missing = finish(store.loadImage(QStringLiteral("1_123456.png")));
  ASSERT_TRUE(missing && missing->isError());
  EXPECT_TRUE(log.contains("ERROR", "Failed to load image from file: " +
                                        (base() + "/images/1_123456.png").toStdString()));
  const auto escaping = finish(store.loadImage(QStringLiteral("../../etc/passwd")));
  ASSERT_TRUE(escaping && escaping->isError());

  writeFile(base() + "/images/broken.png", "not a picture");
  // The file is there but does not decode, which must give an error and not a null image.
  const auto broken = finish(store.loadImage(QStringLiteral("broken.png")));
  ASSERT_TRUE(broken && broken->isError());
}

TEST(ImageFileNames, TimeRandomNumberAndExtension) {
  // The last group takes whatever follows the six digits, so an added dot or a changed case would
  // show in the comparison below.
  const QRegularExpression form(QStringLiteral("^(\\d+)_(\\d{6})(.*)$"));
  for (const QString& extension : {QStringLiteral(".PNG"), QStringLiteral(".jpeg"), QString()}) {
    const auto match = form.match(makeImageFileName(extension));
    ASSERT_TRUE(match.hasMatch());
    const int number = match.captured(2).toInt();
    EXPECT_GE(number, 100000);
    EXPECT_LE(number, 999998);
    EXPECT_EQ(match.captured(3), extension);
  }
  // Dots in folder names do not count, and of several suffixes only the last is taken: a.tar.gz
  // gives .gz.
  EXPECT_EQ(pictureExtension(QStringLiteral("/home/u/my.dir/photo")), QString());
  EXPECT_EQ(pictureExtension(QStringLiteral("/home/u/a.tar.gz")), QStringLiteral(".gz"));
}

}  // namespace
}  // namespace solvane::whiteboard
