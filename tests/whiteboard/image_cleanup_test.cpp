/*
 * Checks which pictures the whiteboard store reports as unused and which it agrees to delete,
 * working on real files in a temporary folder. The fixture lays out users' snapshots, an images
 * folder and an outside folder reached through links; a test then changes that tree, asks for the
 * unused list and compares it, sorted and relative to the images folder. Most tests go through
 * WhiteboardStore, whose results are awaited with finish; a few call files::findUnusedImages
 * directly to choose the scan's start time. The recurring rule is that doubt keeps pictures: a
 * live snapshot that cannot be read fails the scan, while entries set aside as unreadable are
 * searched for names or skipped.
 */
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/snapshot_files.h"
#include "app/whiteboard/whiteboard_store.h"
#include "tests/whiteboard/store_test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace solvane::whiteboard {
namespace {

using testing::finish;
using testing::LogCapture;

// Files are made an hour old by default, because a picture newer than the start of a scan is not
// listed as unused. An age of 0 leaves the current time. The ASSERT macros return from this helper
// only, so a failure here is recorded but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes, int ageSeconds = 3600) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  // Flushed before the time is set: bytes still buffered would be written on close and move the
  // modification time back to now.
  file.flush();
  if (ageSeconds > 0) {
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
  }
}

// Goes through the real encoder, so the scan reads the format that the application saves. The
// leading line element makes it find picture names among elements of another kind.
QByteArray snapshotNaming(std::initializer_list<const char*> pictures) {
  std::vector<SketchElement> elements;
  elements.push_back(LineElement{true, false, 2, {0, 0}, {10, 10}});
  for (const char* name : pictures) {
    elements.push_back(ImageElement{true, {0, 0, 100, 100}, name});
  }
  return QByteArray::fromStdString(encodeSketchElements(elements));
}

// Takes the list by value, so the caller's absolute paths stay usable for deleteUnusedImages.
// Sorting frees the comparisons from the order in which folders are walked.
std::vector<QString> relativeTo(const QString& root, std::vector<QString> paths) {
  for (QString& path : paths) path = QDir(root).relativeFilePath(path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Builds the tree that the tests share. Of the four plain pictures, snapshots name kept_a.png and
// kept_b.png, so an unchanged tree yields unused_c.png and sub/unused_d.png. Some tests call SetUp
// again to start over, so it must be able to rebuild everything below dir_ from nothing.
class ImageCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The non-ASCII folder name puts each path of the store through Qt's file name encoding.
    base_ = dir_.path() + QStringLiteral("/应用数据");
    images_ = base_ + "/images";
    outside_ = dir_.path() + "/outside";

    writeFile(base_ + "/users/1/snapshot_v2_math.json", snapshotNaming({"kept_a.png"}));
    writeFile(base_ + "/users/2/snapshot_v2_unknown.json", snapshotNaming({"kept_b.png"}));
    writeFile(base_ + "/users/anonymous/snapshot_v2_english.json", "");
    writeFile(base_ + "/users/1/notes.txt", "not a snapshot, never read");
    for (const char* name : {"kept_a.png", "kept_b.png", "unused_c.png", "sub/unused_d.png"}) {
      // Each picture holds 13 bytes, a size the log checks rely on.
      writeFile(images_ + "/" + name, "picture bytes");
    }
    writeFile(outside_ + "/precious.png", "precious");
    writeFile(outside_ + "/folder/also_precious.png", "precious");
    // QFile::link takes the target first and the link's name second. No snapshot names either
    // link, so both would be candidates for deletion if the scan took links for pictures.
    ASSERT_TRUE(QFile::link(outside_ + "/precious.png", images_ + "/link.png"));
    ASSERT_TRUE(QFile::link(outside_ + "/folder", images_ + "/linked_folder"));
  }

  // Valid only after SetUp has filled in base_.
  WhiteboardStore::Options options() const {
    WhiteboardStore::Options o;
    o.baseDirectory = base_;
    return o;
  }

  // Owns the whole tree, the outside folder included, and removes it when the fixture is
  // destroyed.
  QTemporaryDir dir_;
  QString base_;
  QString images_;
  QString outside_;
};

