// Reads a snapshot text with the board's streaming reader and, as a reference, as a JSON value
// first and then entry by entry. Both must accept the same texts with the same elements, and
// refuse the others with failures of the same class and text.
#include "app/whiteboard/element_read_error.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/snapshot_reader.h"
#include "toolkit/core/json_reader.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace sw = solvane::whiteboard;
using Elements = std::vector<sw::SketchElement>;

namespace {

// Parses the whole text before looking at any element, then converts entry by entry and stops at
// the first one that fails. For the comparison to hold, the errors and the splitting of long
// elements here must match what the streaming reader gives.
solvane::Result<Elements> readThroughJsonValue(std::string_view text) {
  using R = solvane::Result<Elements>;
  auto parsed = solvane::readJson(text, sw::kMaxNesting);
  if (parsed.isError()) {
    // Only a GenericError carries the bare parser message; for another error class the pointer is
    // null and its toString() stands in.
    const auto failure = parsed.errorAs<solvane::GenericError>();
    return R::error(solvane::makeAppError<sw::ElementFormatError>(
        "", "", failure ? failure->message() : parsed.error()->toString()));
  }
  const sw::Json json = std::move(parsed).value();
  // Valid JSON of another shape, such as `{}`, gets here and is a type error, not a format error.
  if (!json.is_array()) {
    return R::error(
        solvane::makeAppError<sw::ElementTypeError>("the board's elements: expected a JSON array"));
  }
  Elements elements;
  for (const sw::Json& entry : json) {
    auto element = sw::sketchElementFromJson(entry);
    if (element.isError()) return R::error(element.error());
    // One stroke may become several elements, and its pieces take its place in the list, so order
    // is kept. Erasers below work the same way.
    if (const auto* stroke = element.value().as<sw::StrokeElement>()) {
      for (sw::StrokeElement& piece : sw::splitStroke(*stroke)) {
        elements.emplace_back(std::move(piece));
      }
    } else if (const auto* eraser = element.value().as<sw::EraserElement>()) {
      for (sw::EraserElement& piece : sw::splitEraser(*eraser)) {
        elements.emplace_back(std::move(piece));
      }
    } else {
      elements.push_back(std::move(element).value());
    }
  }
  return R::ok(std::move(elements));
}

}  // namespace

// A trap ends the process, which the fuzzer records as a finding; returning 0 means the two
// readers agreed on this input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto streamed = sw::readSnapshotElements(text);
  const auto reference = readThroughJsonValue(text);
  if (streamed.isOk() != reference.isOk()) {
    std::fprintf(stderr, "streamed: %s\nreference: %s\n", streamed.toString().c_str(),
                 reference.toString().c_str());
    __builtin_trap();
  }
  if (streamed.isOk()) {
    if (streamed.value() != reference.value()) __builtin_trap();
    return 0;
  }
  // Past the checks above both results are errors, so both pointers can be read.
  const solvane::AppError& a = *streamed.error();
  const solvane::AppError& b = *reference.error();
  // typeid on a reference gives the error's dynamic class, so two classes with equal text still
  // count as a difference.
  if (typeid(a) != typeid(b) || a.toString() != b.toString()) {
    std::fprintf(stderr, "streamed: %s\nreference: %s\n", a.toString().c_str(),
                 b.toString().c_str());
    __builtin_trap();
  }
  return 0;
}
