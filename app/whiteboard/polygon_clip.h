#pragma once

#include "app/whiteboard/geometry.h"

#include <QPointF>

#include <vector>

namespace solvane::whiteboard {

// A closed polygon as its corners; the last joins the first.
using Polygon = std::vector<QPointF>;

// The part of a closed polygon between two rows (top <= y <= bottom), two columns, or inside a
// rectangle. Clipping keeps the winding number of every point inside, so the part fills there
// exactly as the whole polygon does, whatever its self-intersections; a part with fewer than
// three corners covers nothing. Each costs one pass over the corners.
Polygon clipRows(const Polygon& polygon, double top, double bottom);
Polygon clipColumns(const Polygon& polygon, double left, double right);
Polygon clipToRect(const Polygon& polygon, const Rect& rect);

}  // namespace solvane::whiteboard
