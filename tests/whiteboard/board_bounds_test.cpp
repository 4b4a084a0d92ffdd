// Small crafted snapshots that pass every bound of the reader but used to freeze the board for
// seconds to minutes: each restores and exports within a bound, and real handwriting splits
// nowhere but past the most points a stroke holds.
#include "app/whiteboard/board_controller.h"
#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/stroke_runtime.h"

#include "tests/support/wait.h"
#include "tests/whiteboard/board_test_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace solvane::whiteboard {
namespace {

using solvane::testing::await;
using testing::BoardFixture;

std::string repeated(int count, const std::function<std::string(int)>& element) {
  std::string text = "[";
  for (int k = 0; k < count; ++k) text += (k ? "," : "") + element(k);
  return text + "]";
}

std::string zigzagStroke(int points) {
  std::string text = R"([{"closed":true,"simulatePressure":false,"points":[)";
  for (int k = 0; k < points; ++k) {
    text += (k ? "," : "") + std::string("[") + (k % 2 ? "1000000" : "-1000000") + "," +
            std::to_string(-1000000 + 10 * k) + ",0.5]";
  }
  return text + R"(],"runtimeType":"stroke"}])";
}

struct Crafted {
  const char* name;
  std::string text;
  // A hang guard for this sanitised, unoptimised build on a shared machine: the figures are
  // the benches' (bench/whiteboard), this only catches a return of the minutes each took.
  std::chrono::milliseconds bound;
};

std::vector<Crafted> craftedBoards() {
  using std::chrono::milliseconds;
  return {
      {"slanted solid line 1000 wide",
       R"([{"closed":true,"strokeWidth":1000,"start":[-1000000,-1000000],"end":[1000000,999999],"runtimeType":"line"}])",
       milliseconds(30000)},
      {"dashed line 920 wide",
       R"([{"closed":true,"dashed":true,"strokeWidth":920,"start":[-1000000,-1000000],"end":[1000000,999999],"runtimeType":"line"}])",
       milliseconds(30000)},
      {"20 wide rings around a far centre",
       repeated(20,
                [](int k) {
                  return R"({"closed":true,"strokeWidth":1000,"center":[)" +
                         std::to_string(-1000000 + 37 * k) + R"(,-1000000],"end":[)" +
                         std::to_string(3000 + 10 * k) + R"(,9000],"runtimeType":"circle"})";
                }),
       milliseconds(30000)},
      {"50,000-point stroke across the board", zigzagStroke(50000), milliseconds(30000)},
  };
}

TEST(BoardBounds, CraftedSnapshotsRestoreAndExportInBoundedTime) {
  for (const Crafted& crafted : craftedBoards()) {
    SCOPED_TRACE(crafted.name);
    auto elements = decodeSketchElements(crafted.text);
    ASSERT_TRUE(elements.isOk()) << elements.error()->toString();
    BoardFixture f(QSizeF(1200, 800), 2.0);
    QElapsedTimer timer;
    timer.start();
    await(f.board.restore(std::move(elements).value()), crafted.bound);
    // A board reaching far beyond any screen may have no picture; it still answers in time.
    (void)await(f.board.exportPng(), crafted.bound);
    const auto elapsed = std::chrono::milliseconds(timer.elapsed());
    EXPECT_LT(elapsed, crafted.bound);
    EXPECT_FALSE(f.board.isEmpty());
  }
}

TEST(BoardBounds, AStrokeBeyondTheMostPointsGoesOnAsANewOne) {
  struct Row {
    const char* name;
    std::size_t points;
    std::size_t strokes;
  };
  const Row rows[] = {
      {"at the bound", kMaxStrokePoints, 1},
      {"one beyond", kMaxStrokePoints + 1, 2},
      {"three times", 3 * kMaxStrokePoints, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PointVector> points;
    for (std::size_t k = 0; k < row.points; ++k) {
      points.push_back(
          {100.0 + static_cast<double>(k % 500), 100.0 + static_cast<double>(k / 500), 0.5});
    }
    const StrokeElement whole{true, false, points};
    const auto read = decodeSketchElements(encodeSketchElements({whole}));
    ASSERT_TRUE(read.isOk());
    ASSERT_EQ(read.value().size(), row.strokes);
    // Nothing is lost: the pieces join end to start and hold every point in order.
    std::vector<PointVector> joined;
    for (const SketchElement& element : read.value()) {
      const auto* piece = element.as<StrokeElement>();
      ASSERT_NE(piece, nullptr);
      EXPECT_LE(piece->points.size(), kMaxStrokePoints);
      if (!joined.empty()) {
        EXPECT_EQ(piece->points.front(), joined.back());
        joined.pop_back();
      }
      joined.insert(joined.end(), piece->points.begin(), piece->points.end());
    }
    EXPECT_EQ(joined, points);
    // Read again, the pieces stay as they are.
    EXPECT_EQ(decodeSketchElements(encodeSketchElements(read.value())).value(), read.value());
  }
}

}  // namespace
}  // namespace solvane::whiteboard
