// Reads a snapshot text as the board's restore does and draws every element it accepts, open
// pictures also grabbed at each handle and dragged, onto a small picture. What the reader
// accepts must draw in bounded time, keep finite geometry on the board, read back equal after
// writing, and still be readable after the edits.
#include "app/whiteboard/circle_runtime.h"
#include "app/whiteboard/element_limits.h"
#include "app/whiteboard/eraser_runtime.h"
#include "app/whiteboard/image_runtime.h"
#include "app/whiteboard/line_runtime.h"
#include "app/whiteboard/paint_runtime.h"
#include "app/whiteboard/rect_bounds_shape_runtime.h"
#include "app/whiteboard/sketch_element_json.h"
#include "app/whiteboard/stroke_runtime.h"
#include "fuzz/fuzz_support.h"

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <string_view>

namespace sw = solvane::whiteboard;

namespace {

std::unique_ptr<sw::ElementRuntime> runtimeFor(const sw::SketchElement& element,
                                               const QImage& picture) {
  std::unique_ptr<sw::ElementRuntime> runtime;
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, sw::StrokeElement>) {
          runtime = std::make_unique<sw::StrokeRuntime>(e);
        } else if constexpr (std::is_same_v<T, sw::EraserElement>) {
          runtime = std::make_unique<sw::EraserRuntime>(e);
        } else if constexpr (std::is_same_v<T, sw::LineElement>) {
          runtime = std::make_unique<sw::LineRuntime>(e);
        } else if constexpr (std::is_same_v<T, sw::CircleElement>) {
          runtime = std::make_unique<sw::CircleRuntime>(e);
        } else if constexpr (std::is_same_v<T, sw::RectBoundsShapeElement>) {
          runtime = std::make_unique<sw::RectBoundsShapeRuntime>(e);
        } else {
          runtime = std::make_unique<sw::ImageRuntime>(e, picture);
        }
      },
      element.value());
  return runtime;
}

// Grabs an open picture at each handle and inside, and moves it; its rectangle stays finite.
void editPicture(sw::ImageRuntime& image) {
  const sw::Rect d = image.picture().dstRect;
  for (const sw::Offset& at : {d.topCenter(), d.centerRight(), d.bottomCenter(), d.centerLeft(),
                               sw::Offset{(d.left + d.right) / 2, (d.top + d.bottom) / 2}}) {
    image.grab(at);
    image.dragOrResize({7, -3}, at + sw::Offset{7, -3});
    image.dragOrResize({-40, 25}, at + sw::Offset{-33, 22});
    if (!sw::isWithinBoard(image.picture().dstRect)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  solvane::fuzz::startGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto elements = sw::decodeSketchElements(text);
  if (elements.isError()) return 0;

  // What was read writes and reads back as the same board.
  const auto again = sw::decodeSketchElements(sw::encodeSketchElements(elements.value()));
  if (again.isError() || again.value() != elements.value()) __builtin_trap();

  QImage picture(3, 2, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::blue);
  QImage canvas(128, 128, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  for (const sw::SketchElement& element : elements.value()) {
    auto runtime = runtimeFor(element, picture);
    if (runtime->kind() == sw::RuntimeKind::image && !element.closed()) {
      editPicture(static_cast<sw::ImageRuntime&>(*runtime));
    }
    // Once where the board starts, once at the element's own corner.
    sw::paintRuntime(painter, *runtime);
    const sw::Rect bounds = runtime->bounds();
    painter.save();
    painter.translate(-bounds.left, -bounds.top);
    sw::paintRuntime(painter, *runtime);
    painter.restore();
    runtime->finish();
    sw::paintRuntime(painter, *runtime);
    // Whatever the board holds after an edit is saved, and the next load must take it.
    if (sw::decodeSketchElements(sw::encodeSketchElements({runtime->element()})).isError()) {
      __builtin_trap();
    }
  }
  return 0;
}
