/*
 * Pins the JSON form of sketch elements from both sides: exact texts fix what is written, and
 * those texts, sparse ones and broken ones fix what is read. Single elements go through
 * Json::parse and then the element reader, while lists go through encodeSketchElements and
 * decodeSketchElements, which take raw text and so also meet malformed JSON. A failed read returns
 * a Result holding ElementFormatError when the text or the variant tag is not understood, or
 * ElementTypeError when valid JSON has the wrong shape or values. The tables share one pattern, in
 * which SCOPED_TRACE puts the row's name into the failure message.
 */
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/element_read_error.h"

#include "tests/whiteboard/printers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace solvane::whiteboard {
namespace {

// The text must already be valid JSON, because Json::parse runs before the reader under test.
// Malformed text is tried through decodeSketchElements instead.
Result<SketchElement> read(const std::string& text) {
  return sketchElementFromJson(Json::parse(text));
}

// Comparing dumped text rather than Json values makes key order and the spelling of numbers count,
// so 1 in place of 1.0 fails a test.
std::string written(const SketchElement& element) { return sketchElementToJson(element).dump(); }

// Whole numbers held as doubles keep their ".0", a missing pressure is written as null rather than
// left out, and runtimeType comes last.
TEST(SketchElementJson, WritesEveryVariantWithItsKeyOrderAndNumberForm) {
  struct Row {
    const char* name;
    SketchElement element;
    const char* text;
  };
  // The image row shows a change of form: the element holds left, top, right and bottom {10, 20,
  // 40, 60}, but dstRect is written as left, top, width and height, so 40 - 10 gives 30 and 60 -
  // 20 gives 40. The grid row stores its fill style as the integer code 1, so changing the codes
  // would change the meaning of stored sketches.
  const Row rows[] = {
      {"stroke", StrokeElement{true, true, {{1, 2, 1.0}, {3.5, 4, std::nullopt}}},
       R"({"closed":true,"simulatePressure":true,"points":[[1.0,2.0,1.0],[3.5,4.0,null]],"runtimeType":"stroke"})"},
      {"eraser", EraserElement{true, 30, {{1, 2}, {3, 4}}},
       R"({"closed":true,"size":30.0,"points":[[1.0,2.0],[3.0,4.0]],"runtimeType":"eraser"})"},
      {"line", LineElement{false, true, 2, {0, 0}, {0.1, 5}},
       R"({"closed":false,"dashed":true,"strokeWidth":2.0,"start":[0.0,0.0],"end":[0.1,5.0],"runtimeType":"line"})"},
      {"circle", CircleElement{true, 2, {10, 10}, {13, 14}},
       R"({"closed":true,"strokeWidth":2.0,"center":[10.0,10.0],"end":[13.0,14.0],"runtimeType":"circle"})"},
      {"grid", RectBoundsShapeElement{true, FillStyle::fourlines, {0, 0}, {200, 64}},
       R"({"closed":true,"fillStyle":1,"leftTop":[0.0,0.0],"rightBottom":[200.0,64.0],"runtimeType":"rectBoundsShape"})"},
      {"image", ImageElement{true, {10, 20, 40, 60}, "1700000000000_123456.png"},
       R"({"closed":true,"dstRect":[10.0,20.0,30.0,40.0],"fileName":"1700000000000_123456.png","runtimeType":"image"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row takes both routes, the free functions and the members of SketchElement, in both
    // directions, so the two cannot drift apart unnoticed.
    EXPECT_EQ(written(row.element), row.text);
    EXPECT_EQ(row.element.toJson().dump(), row.text);
    EXPECT_EQ(SketchElement::fromJson(Json::parse(row.text)).value(), row.element);
    const auto back = read(row.text);
    ASSERT_TRUE(back.isOk()) << back.toString();
    EXPECT_EQ(back.value(), row.element);
  }
}

TEST(SketchElementJson, EncodesCompactlyAndDecodesInOrder) {
  const std::vector<SketchElement> elements = {
      LineElement{true, false, 3, {1, 1}, {2, 2}},
      StrokeElement{true, false, {{5, 6, 0.25}}},
  };
  const std::string text = encodeSketchElements(elements);
  // Looking for a single space is enough to prove compact output here, since these elements hold
  // only numbers and fixed words that contain none.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.front(), '[');
  const auto back = decodeSketchElements(text);
  ASSERT_TRUE(back.isOk());
  EXPECT_EQ(back.value(), elements);
  // An empty list is still written as a JSON array. Empty text would not do, because decoding
  // refuses it as a format failure.
  EXPECT_EQ(encodeSketchElements({}), "[]");
}

// A key given as null counts as a missing one. The defaults fixed here are false for closed and
// dashed, 2 for the width of lines and circles, and 30 for the eraser's size; changing one would
// alter how a text that omits the key is read.
TEST(SketchElementJson, AppliesDefaultsForOptionalKeys) {
  struct Row {
    const char* name;
    const char* text;
    SketchElement expected;
  };
  // The dstRect row reverses the conversion made on writing: [10,20,30,40] gives a right edge of
  // 10 + 30 = 40 and a bottom edge of 20 + 40 = 60. A fill style of 1.9 becomes code 1, where
  // rounding would give 2. In a stroke point the third entry is the pressure, a fourth is ignored,
  // and a pressure of -0.5 is raised to 0 instead of failing the element.
  const Row rows[] = {
      {"line without width and dashes", R"({"start":[0,0],"end":[5,5],"runtimeType":"line"})",
       LineElement{false, false, 2, {0, 0}, {5, 5}}},
      {"line with explicit nulls",
       R"({"closed":null,"dashed":null,"strokeWidth":null,"start":[0,0],"end":[5,5],"runtimeType":"line"})",
       LineElement{false, false, 2, {0, 0}, {5, 5}}},
      {"eraser without size", R"({"points":[[1,2]],"runtimeType":"eraser"})",
       EraserElement{false, 30, {{1, 2}}}},
      {"circle without width",
       R"({"closed":true,"center":[0,0],"end":[3,4],"runtimeType":"circle"})",
       CircleElement{true, 2, {0, 0}, {3, 4}}},
      {"dstRect read as width and height",
       R"({"dstRect":[10,20,30,40],"fileName":"a.png","runtimeType":"image"})",
       ImageElement{false, {10, 20, 40, 60}, "a.png"}},
      {"fill style truncated toward zero",
       R"({"fillStyle":1.9,"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})",
       RectBoundsShapeElement{false, FillStyle::fourlines, {0, 0}, {1, 1}}},
      {"point pressure null",
       R"({"simulatePressure":true,"points":[[5,6,null]],"runtimeType":"stroke"})",
       StrokeElement{false, true, {{5, 6, std::nullopt}}}},
      {"point pressure number",
       R"({"simulatePressure":true,"points":[[5,6,0.5]],"runtimeType":"stroke"})",
       StrokeElement{false, true, {{5, 6, 0.5}}}},
      {"extra entries and keys ignored",
       R"({"simulatePressure":false,"points":[[5,6,0.5,9]],"colour":"red","runtimeType":"stroke"})",
       StrokeElement{false, false, {{5, 6, 0.5}}}},
      {"negative pressure repaired to zero",
       R"({"simulatePressure":false,"points":[[5,6,-0.5]],"runtimeType":"stroke"})",
       StrokeElement{false, false, {{5, 6, 0.0}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto element = read(row.text);
    ASSERT_TRUE(element.isOk()) << element.toString();
    EXPECT_EQ(element.value(), row.expected);
  }
}

TEST(SketchElementJson, UnknownOrMissingRuntimeTypeIsAFormatFailure) {
  struct Row {
    const char* name;
    const char* text;
    const char* message;
  };
  // The message quotes the tag's value as text: a missing key shows as null, the number 7 as 7,
  // and a string without a second pair of quotes.
  const Row rows[] = {
      {"missing", R"({"closed":true})", "Invalid union type \"null\"!"},
      {"unknown", R"({"runtimeType":"blob"})", "Invalid union type \"blob\"!"},
      {"not a string", R"({"runtimeType":7})", "Invalid union type \"7\"!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto element = read(row.text);
    ASSERT_TRUE(element.isError());
    const auto failure = element.errorAs<ElementFormatError>();
    // The pointer is null when the error is of another type, so this must stop the test before the
    // fields below are read through it.
    ASSERT_NE(failure, nullptr) << element.toString();
    EXPECT_EQ(failure->key(), "runtimeType");
    EXPECT_EQ(failure->typeName(), "SketchElement");
    EXPECT_EQ(failure->message(), row.message);
  }
}

// Each row names a known runtimeType, so the variant is chosen first and the failure comes from
// reading its fields. With an unknown tag the same text would give a format failure instead.
TEST(SketchElementJson, BrokenElementsAreTypeFailures) {
  struct Row {
    const char* name;
    const char* text;
  };
  // The limits differ by kind of value. A grid is also bounded by the distance between its
  // corners: from 0 to 10001 is one unit too long, though far smaller coordinates than the 2e6
  // refused for a line. A picture needs a positive width and height, so the third and fourth
  // entries of dstRect cannot be 0 or -5. In the backslash row the doubled character is a JSON
  // escape, so the name read holds a single backslash.
  const Row rows[] = {
      {"closed not a boolean",
       R"({"closed":"yes","start":[0,0],"end":[1,1],"runtimeType":"line"})"},
      {"stroke without points", R"({"simulatePressure":true,"runtimeType":"stroke"})"},
      {"stroke without simulatePressure", R"({"points":[],"runtimeType":"stroke"})"},
      {"simulatePressure a number", R"({"simulatePressure":1,"points":[],"runtimeType":"stroke"})"},
      {"point with two entries",
       R"({"simulatePressure":true,"points":[[5,6]],"runtimeType":"stroke"})"},
      {"point not an array", R"({"simulatePressure":true,"points":[5],"runtimeType":"stroke"})"},
      {"pressure a string",
       R"({"simulatePressure":true,"points":[[5,6,"x"]],"runtimeType":"stroke"})"},
      {"eraser without points", R"({"size":30,"runtimeType":"eraser"})"},
      {"eraser offset with one entry", R"({"points":[[1]],"runtimeType":"eraser"})"},
      {"eraser size a string", R"({"size":"big","points":[],"runtimeType":"eraser"})"},
      {"line without start", R"({"end":[1,1],"runtimeType":"line"})"},
      {"line without end", R"({"start":[1,1],"runtimeType":"line"})"},
      {"line dashed a string", R"({"dashed":"no","start":[0,0],"end":[1,1],"runtimeType":"line"})"},
      {"line width a boolean",
       R"({"strokeWidth":true,"start":[0,0],"end":[1,1],"runtimeType":"line"})"},
      {"circle without center", R"({"end":[1,1],"runtimeType":"circle"})"},
      {"circle without end", R"({"center":[1,1],"runtimeType":"circle"})"},
      {"grid without fill style",
       R"({"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})"},
      {"grid with unknown code",
       R"({"fillStyle":7,"leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})"},
      {"grid fill style a string",
       R"({"fillStyle":"a","leftTop":[0,0],"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})"},
      {"grid without leftTop",
       R"({"fillStyle":0,"rightBottom":[1,1],"runtimeType":"rectBoundsShape"})"},
      {"grid without rightBottom",
       R"({"fillStyle":0,"leftTop":[1,1],"runtimeType":"rectBoundsShape"})"},
      {"image without dstRect", R"({"fileName":"a.png","runtimeType":"image"})"},
      {"image dstRect with three entries",
       R"({"dstRect":[1,2,3],"fileName":"a.png","runtimeType":"image"})"},
      {"image without fileName", R"({"dstRect":[1,2,3,4],"runtimeType":"image"})"},
      {"image fileName a number", R"({"dstRect":[1,2,3,4],"fileName":5,"runtimeType":"image"})"},
      {"image fileName with a slash",
       R"({"dstRect":[1,2,3,4],"fileName":"../../x.png","runtimeType":"image"})"},
      {"image fileName with a backslash",
       R"({"dstRect":[1,2,3,4],"fileName":"a\\b.png","runtimeType":"image"})"},
      {"image fileName dot dot", R"({"dstRect":[1,2,3,4],"fileName":"..","runtimeType":"image"})"},
      {"image fileName empty", R"({"dstRect":[1,2,3,4],"fileName":"","runtimeType":"image"})"},
      {"coordinate beyond the bound", R"({"start":[2e6,0],"end":[1,1],"runtimeType":"line"})"},
      {"stroke point beyond the bound",
       R"({"simulatePressure":true,"points":[[0,-1e12,0.5]],"runtimeType":"stroke"})"},
      {"width beyond the bound",
       R"({"strokeWidth":1e9,"center":[0,0],"end":[1,1],"runtimeType":"circle"})"},
      {"dstRect beyond the bound",
       R"({"dstRect":[0,0,1e300,5],"fileName":"a.png","runtimeType":"image"})"},
      {"picture without height",
       R"({"dstRect":[0,0,680,0],"fileName":"a.png","runtimeType":"image"})"},
      {"picture with a negative width",
       R"({"dstRect":[0,0,-5,50],"fileName":"a.png","runtimeType":"image"})"},
      {"line wider than the widest pen",
       R"({"dashed":true,"strokeWidth":1e6,"start":[0,0],"end":[1e6,0],"runtimeType":"line"})"},
      {"line with a negative width",
       R"({"strokeWidth":-1,"start":[0,0],"end":[1,1],"runtimeType":"line"})"},
      {"eraser larger than the largest",
       R"({"size":5000,"points":[[0,0]],"runtimeType":"eraser"})"},
      {"grid across the whole coordinate range",
       R"({"fillStyle":0,"leftTop":[-1e6,-1e6],"rightBottom":[1e6,1e6],"runtimeType":"rectBoundsShape"})"},
      {"grid one unit longer than the longest",
       R"({"fillStyle":1,"leftTop":[0,0],"rightBottom":[10001,64],"runtimeType":"rectBoundsShape"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto element = read(row.text);
    ASSERT_TRUE(element.isError());
    // Only the error's type is compared, not its message or key. A new row should therefore have a
    // single flaw, or a second one could hide that the intended check no longer works.
    EXPECT_NE(element.errorAs<ElementTypeError>(), nullptr) << element.toString();
  }
}

// The limits are inclusive: values exactly at them must survive writing and reading. The line
// spans twice kMaxCoordinate, which shows that its length has no bound of its own as a grid's side
// has, and the eraser's size shares kMaxStrokeWidth with the line.
TEST(SketchElementJson, TheLargestGridAndWidestLineAnEditCanMakeReadBack) {
  const std::vector<SketchElement> largest = {
      RectBoundsShapeElement{true, FillStyle::hanziGrid, {0, 0}, {kMaxGridSide, kMaxGridSide}},
      LineElement{true, true, kMaxStrokeWidth, {-kMaxCoordinate, 0}, {kMaxCoordinate, 0}},
      EraserElement{true, kMaxStrokeWidth, {{0, 0}}},
  };
  const auto back = decodeSketchElements(encodeSketchElements(largest));
  ASSERT_TRUE(back.isOk()) << back.toString();
  EXPECT_EQ(back.value(), largest);
}

TEST(SketchElementJson, AnElementWithManyKeysReadsInLinearTime) {
  // Reading one key at a time into an ordered object searched every earlier key: 100,000
  // unknown keys took minutes. They are ignored, and the element reads.
  std::string text = R"([{"start":[0,0],"end":[1,1],)";
  // The keys k0 to k99999 are all distinct, and runtimeType follows them, so the variant is known
  // only after the whole object has been passed. No time is measured: a slow reader shows up as a
  // long run, not as a failed expectation.
  for (int i = 0; i < 100000; ++i) text += "\"k" + std::to_string(i) + "\":0,";
  text += R"("runtimeType":"line"}])";
  const auto elements = decodeSketchElements(text);
  ASSERT_TRUE(elements.isOk()) << elements.toString();
  EXPECT_EQ(elements.value().size(), 1u);
}

TEST(SketchElementJson, NonFiniteNumbersAreRefusedAndNonFinitePressureDropped) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  // JSON has no spelling for NaN or infinity, so each value is put into an already parsed object
  // rather than written in the text.
  for (double value : values) {
    SCOPED_TRACE(value);
    Json line = Json::parse(R"({"start":[0,0],"end":[1,1],"runtimeType":"line"})");
    line["end"][1] = value;
    EXPECT_NE(sketchElementFromJson(line).errorAs<ElementTypeError>(), nullptr);

    Json circle = Json::parse(R"({"center":[0,0],"end":[1,1],"runtimeType":"circle"})");
    circle["strokeWidth"] = value;
    EXPECT_NE(sketchElementFromJson(circle).errorAs<ElementTypeError>(), nullptr);

    Json stroke =
        Json::parse(R"({"simulatePressure":true,"points":[[5,6,0.5]],"runtimeType":"stroke"})");
    // Pressure is optional, so a value that is not finite can be read as absent and the point
    // kept. The coordinate and the width above have no such fallback once given, and fail the
    // element.
    stroke["points"][0][2] = value;
    const auto read = sketchElementFromJson(stroke);
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.value(), SketchElement(StrokeElement{false, true, {{5, 6, std::nullopt}}}));
  }
  // A number too large for a double is not JSON this reader accepts.
  EXPECT_NE(decodeSketchElements(R"([{"start":[1e400,0],"end":[1,1],"runtimeType":"line"}])")
                .errorAs<ElementFormatError>(),
            nullptr);
}

