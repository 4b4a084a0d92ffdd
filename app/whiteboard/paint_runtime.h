#pragma once

class QPainter;
class QPainterPath;

namespace solvane::whiteboard {

class ElementRuntime;

// Draws any runtime in its standard look, antialiased: ink in opaque black (strokes and rings
// filled, lines stroked with round ends at their width), grids and pictures as they draw
// themselves; an eraser draws nothing.
void paintRuntime(QPainter& painter, const ElementRuntime& runtime);

// A copy of the path that shares nothing with it. Filling a path caches its converted form in the
// data copies share, so a path filled from several threads at once is filled through copies of
// its own on each.
QPainterPath unsharedPath(const QPainterPath& path);

}  // namespace solvane::whiteboard
