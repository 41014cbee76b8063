// Clipping of composed copies to their destination.
#include "display/engine/blit_clip.h"

#include <algorithm>
#include <cmath>

#include "common/rte_exception.h"
#include "display/engine/display_strings.h"

using namespace tessaly::display;

// Three outcomes: false when either rectangle is empty or dst misses bounds, true untouched when
// dst already lies inside, else dst becomes the overlap and src is trimmed by each side's loss
// times the source-per-destination ratio. Example: dst 0..200 wide from src 0..100 with bounds
// starting at 50: the left loses 50, times 0.5 is 25, so src starts at 25.
bool ClipBlitToBounds(Rect& dst, Rect& src, const Rect& bounds, bool mirrorLeftRight, bool mirrorUpDown)
{
    if (dst.IsEmpty() || src.IsEmpty())
        return false;
    if (Contains(bounds, dst))
        return true;
    const Rect cut = Intersect(dst, bounds);
    if (cut.IsEmpty())
        return false;
    // dst is known non-empty here, so neither ratio divides by zero.
    const double sx = static_cast<double>(src.Width()) / dst.Width();
    const double sy = static_cast<double>(src.Height()) / dst.Height();
    // What each side of the destination loses, taken from the source side
    // that lands there (the opposite one when mirrored).
    int32_t left = cut.left - dst.left, right = dst.right - cut.right;
    int32_t top = cut.top - dst.top, bottom = dst.bottom - cut.bottom;
    if (mirrorLeftRight)
        std::swap(left, right);
    if (mirrorUpDown)
        std::swap(top, bottom);
    // Each trim is floored, so a fractional share of a source pixel stays in the copy.
    Rect s{src.left + static_cast<int32_t>(std::floor(left * sx)),
           src.top + static_cast<int32_t>(std::floor(top * sy)),
           src.right - static_cast<int32_t>(std::floor(right * sx)),
           src.bottom - static_cast<int32_t>(std::floor(bottom * sy))};
    if (s.IsEmpty())
        return false;
    // Both rectangles are written only on success; a false return leaves them as given.
    dst = cut;
    src = s;
    return true;
}

Rect UnionRect(const Rect& a, const Rect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    // The bounding box of both, so it can cover area lying in neither input.
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

Rect OffsetRect(const Rect& r, int32_t dx, int32_t dy)
{
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

void ResolveCopyRects(const Rect* given, const Rect* givenDest, int32_t width, int32_t height, Rect& src,
                      Rect& dst)
{
    src = given ? *given : Rect{0, 0, width, height};
    // Only a given source is checked; the default whole source is in range by construction.
    // Example: width 640 with a given {600, 0, 700, 10} has right 700 above 640 and raises 11006.
    if (given && (src.left < 0 || src.top < 0 || src.left >= src.right || src.top >= src.bottom ||
                  src.right > width || src.bottom > height))
        ThrowDisplayError(11006);
    dst = givenDest ? *givenDest : Rect{0, 0, width, height};
    // The destination is checked only for emptiness, not against the source size or any surface.
    if (dst.left >= dst.right || dst.top >= dst.bottom)
        ThrowDisplayError(11007);
}
