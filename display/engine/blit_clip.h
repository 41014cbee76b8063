// Keeping copies inside their destination: every blit that composes the
// display clips its destination rectangle to the destination surface first,
// so a rectangle that reaches past the screen shows what fits instead of
// failing the whole copy.
#pragma once

#include "platform/display/surface.h"

// Cuts dst to bounds and src by the same share (a stretched copy keeps its
// scale; a mirrored one loses the source side that lands on the cut). False
// when nothing of either is left.
bool ClipBlitToBounds(tessaly::display::Rect& dst, tessaly::display::Rect& src,
                      const tessaly::display::Rect& bounds, bool mirrorLeftRight = false,
                      bool mirrorUpDown = false);

// The smallest rectangle holding both; an empty one counts as nothing.
tessaly::display::Rect UnionRect(const tessaly::display::Rect& a, const tessaly::display::Rect& b);

// The rectangle moved by dx, dy.
tessaly::display::Rect OffsetRect(const tessaly::display::Rect& r, int32_t dx, int32_t dy);

// The rectangles of a canvas copy from a source of width by height: the
// given source rectangle (none: the whole source), which must lie inside
// the source and not be empty (11006), and the given destination (none: the
// source's size at 0, 0), which must not be empty (11007).
void ResolveCopyRects(const tessaly::display::Rect* given, const tessaly::display::Rect* givenDest,
                      int32_t width, int32_t height, tessaly::display::Rect& src,
                      tessaly::display::Rect& dst);
