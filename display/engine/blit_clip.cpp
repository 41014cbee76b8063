// Clipping of composed copies to their destination.
#include "display/engine/blit_clip.h"

#include <algorithm>
#include <cmath>

using namespace tessaly::display;

bool ClipBlitToBounds(Rect& dst, Rect& src, const Rect& bounds)
{
    if (dst.IsEmpty() || src.IsEmpty())
        return false;
    if (Contains(bounds, dst))
        return true;
    const Rect cut = Intersect(dst, bounds);
    if (cut.IsEmpty())
        return false;
    const double sx = static_cast<double>(src.Width()) / dst.Width();
    const double sy = static_cast<double>(src.Height()) / dst.Height();
    Rect s;
    s.left = src.left + static_cast<int32_t>(std::floor((cut.left - dst.left) * sx));
    s.top = src.top + static_cast<int32_t>(std::floor((cut.top - dst.top) * sy));
    s.right = src.left + static_cast<int32_t>(std::ceil((cut.right - dst.left) * sx));
    s.bottom = src.top + static_cast<int32_t>(std::ceil((cut.bottom - dst.top) * sy));
    s.right = std::min(std::max(s.right, s.left + 1), src.right);
    s.bottom = std::min(std::max(s.bottom, s.top + 1), src.bottom);
    if (s.IsEmpty())
        return false;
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
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

Rect OffsetRect(const Rect& r, int32_t dx, int32_t dy)
{
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
