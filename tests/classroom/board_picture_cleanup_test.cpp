#include "app/classroom/class_session_view_model.h"
#include "app/whiteboard/sketch_element_json.h"
#include "tests/classroom/session_fixture.h"
#include "tests/whiteboard/store_test_support.h"
#include "toolkit/core/work_in_flight.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace solvane::app::testing {
namespace {

// A picture the pupil inserted is still open when the session closes (a logout, a forced
// sign-out): the closing session saves it, and the next session's clean-up, starting while that
// save is still being written, keeps the picture.
TEST_F(SessionFixture, APictureOpenAtLogoutOutlivesTheNextSessionsCleanUp) {
  // Saves take a while to write, as a large board's do.
  whiteboard::WhiteboardStore::Options options;
  options.baseDirectory = dir.filePath(QStringLiteral("board"));
  options.encode = [](const whiteboard::files::Elements& elements) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return whiteboard::encodeSketchElements(elements);
  };
  boardStore = std::make_unique<whiteboard::WhiteboardStore>(options);
  const QString images = boardStore->imagesDirectory().value();
  ASSERT_TRUE(QDir().mkpath(images));
  const auto writeOld = [](const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("picture bytes");
    // Inserted well before the next session starts.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-600),
                                 QFileDevice::FileModificationTime));
  };
  whiteboard::testing::LogCapture log;
  const auto cleanUps = [&log] {
    int n = 0;
    for (const auto& event : log.events()) {
      n += event.text.find("Deleted 1 unused image files") != std::string::npos ? 1 : 0;
    }
    return n;
  };
  // One picture nobody names for each session's clean-up, so that it always deletes one and
  // says so.
  writeOld(images + QStringLiteral("/1600000000000_111111.png"));
  auto& first = startConnected();
  ASSERT_TRUE(waitUntil([&] { return cleanUps() == 1; }, 10s));

  // The pupil inserts a picture; it is still open when the session closes.
  const QString picture = images + QStringLiteral("/1700000000000_123456.png");
  writeOld(picture);
  const QString unused = images + QStringLiteral("/1600000000000_654321.png");
  writeOld(unused);
  board->beginElement(
      whiteboard::ImageElement{true, {100, 100, 780, 440}, "1700000000000_123456.png"});
  first.dispose();  // the page closes: input off, the open picture finished and saved
  viewModel.reset();
  ASSERT_TRUE(boardStore->hasPendingSaves());

  auto& next = make();
  next.initialize();
  // The clean-up has run once it reports what it deleted.
  ASSERT_TRUE(waitUntil([&] { return cleanUps() == 2; }, 10s));
  EXPECT_FALSE(QFileInfo::exists(unused));
  EXPECT_TRUE(QFileInfo::exists(picture)) << "the picture the closing session saved is kept";
  const auto named = solvane::testing::await(boardStore->findUnusedImages());
  ASSERT_TRUE(named.isOk());
  EXPECT_TRUE(named.value().empty());
}

}  // namespace
}  // namespace solvane::app::testing
