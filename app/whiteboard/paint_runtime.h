#pragma once

class QPainter;

namespace solvane::whiteboard {

class ElementRuntime;

// Draws any runtime in its standard look, antialiased: ink in opaque black (strokes and rings
// filled, lines stroked with round ends at their width), grids and pictures as they draw
// themselves; an eraser draws nothing.
void paintRuntime(QPainter& painter, const ElementRuntime& runtime);

}  // namespace solvane::whiteboard