TEST_F(ImageCleanupTest, DeletesOnlyUnreferencedPicturesInsideImages) {
  WhiteboardStore store(options());
  // The result is an optional that is empty on a timeout, hence the test for a value before isOk.
  const auto unused = finish(store.findUnusedImages());
  ASSERT_TRUE(unused && unused->isOk()) << (unused ? unused->toString() : "timed out");
  EXPECT_EQ(relativeTo(images_, unused->value()),
            (std::vector<QString>{"sub/unused_d.png", "unused_c.png"}));

  LogCapture log;
  ASSERT_TRUE(finish(store.deleteUnusedImages(unused->value())));
  EXPECT_FALSE(QFileInfo::exists(images_ + "/unused_c.png"));
  EXPECT_FALSE(QFileInfo::exists(images_ + "/sub/unused_d.png"));
  EXPECT_TRUE(QFileInfo::exists(images_ + "/kept_a.png"));  // another user's picture
  EXPECT_TRUE(QFileInfo::exists(images_ + "/kept_b.png"));  // the "unknown" subject's
  // Checks the link itself; exists would follow it and report on precious.png instead.
  EXPECT_TRUE(QFileInfo(images_ + "/link.png").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/precious.png"));
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/folder/also_precious.png"));
  // Two files of 13 bytes each give 26.
  EXPECT_TRUE(log.contains("DEBUG", "Deleted 2 unused image files, total size: 26 bytes"));
}

TEST_F(ImageCleanupTest, KeepsPicturesImportedAfterTheScanBegan) {
  // One minute ago lies between the fixture's hour-old files and fresh.png, so the two old unused
  // pictures are listed and the new one is not.
  const qint64 scanStart = QDateTime::currentMSecsSinceEpoch() - 60'000;
  writeFile(images_ + "/fresh.png", "new picture", 0);
  const auto unused = files::findUnusedImages(base_ + "/users", images_, scanStart);
  ASSERT_TRUE(unused.isOk());
  EXPECT_EQ(relativeTo(images_, unused.value()),
            (std::vector<QString>{"sub/unused_d.png", "unused_c.png"}));

  // A picture imported through the store just now is newer than any scan starting before it.
  WhiteboardStore store(options());
  const auto imported = finish(store.importImage(outside_ + "/precious.png"));
  ASSERT_TRUE(imported && imported->isOk());
  const auto later = files::findUnusedImages(base_ + "/users", images_, scanStart);
  ASSERT_TRUE(later.isOk());
  // The source of the import is an hour old. Had the copy kept that time, it would be listed too
  // and the count would be 3.
  EXPECT_EQ(later.value().size(), 2u);
}

// The snapshot is read through its link: unused_c.png is named only there and drops out of the
// list.
TEST_F(ImageCleanupTest, ALinkedSnapshotStillKeepsItsPictures) {
  writeFile(outside_ + "/elsewhere.json", snapshotNaming({"unused_c.png"}));
  QDir().mkpath(base_ + "/users/4");
  ASSERT_TRUE(QFile::link(outside_ + "/elsewhere.json", base_ + "/users/4/snapshot_v2_math.json"));
  const auto unused =
      files::findUnusedImages(base_ + "/users", images_, QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(unused.isOk());
  EXPECT_EQ(relativeTo(images_, unused.value()), (std::vector<QString>{"sub/unused_d.png"}));
}

TEST_F(ImageCleanupTest, ALinkedUserFolderIsWalked) {
  writeFile(outside_ + "/other disk/users/7/snapshot_v2_math.json",
            snapshotNaming({"unused_c.png"}));
  ASSERT_TRUE(QFile::link(outside_ + "/other disk/users/7", base_ + "/users/7"));
  // A link back up the tree is walked once.
  ASSERT_TRUE(QFile::link(base_ + "/users", outside_ + "/other disk/users/7/loop"));
  const auto unused =
      files::findUnusedImages(base_ + "/users", images_, QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(unused.isOk()) << unused.toString();
  EXPECT_EQ(relativeTo(images_, unused.value()), (std::vector<QString>{"sub/unused_d.png"}));
}

// Whatever could hold a snapshot that the clean-up cannot read makes it delete nothing.
TEST_F(ImageCleanupTest, WhatCannotBeReadStopsTheCleanUp) {
  struct Row {
    const char* name;
    // Returns void because the ASSERT macros need it. A failed ASSERT ends this step, not the
    // test.
    std::function<void()> make;
  };
  const std::vector<Row> rows = {
      {"a snapshot that does not decode",
       [&] { writeFile(base_ + "/users/3/snapshot_v2_chinese.json", "[{\"runtimeType\":"); }},
      {"a snapshot linked to a disk not mounted",
       [&] {
         // The link's target does not exist. Its pictures cannot be known, so the scan has to fail
         // rather than treat the snapshot as absent.
         ASSERT_TRUE(QFile::link(outside_ + "/unmounted/snapshot_v2_math.json",
                                 base_ + "/users/2/snapshot_v2_math.json"));
       }},
      {"a user folder linked to a disk not mounted",
       [&] { ASSERT_TRUE(QFile::link(outside_ + "/unmounted/users/5", base_ + "/users/5")); }},
      {"a snapshot path that is a folder",
       [&] { ASSERT_TRUE(QDir().mkpath(base_ + "/users/6/snapshot_v2_math.json")); }},
      {"the images folder linked elsewhere",
       [&] {
         // The real folder has to go before a link can take its name.
         ASSERT_TRUE(QDir(images_).removeRecursively());
         writeFile(outside_ + "/Pictures/holiday.png", "someone's photo");
         ASSERT_TRUE(QFile::link(outside_ + "/Pictures", images_));
       }},
  };
  // Keep the linked images folder as the last row: the check after the loop deletes through the
  // link which that row leaves behind.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    // Empties the folder that dir_ still owns; SetUp then creates the tree again. Links are
    // removed without touching their targets.
    QDir(dir_.path()).removeRecursively();
    SetUp();
    row.make();
    WhiteboardStore store(options());
    const auto unused = finish(store.findUnusedImages());
    ASSERT_TRUE(unused.has_value());
    EXPECT_TRUE(unused->isError());
    // The last row has removed unused_c.png along with the images folder, so there holiday.png is
    // the file that must survive.
    EXPECT_TRUE(QFileInfo::exists(images_ + "/unused_c.png") ||
                QFileInfo::exists(outside_ + "/Pictures/holiday.png"));
  }
  // Nor does a list handed in delete anything through a linked images folder.
  ASSERT_TRUE(finish(WhiteboardStore(options()).deleteUnusedImages({images_ + "/holiday.png"})));
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/Pictures/holiday.png"));
}

TEST_F(ImageCleanupTest, AnUnreadableSnapshotStopsTheCleanUp) {
  writeFile(base_ + "/users/3/snapshot_v2_chinese.json", "[{\"runtimeType\":");
  WhiteboardStore store(options());
  const auto unused = finish(store.findUnusedImages());
  ASSERT_TRUE(unused.has_value());
  EXPECT_TRUE(unused->isError());
  EXPECT_TRUE(QFileInfo::exists(images_ + "/unused_c.png"));
}

// Loading has to come first. It fails on the cut-off JSON and sets the file aside; under its live
// name the same file would make the scan return an error. Set aside, it still protects the picture
// it names.
TEST_F(ImageCleanupTest, PicturesOfASnapshotKeptAsideAreKept) {
  writeFile(base_ + "/users/3/snapshot_v2_chinese.json",
            snapshotNaming({"unused_c.png"}).chopped(5));
  WhiteboardStore store(options());
  const auto load = finish(store.loadSnapshot(SnapshotSubject::chinese, 3));
  ASSERT_TRUE(load && load->isError());

  const auto unused = finish(store.findUnusedImages());
  ASSERT_TRUE(unused && unused->isOk()) << unused->toString();
  EXPECT_EQ(relativeTo(images_, unused->value()), (std::vector<QString>{"sub/unused_d.png"}));
}

// An entry set aside that is no file names no picture: the clean-up goes on past it, every
// time, and still keeps every picture a snapshot names.
TEST_F(ImageCleanupTest, SetAsideEntriesThatAreNoFilesAreSkipped) {
  const QString aside = base_ + "/users/3/snapshot_v2_math.json.unreadable-1700000000000";
  struct Row {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Row> rows = {
      {"a folder",
       [&] {
         ASSERT_TRUE(QDir().mkpath(aside));
         // A folder set aside is walked like any other.
         writeFile(aside + "/snapshot_v2_math.json", snapshotNaming({"unused_c.png"}));
       }},
      {"a pipe",
       [&] {
         ASSERT_TRUE(QDir().mkpath(base_ + "/users/3"));
         // Opening a pipe for reading blocks until a writer appears, so a scan that opened this
         // entry would hang.
         ASSERT_EQ(::mkfifo(aside.toLocal8Bit().constData(), 0600), 0);
       }},
      {"a link to a device",
       [&] {
         ASSERT_TRUE(QDir().mkpath(base_ + "/users/3"));
         // Reading /dev/zero never reaches an end, so the link must be recognised as no regular
         // file before it is read.
         ASSERT_TRUE(QFile::link("/dev/zero", aside));
       }},
      {"a link to nothing",
       [&] {
         ASSERT_TRUE(QDir().mkpath(base_ + "/users/3"));
         // A dangling link is skipped here, while one under a live snapshot's name stops the scan.
         ASSERT_TRUE(QFile::link(outside_ + "/gone.json", aside));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    QDir(dir_.path()).removeRecursively();
    SetUp();
    row.make();
    WhiteboardStore store(options());
    // The second run shows that the entry, still in place, does not stop a later scan either.
    for (int run = 0; run < 2; ++run) {
      const auto unused = finish(store.findUnusedImages());
      ASSERT_TRUE(unused && unused->isOk()) << (unused ? unused->toString() : "timed out");
      // True for the first row alone. Its nested snapshot names unused_c.png, so the first run
      // lists just unused_d.png; the other rows name nothing and both pictures are listed.
      const bool folder = QFileInfo(aside).isDir() && !QFileInfo(aside).isSymLink();
      // What the first run listed, it deleted.
      const std::vector<QString> expected =
          run > 0  ? std::vector<QString>{}
          : folder ? std::vector<QString>{"sub/unused_d.png"}
                   : std::vector<QString>{"sub/unused_d.png", "unused_c.png"};
      EXPECT_EQ(relativeTo(images_, unused->value()), expected);
      ASSERT_TRUE(finish(store.deleteUnusedImages(unused->value())));
      EXPECT_TRUE(QFileInfo::exists(images_ + "/kept_a.png"));
      EXPECT_TRUE(QFileInfo::exists(images_ + "/kept_b.png"));
    }
  }
}

// A snapshot kept aside for its size is read a piece at a time, a name across two pieces
// included, so that its pictures are kept and the clean-up goes on.
TEST_F(ImageCleanupTest, PicturesOfASnapshotKeptAsideForItsSizeAreKept) {
  const QString aside = base_ + "/users/3/snapshot_v2_math.json.unreadable-1700000000000";
  ASSERT_TRUE(QDir().mkpath(base_ + "/users/3"));
  QFile file(aside);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Extends the file past the size limit with zero bytes, without building that much data in
  // memory.
  ASSERT_TRUE(file.resize(files::kMaxSnapshotBytes + 1024));
  // The first 17 bytes written end at "unuse" and the rest, from "d_c.png", falls after the
  // boundary. A search that treated each piece alone would miss the name.
  ASSERT_TRUE(file.seek(8 * 1024 * 1024 - 17));  // the name runs across the first 8 MiB
  file.write(R"("fileName":"unused_c.png")");
  file.close();
  WhiteboardStore store(options());
  const auto unused = finish(store.findUnusedImages());
  ASSERT_TRUE(unused && unused->isOk()) << (unused ? unused->toString() : "timed out");
  EXPECT_EQ(relativeTo(images_, unused->value()), (std::vector<QString>{"sub/unused_d.png"}));
}

// A picture that only a save still being written names is not deleted, however soon after the
// save the clean-up starts; nor is one named by a save asked for while the snapshots are read.
TEST_F(ImageCleanupTest, APictureOnlyAPendingSaveNamesIsKept) {
  // Each delay is shorter than the 150 ms the encoder sleeps, so the scan is requested while the
  // save is still under way.
  for (const int delayMs : {0, 5, 20, 100}) {
    SCOPED_TRACE(delayMs);
    TearDown();
    QDir(dir_.path()).removeRecursively();
    SetUp();
    WhiteboardStore::Options slow = options();
    // A save that takes a while to encode, as a large board does.
    slow.encode = [](const files::Elements& elements) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return encodeSketchElements(elements);
    };
    WhiteboardStore store(slow);
    // User 9 has no snapshot on disk, so the pending save is the one place that names
    // unused_c.png.
    auto saving = store.saveSnapshot({ImageElement{true, {0, 0, 100, 100}, "unused_c.png"}},
                                     SnapshotSubject::math, 9);
    // qWait keeps the event loop running, so queued work of the store can proceed during the
    // delay.
    if (delayMs > 0) QTest::qWait(delayMs);
    const auto unused = finish(store.findUnusedImages());
    ASSERT_TRUE(unused && unused->isOk()) << (unused ? unused->toString() : "timed out");
    EXPECT_EQ(relativeTo(images_, unused->value()), (std::vector<QString>{"sub/unused_d.png"}));
    const auto saved = finish(std::move(saving));
    ASSERT_TRUE(saved && saved->isOk());
  }
}

TEST_F(ImageCleanupTest, RefusesToDeleteAnythingButPicturesInImages) {
  WhiteboardStore store(options());
  LogCapture log;
  // One path for each kind of refusal: a file outside, a link, a file beneath a linked folder, and
  // a path that climbs out with "..". After them come a picture that may be deleted and one that
  // does not exist.
  ASSERT_TRUE(finish(store.deleteUnusedImages({
      outside_ + "/precious.png",
      images_ + "/link.png",
      images_ + "/linked_folder/also_precious.png",
      images_ + "/../users/1/snapshot_v2_math.json",
      images_ + "/unused_c.png",
      images_ + "/missing.png",
  })));
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/precious.png"));
  EXPECT_TRUE(QFileInfo(images_ + "/link.png").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/folder/also_precious.png"));
  EXPECT_TRUE(QFileInfo::exists(base_ + "/users/1/snapshot_v2_math.json"));
  EXPECT_FALSE(QFileInfo::exists(images_ + "/unused_c.png"));
  EXPECT_TRUE(log.contains("ERROR",
                           "Failed to delete file: " + (outside_ + "/precious.png").toStdString()));
  EXPECT_TRUE(log.contains(
      "ERROR", "Failed to get size of file: " + (images_ + "/missing.png").toStdString()));
  // The count is that of the six paths handed in; the size covers unused_c.png alone, 13 bytes.
  EXPECT_TRUE(log.contains("DEBUG", "Deleted 6 unused image files, total size: 13 bytes"));
}

// A missing images folder gives an empty list, not the error that a linked one gives.
TEST_F(ImageCleanupTest, NothingToScanWithoutImagesOrUsers) {
  QDir(images_).removeRecursively();
  WhiteboardStore store(options());
  const auto unused = finish(store.findUnusedImages());
  ASSERT_TRUE(unused && unused->isOk());
  EXPECT_TRUE(unused->value().empty());
}

}  // namespace
}  // namespace solvane::whiteboard
