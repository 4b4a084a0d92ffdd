// The streaming snapshot reader against reading the text as a JSON value and then each entry as
// an element: the same elements, or the same failure with the same text, on boards as the app
// writes them, on every cut and many single-byte changes of them, and on a table of edge inputs.
#include "app/whiteboard/snapshot_reader.h"

#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/element_read_error.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/sketch_element_json.h"
#include "toolkit/core/json_reader.h"

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace solvane::whiteboard {
namespace {

using Elements = std::vector<SketchElement>;

// The reference: the whole text as a JSON value first, then each entry.
Result<Elements> readThroughJsonValue(std::string_view text) {
  using R = Result<Elements>;
  // Parsing the whole text first fixes which failure wins: broken JSON anywhere beats a bad entry
  // before it. For [{"runtimeType":"line"},{"x": the answer is the syntax failure, not the missing
  // "start" of the first entry, and the streaming reader has to report the same although it meets
  // the bad entry first.
  auto parsed = readJson(text, kMaxNesting);
  if (parsed.isError()) {
    // The parser's failure is wrapped again as an ElementFormatError, since sameOutcome compares
    // the class as well as the text. A failure that is not a GenericError has no plain message to
    // take, so its full text is used.
    const auto failure = parsed.errorAs<GenericError>();
    return R::error(makeAppError<ElementFormatError>(
        "", "", failure ? failure->message() : parsed.error()->toString()));
  }
  const Json json = std::move(parsed).value();
  if (!json.is_array()) {
    return R::error(makeAppError<ElementTypeError>("the board's elements: expected a JSON array"));
  }
  Elements elements;
  // Entries are read in order and the first bad one ends the read, so of two bad entries the
  // earlier one decides the failure, and no elements before it are returned.
  for (const Json& entry : json) {
    auto element = sketchElementFromJson(entry);
    if (element.isError()) return R::error(element.error());
    const auto* stroke = element.value().as<StrokeElement>();
    const auto* eraser = element.value().as<EraserElement>();
    if (stroke) {
      // A stroke goes into the result only through its pieces, so splitStroke must hand back one
      // within the limit as a piece too; nothing else adds it here.
      for (StrokeElement& piece : splitStroke(*stroke)) elements.emplace_back(std::move(piece));
    } else if (eraser) {
      for (EraserElement& piece : splitEraser(*eraser)) elements.emplace_back(std::move(piece));
    } else {
      elements.push_back(std::move(element).value());
    }
  }
  return R::ok(std::move(elements));
}

// Whether both readers give the same elements, or failures of the same class and text.
::testing::AssertionResult sameOutcome(const std::string& text) {
  // Both readers get the very same text, and neither result is touched until it is known whether
  // they agree on success or failure.
  const auto streamed = readSnapshotElements(text);
  const auto reference = readThroughJsonValue(text);
  // One side succeeding while the other fails is reported apart, because the code below takes the
  // values or the errors from both sides together.
  if (streamed.isOk() != reference.isOk()) {
    return ::testing::AssertionFailure()
           << "streamed: " << streamed.toString() << "\nreference: " << reference.toString();
  }
  if (streamed.isOk()) {
    if (streamed.value() == reference.value()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the elements differ";
  }
  const AppError& a = *streamed.error();
  const AppError& b = *reference.error();
  // typeid looks at the actual class behind the AppError references, so a type failure and a
  // format failure with the same wording still count as different.
  if (typeid(a) != typeid(b) || a.toString() != b.toString()) {
    return ::testing::AssertionFailure()
           << "streamed: " << a.toString() << "\nreference: " << b.toString();
  }
  return ::testing::AssertionSuccess();
}

// Points that swing between the left and right coordinate bounds while y climbs by 10, so each
// step is about two million long. Every third point, from the first on, has no pressure: k = 0
// gives (-1e6, -1e6, null), k = 1 gives (1e6, -999990, 0.5), k = 3 gives (1e6, -999970, null). Up
// to 200,001 points y stays within 1e6; more would leave the range that the reader accepts for
// coordinates.
std::vector<PointVector> zigzag(int count) {
  std::vector<PointVector> points;
  for (int k = 0; k < count; ++k) {
    points.push_back(
        {k % 2 ? 1e6 : -1e6, -1e6 + 10.0 * k, k % 3 ? std::optional(0.5) : std::nullopt});
  }
  return points;
}

// Boards as the app writes them: every variant, an open picture, the crafted boards that once
// took long to restore, and strokes around the most points one holds.
std::vector<std::pair<std::string, Elements>> writtenBoards() {
  // This board must stay first in the returned list, because the test of every cut takes the front
  // entry. It holds both settings of the dashed line, both fill styles, a point without pressure
  // and a file name outside ASCII.
  const Elements board = {
      StrokeElement{true, true, {{10, 10, 0.5}, {20, 15, std::nullopt}, {30, 12, 1.0}}},
      EraserElement{true, 30, {{12, 12}, {25, 14}}},
      LineElement{true, false, 2, {0, 50}, {200, 60}},
      LineElement{true, true, 2, {0, 80}, {90, 120}},
      CircleElement{true, 2, {60, 60}, {90, 80}},
      RectBoundsShapeElement{true, FillStyle::hanziGrid, {0, 0}, {128, 128}},
      RectBoundsShapeElement{true, FillStyle::fourlines, {0, 200}, {300, 252}},
      ImageElement{true, {100, 100, 400, 250}, "1700000000000_123456.png"},
      ImageElement{false, {100, 100, 160, 180}, "图片 一.png"},
  };
  Elements rings;
  Elements grids;
  for (int k = 0; k < 200; ++k) {
    // Each centre lies near a corner of the coordinate range and each end near the origin, so the
    // radii are about 1.4 million. The centre moves by 37 and the end by 10 from ring to ring, so
    // no two rings are the same.
    rings.push_back(CircleElement{true, 1000, {-1e6 + 37.0 * k, -1e6}, {3000.0 + 10 * k, 9000}});
  }
  for (int k = 0; k < 100; ++k) {
    // From -500 to 9500 is a side of exactly 10000, the longest that a grid may have.
    grids.push_back(RectBoundsShapeElement{true, FillStyle::hanziGrid, {-500, -500}, {9500, 9500}});
  }
  std::vector<Offset> offsets;
  // An eraser's points are plain offsets, so the pressures of the zigzag are dropped.
  for (const PointVector& p : zigzag(20000)) offsets.push_back(p.toOffset());
  return {
      {"every variant", board},
      {"empty board", {}},
      {"wide slanted line", {LineElement{true, false, 1000, {-1e6, -1e6}, {1e6, 999999}}}},
      {"wide dashed line", {LineElement{true, true, 920, {-1e6, -1e6}, {1e6, 999999}}}},
      {"wide rings", rings},
      {"largest grids", grids},
      {"stroke of the most points", {StrokeElement{true, false, zigzag(kMaxStrokePoints)}}},
      {"stroke one point longer", {StrokeElement{false, true, zigzag(kMaxStrokePoints + 1)}}},
      {"stroke of 20,000 points", {StrokeElement{true, false, zigzag(20000)}}},
      {"eraser of 20,000 points", {EraserElement{true, 1000, offsets}}},
  };
}

// Writes each board as text and reads it back, checking the streaming reader twice: against the
// reference, and against the elements that went in.
TEST(SnapshotReader, ReadsWrittenBoardsBackAsTheReferenceDoes) {
  for (const auto& [name, board] : writtenBoards()) {
    SCOPED_TRACE(name);
    const std::string text = encodeSketchElements(board);
    EXPECT_TRUE(sameOutcome(text));
    const auto read = readSnapshotElements(text);
    // Agreement with the reference is not enough, since two equal failures agree as well. A board
    // the app wrote has to be readable.
    ASSERT_TRUE(read.isOk()) << read.toString();
    // Long strokes and erasers come back in pieces, so the board is split in the same way before
    // it is compared. Every other element must return unchanged and in its place.
    Elements expected;
    for (const SketchElement& element : board) {
      if (const auto* stroke = element.as<StrokeElement>()) {
        for (StrokeElement& piece : splitStroke(*stroke)) expected.emplace_back(std::move(piece));
      } else if (const auto* eraser = element.as<EraserElement>()) {
        for (EraserElement& piece : splitEraser(*eraser)) expected.emplace_back(std::move(piece));
      } else {
        expected.push_back(element);
      }
    }
    EXPECT_EQ(read.value(), expected);
  }
}

// Each piece after the first repeats the last point of the one before, so it adds at most N - 1
// new points, with N the most points one stroke holds. For 2N points the first piece covers 0 to N
// - 1, the second N - 1 to 2N - 2, and a third is needed for the last point. Without the repeated
// point two pieces would do, and the line would have a gap between them.
TEST(SnapshotReader, ALongStrokeGoesOnAsNewStrokesFromItsLastPoint) {
  const auto read = readSnapshotElements(
      encodeSketchElements({StrokeElement{true, true, zigzag(2 * kMaxStrokePoints)}}));
  ASSERT_TRUE(read.isOk()) << read.toString();
  ASSERT_EQ(read.value().size(), 3u);
  // These refer into the result, so read has to outlive them. The size check above must come
  // first, as the indexing itself checks nothing.
  const auto& first = *read.value()[0].as<StrokeElement>();
  const auto& second = *read.value()[1].as<StrokeElement>();
  EXPECT_EQ(first.points.size(), kMaxStrokePoints);
  EXPECT_EQ(second.points.front(), first.points.back());
  // The flags belong to the stroke as a whole and must be carried to each piece; a piece that lost
  // them would be drawn or saved differently from the rest.
  EXPECT_TRUE(second.closed);
  EXPECT_TRUE(second.simulatePressure);
}

// Compares what the pieces erase, not just how many there are. A capsule joins two neighbouring
// points, so the one that spans the joint between two pieces survives only if the later piece
// starts at the last point of the earlier one.
TEST(SnapshotReader, ALongEraserGoesOnAsNewErasersWithTheSameCapsules) {
  std::vector<Offset> offsets;
  for (const PointVector& p : zigzag(2 * kMaxEraserPoints + 5)) offsets.push_back(p.toOffset());
  const EraserElement whole{true, 640, offsets};
  const auto read = readSnapshotElements(encodeSketchElements({whole}));
  ASSERT_TRUE(read.isOk()) << read.toString();
  ASSERT_EQ(read.value().size(), 3u);
  std::vector<EraserSegment> joined;
  for (const SketchElement& element : read.value()) {
    const auto* piece = element.as<EraserElement>();
    ASSERT_NE(piece, nullptr);
    EXPECT_LE(piece->points.size(), kMaxEraserPoints);
    EXPECT_TRUE(piece->closed);
    EXPECT_EQ(piece->size, 640);
    const EraserRuntime runtime(*piece);
    // The segments are copied out, because this runtime lives only for one turn of the loop.
    joined.insert(joined.end(), runtime.segments().begin(), runtime.segments().end());
  }
  // Together the pieces erase with the very capsules of the whole eraser, in its order.
  const EraserRuntime wholeRuntime(whole);
  const auto& expected = wholeRuntime.segments();
  // Has to hold before the loop below, which indexes both lists with the same k. A capsule lost or
  // doubled at a joint already shows up here as a different count.
  ASSERT_EQ(joined.size(), expected.size());
  for (std::size_t k = 0; k < joined.size(); ++k) {
    ASSERT_EQ(joined[k].from(), expected[k].from()) << k;
    ASSERT_EQ(joined[k].to(), expected[k].to()) << k;
  }
}

TEST(SnapshotReader, EveryCutOfABoardFailsAsTheReferenceDoes) {
  const std::string text = encodeSketchElements(writtenBoards().front().second);
  // The range includes the full length, so the last turn reads the uncut board and is the one case
  // that succeeds. Every shorter text lacks at least the closing bracket of the outer array.
  // Length 0 is the empty text.
  for (std::size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(sameOutcome(text.substr(0, length)));
  }
}

TEST(SnapshotReader, EverySingleByteChangeOfABoardReadsAsTheReferenceDoes) {
  // One element of each kind of key: points with pressures, offsets, a fill style, a picture.
  const Elements board = {
      StrokeElement{true, true, {{10, 10, 0.5}, {20, 15, std::nullopt}}},
      EraserElement{true, 30, {{12, 12}}},
      RectBoundsShapeElement{true, FillStyle::fourlines, {0, 200}, {300, 252}},
      ImageElement{false, {100, 100, 160, 180}, "图.png"},
  };
  const std::string text = encodeSketchElements(board);
  // The bytes open or close strings, arrays and objects, split values, and alter numbers; 0xff
  // never occurs in valid UTF-8. Some changes still leave valid JSON, such as a digit turned into
  // 0, and then both readers must return the same changed element.
  const char replacements[] = {'"', '[', ']', '}', ',', '0', '-', 'x', '\xff'};
  // Each byte of the text leads to ten changed copies, nine replacements and one removal, and both
  // readers go through each copy in full. The work therefore grows with the square of the text's
  // length, which is a reason to keep this board short.
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char c : replacements) {
      std::string changed = text;
      changed[at] = c;
      // The trace holds the whole changed text, so a failure can be repeated from the log alone.
      SCOPED_TRACE(changed);
      ASSERT_TRUE(sameOutcome(changed));
    }
    std::string dropped = text;
    dropped.erase(at, 1);
    SCOPED_TRACE(dropped);
    ASSERT_TRUE(sameOutcome(dropped));
  }
}

// Wraps inner in the given number of arrays: nested(2, "7") is [[7]], and depth 0 is inner alone.
// The levels add to those of the text around it.
std::string nested(int depth, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Joins count copies of one point into a JSON array: points(2, "[3,4]") is [[3,4],[3,4]], and a
// count of 0 gives [].
std::string points(int count, const std::string& point) {
  std::string text = "[";
  for (int k = 0; k < count; ++k) text += (k ? "," : "") + point;
  return text + "]";
}

// Runs hand-made texts through both readers and asks only that they agree, so a row does not say
// whether its text is accepted. Many rows put "runtimeType" last or give a key twice: a reader
// that goes through the text once learns the variant only after the values it applies to, and may
// have to replace a value, or a failure, that it has already met.
TEST(SnapshotReader, EdgeInputsReadAsTheReferenceDoes) {
  struct Row {
    const char* name;
    std::string text;
  };
  // The members of a line entry without the braces, so that a row can put further keys in front of
  // them.
  const std::string line = R"("start":[0,0],"end":[1,1],"runtimeType":"line")";
  // The nesting rows count the levels around the nested part. Under an ignored key the outer array
  // and the entry make 2, so 62 more reach the limit of 64 and 63 pass it. Inside a point the list
  // of points and the point itself count too, which leaves 60. The rows of 100,000 levels must end
  // in an ordinary failure; a reader that called itself once per level with no limit could run out
  // of stack.
  const Row rows[] = {
      // The top level.
      {"empty text", ""},
      {"only spaces", " \t\r\n"},
      {"empty array", "[]"},
      {"array with spaces", " [ ] "},
      {"an object", "{}"},
      {"a number", "3"},
      {"a string", R"("x")"},
      {"null", "null"},
      {"trailing content", "[]x"},
      {"two values", "[] []"},
      {"byte order mark", "\xef\xbb\xbf[]"},
      {"invalid UTF-8 in a string", "[{\"x\":\"\xc3\x28\"," + line + "}]"},
      {"control character in a string", "[{\"x\":\"a\tb\"," + line + "}]"},
      {"unpaired surrogate", "[{\"x\":\"\\ud800\"," + line + "}]"},
      // Entries.
      {"entry a number", "[3]"},
      {"entry null", "[null]"},
      {"entry an array", "[[]]"},
      {"good entry then a number", "[{" + line + "},3]"},
      {"type failure then a format failure", R"([{"runtimeType":"line"},{"runtimeType":"blob"}])"},
      {"format failure then a type failure", R"([{"runtimeType":"blob"},{"runtimeType":"line"}])"},
      {"type failure then text that is not JSON", R"([{"runtimeType":"line"},{"x":])"},
      {"type failure then nesting too deep", R"([3,)" + nested(70) + "]"},
      // The variant's name.
      {"runtimeType missing", R"([{"closed":true}])"},
      {"runtimeType null", R"([{"runtimeType":null}])"},
      {"runtimeType unknown", R"([{"runtimeType":"blob"}])"},
      {"runtimeType in CJK", R"([{"runtimeType":"笔画"}])"},
      {"runtimeType escaped", R"([{"start":[0,0],"end":[1,1],"runtimeType":"l\u0069ne"}])"},
      {"runtimeType an integer", R"([{"runtimeType":7}])"},
      {"runtimeType a float", R"([{"runtimeType":7.0}])"},
      {"runtimeType a large integer", R"([{"runtimeType":18446744073709551615}])"},
      {"runtimeType a boolean", R"([{"runtimeType":false}])"},
      {"runtimeType an array", R"([{"runtimeType":[1,"a",{"b":null}]}])"},
      {"runtimeType an object with a key twice", R"([{"runtimeType":{"a":1,"b":2,"a":[3]}}])"},
      {"runtimeType first", R"([{"runtimeType":"line","start":[0,0],"end":[1,1]}])"},
      {"runtimeType given twice",
       R"([{"runtimeType":"blob","start":[0,0],"end":[1,1],"runtimeType":"line"}])"},
      {"runtimeType given twice, last not a string",
       R"([{"runtimeType":"line","start":[0,0],"end":[1,1],"runtimeType":2}])"},
      {"second entry's runtimeType an array", "[{" + line + R"(},{"runtimeType":[]}])"},
      // Keys given twice count with their last value.
      {"start given twice, last broken",
       R"([{"start":[0,0],"start":"x","end":[1,1],"runtimeType":"line"}])"},
      {"start given twice, last good",
       R"([{"start":"x","start":[0,0],"end":[1,1],"runtimeType":"line"}])"},
      {"points given twice",
       R"([{"simulatePressure":true,"points":[5],"points":[[1,2,3]],"runtimeType":"stroke"}])"},
      {"points given twice, last broken",
       R"([{"simulatePressure":true,"points":[[1,2,3]],"points":[[1,2]],"runtimeType":"stroke"}])"},
      {"fileName given twice",
       R"([{"dstRect":[1,2,3,4],"fileName":"a.png","fileName":3,"runtimeType":"image"}])"},
      {"fileName a string after a number",
       R"([{"dstRect":[1,2,3,4],"fileName":3,"fileName":"图.png","runtimeType":"image"}])"},
      // Each bound.
      {"coordinate at the bound", R"([{"start":[1000000,-1e6],"end":[1,1],"runtimeType":"line"}])"},
      {"coordinate past the bound",
       R"([{"start":[1000000.0000001,0],"end":[1,1],"runtimeType":"line"}])"},
      {"negative coordinate past the bound",
       R"([{"start":[0,-1000001],"end":[1,1],"runtimeType":"line"}])"},
      {"width at the bound",
       R"([{"strokeWidth":1000,"start":[0,0],"end":[1,1],"runtimeType":"line"}])"},
      {"width past the bound",
       R"([{"strokeWidth":1000.5,"start":[0,0],"end":[1,1],"runtimeType":"line"}])"},
      {"negative width",
       R"([{"strokeWidth":-0.5,"center":[0,0],"end":[1,1],"runtimeType":"circle"}])"},
      {"eraser size past the bound", R"([{"size":1001,"points":[[0,0]],"runtimeType":"eraser"}])"},
      {"grid at the longest side",
       R"([{"fillStyle":0,"leftTop":[0,0],"rightBottom":[10000,10000],"runtimeType":"rectBoundsShape"}])"},
      {"grid past the longest side",
       R"([{"fillStyle":0,"leftTop":[0,0],"rightBottom":[10000,10000.5],"runtimeType":"rectBoundsShape"}])"},
      {"grid with an unknown code",
       R"([{"fillStyle":-2.5,"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"}])"},
      {"grid code truncated",
       R"([{"fillStyle":1.99,"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"}])"},
      {"grid code past the bound",
       R"([{"fillStyle":1e300,"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"}])"},
      {"picture without area",
       R"([{"dstRect":[0,0,0,5],"fileName":"a.png","runtimeType":"image"}])"},
      {"picture with four entries of which one an array",
       R"([{"dstRect":[0,0,[5],5],"fileName":"a.png","runtimeType":"image"}])"},
      {"picture with more entries",
       R"([{"dstRect":[0,0,5,5,9,"x"],"fileName":"a.png","runtimeType":"image"}])"},
      {"picture dstRect an object",
       R"([{"dstRect":{"a":1,"b":2,"c":3,"d":4},"fileName":"a.png","runtimeType":"image"}])"},
      {"picture name with a slash",
       R"([{"dstRect":[0,0,5,5],"fileName":"a/b.png","runtimeType":"image"}])"},
      {"picture name escaped slash",
       R"([{"dstRect":[0,0,5,5],"fileName":"a\/b.png","runtimeType":"image"}])"},
      {"picture name with a NUL",
       R"([{"dstRect":[0,0,5,5],"fileName":"a\u0000b.png","runtimeType":"image"}])"},
      {"picture name in CJK",
       R"([{"dstRect":[0,0,5,5],"fileName":"照片\u4e00.jpg","runtimeType":"image"}])"},
      {"stroke of the most points", R"([{"simulatePressure":true,"points":)" +
                                        points(10000, "[1,2,0.5]") +
                                        R"(,"runtimeType":"stroke"}])"},
      {"stroke one point longer", R"([{"simulatePressure":true,"points":)" +
                                      points(10001, "[1,2,null]") + R"(,"runtimeType":"stroke"}])"},
      {"stroke of 25,000 points", R"([{"closed":true,"simulatePressure":false,"points":)" +
                                      points(25000, "[-1e6,1e6,1]") +
                                      R"(,"runtimeType":"stroke"}])"},
      {"eraser of 25,000 points",
       R"([{"points":)" + points(25000, "[3,4]") + R"(,"runtimeType":"eraser"}])"},
      // Numbers.
      {"number beyond the double range",
       R"([{"start":[1e400,0],"end":[1,1],"runtimeType":"line"}])"},
      {"number beyond the double range in an ignored key", R"([{"x":-1e400,)" + line + "}]"},
      {"number below the smallest double",
       R"([{"start":[1e-400,0],"end":[1,1],"runtimeType":"line"}])"},
      {"integer beyond 64 bits",
       R"([{"start":[18446744073709551616,0],"end":[1,1],"runtimeType":"line"}])"},
      {"negative integer beyond 64 bits",
       R"([{"start":[-9223372036854775809,0],"end":[1,1],"runtimeType":"line"}])"},
      {"negative zero", R"([{"start":[-0,-0.0],"end":[1,1],"runtimeType":"line"}])"},
      {"leading zero", R"([{"start":[01,0],"end":[1,1],"runtimeType":"line"}])"},
      {"number with a plus", R"([{"start":[+1,0],"end":[1,1],"runtimeType":"line"}])"},
      {"exponent without digits", R"([{"start":[1e,0],"end":[1,1],"runtimeType":"line"}])"},
      // Points.
      {"point an object",
       R"([{"simulatePressure":true,"points":[{"x":1}],"runtimeType":"stroke"}])"},
      {"point a number",
       R"([{"simulatePressure":true,"points":[[1,2,3],4],"runtimeType":"stroke"}])"},
      {"point with an array inside",
       R"([{"simulatePressure":true,"points":[[1,[2],0.5]],"runtimeType":"stroke"}])"},
      {"point with an array as its pressure",
       R"([{"simulatePressure":true,"points":[[1,2,[0.5]]],"runtimeType":"stroke"}])"},
      {"point with a boolean pressure",
       R"([{"simulatePressure":true,"points":[[1,2,true]],"runtimeType":"stroke"}])"},
      {"point with four entries",
       R"([{"simulatePressure":true,"points":[[1,2,0.5,[[7]]]],"runtimeType":"stroke"}])"},
      {"point with two entries read by an eraser",
       R"([{"points":[[1,2],[3,4,"x"]],"runtimeType":"eraser"}])"},
      {"point with one entry read by an eraser",
       R"([{"points":[[1,2],[3]],"runtimeType":"eraser"}])"},
      {"point past the bound after a short one",
       R"([{"simulatePressure":true,"points":[[1,2],[1e7,0,0]],"runtimeType":"stroke"}])"},
      {"negative pressure",
       R"([{"simulatePressure":true,"points":[[1,2,-3]],"runtimeType":"stroke"}])"},
      {"large pressure",
       R"([{"simulatePressure":true,"points":[[1,2,1e300]],"runtimeType":"stroke"}])"},
      {"points an object",
       R"([{"simulatePressure":true,"points":{"a":[1,2,3]},"runtimeType":"stroke"}])"},
      {"points a string", R"([{"simulatePressure":true,"points":"[]","runtimeType":"stroke"}])"},
      {"points of a line ignored", R"([{"points":[5,{"x":[]}],)" + line + "}]"},
      // Nesting.
      {"nesting at the limit in an ignored key", "[{\"x\":" + nested(62) + "," + line + "}]"},
      {"nesting one past the limit in an ignored key", "[{\"x\":" + nested(63) + "," + line + "}]"},
      {"nesting at the limit in a point", R"([{"simulatePressure":true,"points":[[1,2,)" +
                                              nested(60) + R"(]],"runtimeType":"stroke"}])"},
      {"nesting past the limit in a point", R"([{"simulatePressure":true,"points":[[1,2,)" +
                                                nested(61) + R"(]],"runtimeType":"stroke"}])"},
      {"nesting at the limit as the runtimeType", R"([{"runtimeType":)" + nested(62) + "}]"},
      {"deep nesting as the runtimeType", R"([{"runtimeType":)" + nested(100000) + "}]"},
      {"deep nesting at the top", nested(100000)},
      {"brackets inside a text", "[{\"x\":\"" + std::string(100, '[') + "\"," + line + "}]"},
      {"CJK keys ignored", R"([{"笔":"画","start":[0,0],"end":[1,1],"runtimeType":"line"}])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // EXPECT lets the remaining rows run after a mismatch, so one run shows all the rows that
    // differ.
    EXPECT_TRUE(sameOutcome(row.text));
  }
}

// Numbers read as the full parser reads them, to the bit: integers that fit 64 bits as integers
// (so "-0" is a plain zero), anything else as the nearest double.
TEST(SnapshotReader, NumbersAreTheFullParsersToTheBit) {
  // The values sit where rounding shows. 9007199254740993 is 2^53 + 1, which no double holds, so
  // it becomes 9007199254740992. 18446744073709551615 is the largest unsigned 64-bit integer, and
  // the next entry no longer fits an integer at all. 4.9e-324 is the smallest double above zero,
  // 2.2250738585072011e-308 lies just below the smallest normal one, and 1e-400 becomes zero.
  for (const std::string number :
       {"-0", "-0.0", "0", "1E2", "1e+2", "2.5e-3", "9007199254740993", "-9223372036854775808",
        "18446744073709551615", "123456789012345678901234567890",
        "0.1000000000000000055511151231257827021181583404541015625", "4.9e-324",
        "2.2250738585072011e-308", "1e-400"}) {
    SCOPED_TRACE(number);
    // The number stands as a pressure because coordinates are held to a bound of 1e6, and most of
    // the large values here would be refused as one.
    const std::string text =
        R"([{"simulatePressure":false,"points":[[1,2,)" + number + R"(]],"runtimeType":"stroke"}])";
    const auto streamed = readSnapshotElements(text);
    const auto reference = readThroughJsonValue(text);
    ASSERT_TRUE(streamed.isOk()) << streamed.toString();
    ASSERT_TRUE(reference.isOk()) << reference.toString();
    // Gives nullopt if the first element is not a stroke, and at() throws on an empty list, so an
    // unexpected result ends in a failed test and not in a stray read.
    const auto pressure = [](const Elements& elements) {
      const auto* stroke = elements.at(0).as<StrokeElement>();
      return stroke ? stroke->points.items().at(0).pressure : std::nullopt;
    };
    const auto read = pressure(streamed.value());
    const auto expected = pressure(reference.value());
    // Both must be present before they are dereferenced below. Two missing pressures would be
    // equal, but would say nothing about the number.
    ASSERT_TRUE(read && expected);
    // Compared as bits because == treats 0.0 and -0.0 as equal, and "-0" and "-0.0" are expected
    // to differ in just the sign bit.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(*expected));
  }
}

// Fixes the wording itself. The tests against the reference would still pass if both readers
// changed their text in the same way, but these rows would not.
TEST(SnapshotReader, FailuresNameTheVariantAndTheKey) {
  struct Row {
    const char* name;
    const char* text;
    const char* error;
  };
  // A failure inside an entry names the variant and the key, then the reason; without a known
  // variant only SketchElement is named. A "runtimeType" that is not a string is quoted back as
  // compact JSON. In the last row the brackets are never closed, so the nesting failure has to be
  // raised when the limit is passed, before the reader finds that the text has ended.
  const Row rows[] = {
      {"missing key", R"([{"runtimeType":"line"}])",
       "TypeError: SketchElement.line \"start\": missing"},
      {"point past the bound",
       R"([{"simulatePressure":true,"points":[[1,2,3],[1e7,0,0]],"runtimeType":"stroke"}])",
       "TypeError: SketchElement.stroke \"points\": number out of range"},
      {"short offset of an eraser", R"([{"points":[[1,2],[3]],"runtimeType":"eraser"}])",
       "TypeError: SketchElement.eraser \"points\": an offset needs two entries"},
      {"pressure a string",
       R"([{"simulatePressure":true,"points":[[1,2,"x"]],"runtimeType":"stroke"}])",
       "TypeError: SketchElement.stroke \"points\": expected a number or null for the pressure"},
      {"grid too large",
       R"([{"fillStyle":0,"leftTop":[0,0],"rightBottom":[10001,1],"runtimeType":"rectBoundsShape"}])",
       "TypeError: SketchElement.rectBoundsShape \"rightBottom\": a grid is at most "
       "10000.000000 on each side"},
      {"unknown variant", R"([{"runtimeType":"blob"}])",
       "FormatException: SketchElement \"runtimeType\": Invalid union type \"blob\"!"},
      {"variant an array", R"([{"runtimeType":[1,{"a":2}]}])",
       "FormatException: SketchElement \"runtimeType\": Invalid union type \"[1,{\"a\":2}]\"!"},
      {"entry not an object", "[[]]", "TypeError: SketchElement: expected a JSON object"},
      {"top level not an array", "{}", "TypeError: the board's elements: expected a JSON array"},
      {"nesting too deep",
       "[{\"x\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       "FormatException: the JSON text nests deeper than 64 levels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto read = readSnapshotElements(row.text);
    // Stops this test if the text was accepted, since the next line takes the error out of the
    // result.
    ASSERT_TRUE(read.isError());
    EXPECT_EQ(read.error()->toString(), row.error);
  }
}

}  // namespace
}  // namespace solvane::whiteboard