TEST(SketchElementJson, DecodingTellsFormatFailuresFromTypeFailures) {
  struct Row {
    const char* name;
    const char* text;
    // True expects ElementFormatError and false expects ElementTypeError.
    bool formatFailure;
  };
  // An object at the top level is a type failure even though it also lacks runtimeType, so the
  // list's shape is judged before any tag is looked for. The last row has a known tag but no start
  // or end, which makes it a type failure too.
  const Row rows[] = {
      {"not JSON", "[{\"closed\":", true},
      {"empty text", "", true},
      {"unknown variant in the list", R"([{"runtimeType":"blob"}])", true},
      {"top level an object", "{}", false},
      {"entry not an object", "[3]", false},
      {"entry with a missing key", R"([{"runtimeType":"line"}])", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto elements = decodeSketchElements(row.text);
    ASSERT_TRUE(elements.isError());
    // Both types are checked, so an error that matches neither of them fails the row as well.
    EXPECT_EQ(elements.errorAs<ElementFormatError>() != nullptr, row.formatFailure);
    EXPECT_EQ(elements.errorAs<ElementTypeError>() != nullptr, !row.formatFailure);
  }
}

TEST(SketchElementJson, DeeplyNestedTextIsAFormatFailureNotACrash) {
  // Opening and closing brackets match in number, so the text stays well-formed JSON and depth is
  // what sets it apart.
  auto nested = [](const std::string& before, int depth, const std::string& after) {
    return before + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + after;
  };
  struct Row {
    const char* name;
    std::string text;
  };
  // The outer list and the element already use two levels. In the last row kMaxNesting - 1 more
  // make kMaxNesting + 1, one too many. The key x would otherwise be ignored and the rest is a
  // readable eraser, so the refusal there comes from the depth.
  const Row rows[] = {
      {"as the runtimeType", nested(R"([{"runtimeType":)", 100000, "}]")},
      {"under an ignored key",
       nested(R"([{"x":)", 100000, R"(,"points":[],"runtimeType":"eraser"}])")},
      {"just past the limit",
       nested(R"([{"x":)", kMaxNesting - 1, R"(,"points":[],"runtimeType":"eraser"}])")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto elements = decodeSketchElements(row.text);
    ASSERT_TRUE(elements.isError());
    EXPECT_NE(elements.errorAs<ElementFormatError>(), nullptr) << elements.toString();
  }
  // Brackets inside texts do not count, and nesting up to the limit still reads.
  const auto within =
      decodeSketchElements(nested(R"([{"x":")" + std::string(100, '[') + R"(","y":)",
                                  kMaxNesting - 2, R"(,"points":[],"runtimeType":"eraser"}])"));
  // Here 2 + (kMaxNesting - 2) is exactly the limit. The 100 unclosed brackets in the string under
  // x would push the count past it if they were counted.
  ASSERT_TRUE(within.isOk()) << within.toString();
  EXPECT_EQ(within.value().size(), 1u);
}

// A name needs no extension and may hold characters outside ASCII. The last case has no separator
// and is not exactly two dots, yet it is refused, so the rule is stricter than turning away the
// name ".." alone.
TEST(SketchElementJson, BareFileNames) {
  EXPECT_TRUE(isBareFileName("1700000000000_123456.png"));
  EXPECT_TRUE(isBareFileName("photo"));
  EXPECT_TRUE(isBareFileName("图片.JPG"));
  EXPECT_FALSE(isBareFileName(""));
  EXPECT_FALSE(isBareFileName("."));
  EXPECT_FALSE(isBareFileName(".."));
  EXPECT_FALSE(isBareFileName("a/b.png"));
  EXPECT_FALSE(isBareFileName("/etc/passwd"));
  EXPECT_FALSE(isBareFileName("a\\b.png"));
  EXPECT_FALSE(isBareFileName("..png"));
}

}  // namespace
}  // namespace solvane::whiteboard
