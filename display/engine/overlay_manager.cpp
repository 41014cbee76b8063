// The overlay manager: item order, the changed-rectangle lists, and the
// copies between the overlay surface and what goes to the screen.
#include "display/engine/overlay_manager.h"

#include <algorithm>
#include <optional>

#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/blit_clip.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"

using namespace tessaly::display;

namespace
{

// Read from the context on first use and kept; ResetOverlayDrawMethod makes the next use read it
// again. Its low three bits choose how DrawList draws an item, bit 8 turns merging on, and 0 skips
// list optimizing.
std::optional<int32_t> g_drawMethod;

int32_t DrawMethod()
{
    if (!g_drawMethod)
        g_drawMethod = qzxGetContextValueLong("Button.DrawOverlayMethod");
    return *g_drawMethod;
}

bool MergingOn()
{
    return (DrawMethod() & 8) != 0;
}

// Overlaps needs a non-empty intersection, while Touches also accepts rectangles meeting only at
// an edge or corner, so merging can join neighbours.
bool Overlaps(const Rect& a, const Rect& b)
{
    return !Intersect(a, b).IsEmpty();
}

// Overlapping, or sharing an edge or a corner.
bool Touches(const Rect& a, const Rect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Width times height in 64 bits, so large rectangles do not overflow 32-bit arithmetic; an empty
// rectangle counts as 0.
int64_t Area(const Rect& r)
{
    return r.IsEmpty() ? 0 : int64_t(r.Width()) * r.Height();
}

// r without the strip x that spans its whole height or width along one of
// its edges; false when x lies inside (the rest would be two rectangles).
bool CutStrip(Rect& r, const Rect& x)
{
    // Example: r {0,0,100,50} and a full-height x {0,0,30,50} leave {30,0,100,50}. A full-height x
    // {40,0,60,50} in the middle returns false and leaves r as it was.
    if (x.top <= r.top && x.bottom >= r.bottom)
    {
        if (x.left <= r.left)
            r.left = x.right;
        else if (x.right >= r.right)
            r.right = x.left;
        else
            return false;
        return true;
    }
    if (x.left <= r.left && x.right >= r.right)
    {
        if (x.top <= r.top)
            r.top = x.bottom;
        else if (x.bottom >= r.bottom)
            r.bottom = x.top;
        else
            return false;
        return true;
    }
    return false;
}

IDisplayOverlayItem* AsItem(CRteObject* object)
{
    // Null for collection entries that are not overlay items; every caller skips those.
    return dynamic_cast<IDisplayOverlayItem*>(object);
}

// The copy's blit: BltFast first, a plain blit where BltFast cannot clip.
HResult CopyUnscaled(Surface* target, int32_t x, int32_t y, Surface* source, const Rect& sourceRect)
{
    // Only the can't-clip result gets a second attempt, with a destination of the source's size at
    // x, y. Any other result is returned as is.
    HResult hr = target->BltFast(x, y, source, &sourceRect, kBltFastWait);
    if (hr == kErrBltFastCantClip)
    {
        const Rect dst{x, y, x + sourceRect.Width(), y + sourceRect.Height()};
        hr = target->Blt(&dst, source, &sourceRect, kBltWait);
    }
    return hr;
}

} // namespace

void ResetOverlayDrawMethod()
{
    g_drawMethod.reset();
}

// Empty rectangles, and ones inside a listed rectangle, add nothing, not even to the bounds. The
// loop stops at the first rectangle r is placed into; otherwise r is appended and the bounds grow
// to hold it.
void COverlayRectList::AddRect(Rect r, bool merging)
{
    if (r.IsEmpty())
        return;
    bool placed = false;
    for (size_t i = 0; i < m_rects.size() && !placed; ++i)
    {
        Rect& o = m_rects[i];
        if (Contains(o, r))
            return;
        if (!merging)
        {
            if (Overlaps(o, r) && Contains(r, o))
            {
                o = r;
                placed = true;
            }
            continue;
        }
        if (!Touches(o, r))
            continue;
        if (Contains(r, o))
        {
            o = r;
            placed = true;
            continue;
        }
        const Rect u = UnionRect(r, o);
        const Rect x = Intersect(r, o);
        // The union's area equals both areas minus the overlap only when the two together fill it.
        // For example, {0,0,10,10} and {10,0,20,10} give 200 = 100 + 100 - 0, so both become
        // {0,0,20,10}.
        if (Area(u) == Area(r) + Area(o) - Area(x))
        {
            o = u;
            r = u;
            placed = true;
            continue;
        }
        if (x.IsEmpty())
            continue;
        // When the overlap spans r across, it is cut from r, which goes on to the next rectangle;
        // otherwise an overlap spanning o is cut from the listed o. Example: r {0,0,10,10} and o
        // {5,0,20,20} overlap in {5,0,10,10}, which spans r's height, so r becomes {0,0,5,10}.
        if ((x.top == r.top && x.bottom == r.bottom) || (x.left == r.left && x.right == r.right))
        {
            if (!CutStrip(r, x))
                continue;
        }
        else if ((x.top == o.top && x.bottom == o.bottom) || (x.left == o.left && x.right == o.right))
            CutStrip(o, x);
    }
    if (!placed)
    {
        try
        {
            // Capacity grows 25 at a time. On allocation failure r is dropped and the bounds stay
            // as they were.
            if (m_rects.size() == m_rects.capacity())
                m_rects.reserve(m_rects.size() + 25);
            m_rects.push_back(r);
        }
        catch (const std::bad_alloc&)
        {
            return; // a list that cannot grow drops the rectangle
        }
    }
    m_bounds = m_bounds.IsEmpty() ? r : UnionRect(m_bounds, r);
}

// Rectangles inside another are dropped first. The survivors are then added again in reverse
// order, so AddRect merges and trims them against each other.
void COverlayRectList::Optimize(bool merging)
{
    if (m_rects.size() < 2)
        return;
    std::vector<Rect> kept;
    for (size_t i = 0; i < m_rects.size(); ++i)
    {
        bool inside = false;
        for (size_t j = 0; j < m_rects.size() && !inside; ++j)
            // Of two equal rectangles the first stays.
            inside = j != i && Contains(m_rects[j], m_rects[i]) && (m_rects[j] != m_rects[i] || j < i);
        if (!inside)
            kept.push_back(m_rects[i]);
    }
    Clear();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        AddRect(*it, merging);
}

CDisplayOverlayManager::CDisplayOverlayManager() : m_pClock(qzxGetRealtimeClock())
{
    m_pItems.Attach(new CRteCollection(true, true, true));
}

CDisplayOverlayManager::~CDisplayOverlayManager() = default;

// Visits items by 1-based position, with the count taken at the start; each entry is held in its
// own CRtePtr for its visit. Entries that are not overlay items are skipped, and a visitor
// returning false ends the walk.
template <class F> void CDisplayOverlayManager::ForEachItem(F&& visit)
{
    if (!m_pItems)
        return;
    const uint32_t count = m_pItems->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> object;
        object.Attach(m_pItems->RequestItem(i));
        if (IDisplayOverlayItem* item = AsItem(object.Get()))
            if (!visit(item, i))
                return;
    }
}

// Items are removed before the collection is dropped, and the base Shutdown runs last, after every
// member here is released.
void CDisplayOverlayManager::Shutdown()
{
    if (m_pItems)
        m_pItems->InternalRemoveAll();
    m_pItems = nullptr;
    m_pLastTarget.reset();
    m_pOverlaySurface.reset();
    m_pDisplayDevice = nullptr;
    m_pClock = nullptr;
    m_changed.Clear();
    CRteObject::Shutdown();
}

// A null device, or one without a backend, raises a display error. The overlay surface gets the
// device's resolution, the working surface's format (Xrgb8888 without one) and system memory when
// the device has a target. Its clipper and m_rcDisplay cover the whole surface, and later copies
// are clipped to m_rcDisplay.
void CDisplayOverlayManager::SetDisplayDevice(CDisplayDevice* device)
{
    if (!device)
        ThrowDisplayError(11032);
    m_pDisplayDevice = device;
    DisplayBackend* directDraw = device->GetDirectDraw();
    if (!directDraw)
        ThrowDisplayError(11028, 52);
    SurfaceDesc desc;
    desc.width = device->GetXRes();
    desc.height = device->GetYRes();
    const auto working = device->GetWorkingSurface();
    desc.format = working ? working->GetFormat() : PixelFormat::Xrgb8888;
    desc.memory = device->GetTarget() ? MemoryKind::System : MemoryKind::Default;
    std::shared_ptr<Surface> surface;
    const HResult hr = Surface::Create(desc, directDraw->GetVideoMemory(), surface);
    if (!surface)
        ThrowDisplayError(11030, 72, hr, 0, 0, 0);
    auto clipper = std::make_shared<Clipper>();
    clipper->SetClipList({surface->GetRect()});
    surface->SetClipper(std::move(clipper));
    m_pOverlaySurface = std::move(surface);
    m_rcDisplay = m_pOverlaySurface->GetRect();
}

// Gives the entry to insert behind, 0 meaning the front, starting from the limit held to the
// count. Lower orders push the position later and a higher order caps it. Example: orders 1, 2, 5,
// a new order 3 and limit 1 give 1, then 2, and the order-5 entry keeps 2. Among equal orders the
// walk continues only before result, so the limit places it among them.
uint32_t CDisplayOverlayManager::FindInsertIndex(CRteObject* object, uint32_t limit)
{
    IDisplayOverlayItem* item = AsItem(object);
    if (!item)
        return limit;
    uint32_t result = std::min(m_pItems ? m_pItems->GetCount() : 0u, limit);
    ForEachItem(
        [&](IDisplayOverlayItem* o, uint32_t i)
        {
            if (o == item)
                return true;
            if (o->m_nOverlayOrder < item->m_nOverlayOrder)
            {
                result = std::max(result, i);
                return true;
            }
            if (o->m_nOverlayOrder == item->m_nOverlayOrder)
                return i < result;
            result = std::min(result, i - 1);
            return false;
        });
    return result;
}

void CDisplayOverlayManager::AddItem(CRteObject* object)
{
    if (!object || !m_pItems)
        return;
    const uint32_t count = m_pItems->GetCount();
    if (count == 0)
        m_pItems->InternalAdd(object, "");
    else
    {
        // Through the two forms of InternalAdd, the item goes to the front for 0 and behind entry
        // after otherwise.
        const uint32_t after = FindInsertIndex(object, count);
        if (after == 0)
            m_pItems->InternalAdd(object, "", 1, 0);
        else
            m_pItems->InternalAdd(object, "", 0, after);
    }
    if (IDisplayOverlayItem* item = AsItem(object))
    {
        // The rectangle is remembered so CollectChanges can repaint the old place once the item
        // moves.
        item->m_rcOverlayRemembered = item->GetOverlayRect();
        if (item->IsOverlayShown())
            Invalidate(item);
    }
}

void CDisplayOverlayManager::RemoveItem(CRteObject* object)
{
    if (!object || !m_pItems)
        return;
    // The hold keeps the object alive through InternalRemove, so it can still be cast and its
    // rectangle read. Only a removal that shortened the collection repaints the area.
    CRtePtr<CRteObject> hold;
    hold = object;
    const uint32_t before = m_pItems->GetCount();
    m_pItems->InternalRemove(object);
    if (m_pItems->GetCount() + 1 == before)
        if (IDisplayOverlayItem* item = AsItem(object))
            Invalidate(item);
}

void CDisplayOverlayManager::MoveItem(CRteObject* object, uint32_t position)
{
    if (!object || !m_pItems)
        return;
    // Items are held without keys, so the collection's move (which finds an
    // entry by its key) cannot place them: the item is taken out and put
    // back behind the entry its order allows, held meanwhile.
    uint32_t current = 0;
    const uint32_t count = m_pItems->GetCount();
    for (uint32_t i = 1; i <= count && current == 0; ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(m_pItems->RequestItem(i));
        if (held.Get() == object)
            current = i;
    }
    if (current == 0)
        return;
    uint32_t after = FindInsertIndex(object, position);
    // The index counts the item where it stands now.
    if (after >= current)
        --after;
    CRtePtr<CRteObject> hold;
    hold = object;
    m_pItems->InternalRemove(object);
    if (m_pItems->GetCount() == 0)
        m_pItems->InternalAdd(object, "");
    else if (after == 0)
        m_pItems->InternalAdd(object, "", 1, 0);
    else
        m_pItems->InternalAdd(object, "", 0, after);
    if (IDisplayOverlayItem* item = AsItem(object))
        Invalidate(item);
}

void CDisplayOverlayManager::Invalidate(IDisplayOverlayItem* item)
{
    if (!item)
        return;
    COverlayRectList list;
    list.AddRect(item->GetOverlayRect(), MergingOn());
    DrawList(list, true);
}

void CDisplayOverlayManager::Optimize(COverlayRectList& list)
{
    if (DrawMethod() != 0)
        list.Optimize(MergingOn());
}

// Each rectangle's background is first copied from the last target into the overlay surface and
// added to m_changed. Items are then drawn in collection order, so later items land on top.
void CDisplayOverlayManager::DrawList(COverlayRectList& list, bool takeBackground)
{
    if (list.IsEmpty() || !m_pItems)
        return;
    const bool merging = MergingOn();
    for (const Rect& r : std::vector<Rect>(list.Rects()))
    {
        if (takeBackground && m_pLastTarget)
            SaveBackground(m_pLastTarget.get(), r, 0, 0);
        m_changed.AddRect(r, merging);
    }
    Optimize(m_changed);

    const int32_t method = DrawMethod() & 7;
    ForEachItem(
        [&](IDisplayOverlayItem* item, uint32_t)
        {
            if (!item->IsOverlayShown())
                return true;
            const Rect rect = item->GetOverlayRect();
            // The rectangles are read again for each item because drawing can add to the list. An
            // item drawn whole therefore makes later items over its area draw too.
            const std::vector<Rect> rects = list.Rects();
            if (std::none_of(rects.begin(), rects.end(), [&](const Rect& r) { return Overlaps(r, rect); }))
                return true;
            int32_t how = method;
            // Method 2 draws once through the bounds for more than five rectangles, and per
            // rectangle otherwise. Method 3 uses the bounds when the rectangles cover more than
            // half of them. For example, two 10x10 rectangles at corners of a 100x100 bounds cover
            // 200 of 10000, so each is drawn separately.
            if (how == 2)
                how = list.GetCount() > 5 ? 1 : 4;
            else if (how == 3)
            {
                int64_t sum = 0;
                for (const Rect& r : rects)
                    sum += Area(r);
                const int64_t bounds = std::max<int64_t>(1, Area(list.Bounds()));
                how = static_cast<double>(sum) > 0.5 * static_cast<double>(bounds) ? 1 : 4;
            }
            Surface* surface = m_pOverlaySurface.get();
            // Method 1 clips to the bounds and marks them. Method 4 clips to each overlapping
            // rectangle and adds nothing. Any other value draws the whole item, remembers its
            // rectangle and marks it.
            if (how == 1)
            {
                const Rect bounds = list.Bounds();
                item->DrawOverlay(surface, &bounds);
                list.AddRect(bounds, merging);
                m_changed.AddRect(bounds, merging);
            }
            else if (how == 4)
            {
                for (const Rect& r : rects)
                    if (Overlaps(r, rect))
                        item->DrawOverlay(surface, &r);
            }
            else
            {
                item->DrawOverlay(surface, nullptr);
                item->m_rcOverlayRemembered = rect;
                list.AddRect(rect, merging);
                m_changed.AddRect(rect, merging);
            }
            return true;
        });
}

// Copies the source's pixels at r shifted by dx, dy into the overlay at r. Example: r
// {10,10,50,50}, dx = dy = 5 and a 50x50 source trim to src {15,15,50,50} and dst {10,10,45,45}.
void CDisplayOverlayManager::SaveBackground(Surface* source, const Rect& r, int32_t dx, int32_t dy)
{
    Surface* overlay = m_pOverlaySurface.get();
    if (!source || !overlay)
        return;
    // The destination stays inside the overlay and the source inside its
    // own surface; what both allow is copied.
    Rect dst = Intersect(r, m_rcDisplay);
    dst = Intersect(dst, OffsetRect(Intersect(OffsetRect(r, dx, dy), source->GetRect()), -dx, -dy));
    if (dst.IsEmpty())
        return;
    const Rect src = OffsetRect(dst, dx, dy);
    const HResult hr = CopyUnscaled(overlay, dst.left, dst.top, source, src);
    if (Failed(hr))
        ThrowDisplayError(11011, hr, 2);
}

void CDisplayOverlayManager::CopyOut(Surface* target, const Rect& r, const Rect* destFrame, const Rect& clip)
{
    Surface* overlay = m_pOverlaySurface.get();
    if (!target || !overlay)
        return;
    HResult hr = kOk;
    // With no destination frame, or one equal to the clip, the copy is one-to-one. Otherwise r's
    // place in the clip is scaled into the frame, and an empty clip stops before dividing by its
    // size.
    if (!destFrame || *destFrame == clip)
    {
        Rect src = Intersect(r, m_rcDisplay);
        Rect dst = src;
        if (!ClipBlitToBounds(dst, src, target->GetRect()))
            return;
        hr = CopyUnscaled(target, dst.left, dst.top, overlay, src);
    }
    else
    {
        if (clip.IsEmpty())
            return;
        const double sx = static_cast<double>(destFrame->Width()) / clip.Width();
        const double sy = static_cast<double>(destFrame->Height()) / clip.Height();
        // Example: clip {0,0,100,100} and frame {0,0,200,200} give sx = sy = 2, so r {10,10,20,20}
        // goes to {20,20,40,40}.
        Rect dst{destFrame->left + static_cast<int32_t>((r.left - clip.left) * sx),
                 destFrame->top + static_cast<int32_t>((r.top - clip.top) * sy),
                 destFrame->left + static_cast<int32_t>((r.right - clip.left) * sx),
                 destFrame->top + static_cast<int32_t>((r.bottom - clip.top) * sy)};
        Rect src = r;
        if (!ClipBlitToBounds(dst, src, target->GetRect()))
            return;
        hr = target->Blt(&dst, overlay, &src, kBltWait);
    }
    if (Failed(hr))
        ThrowDisplayError(11011, hr, 1);
}

// An item counts as changed when its redraw flag is set, or when it is shown and reports a change;
// the flag is cleared either way. Both its rectangle and the remembered one are listed, so a moved
// item's old place is repainted. The result also counts changes still pending in m_changed.
bool CDisplayOverlayManager::CollectChanges()
{
    if (!m_pItems)
        return false;
    const bool merging = MergingOn();
    COverlayRectList list;
    ForEachItem(
        [&](IDisplayOverlayItem* item, uint32_t)
        {
            const bool changed =
                item->m_bOverlayRedraw || (item->IsOverlayShown() && item->IsOverlayChanged());
            item->m_bOverlayRedraw = false;
            if (!changed)
                return true;
            const Rect rect = item->GetOverlayRect();
            list.AddRect(rect, merging);
            if (item->m_rcOverlayRemembered != rect)
                list.AddRect(item->m_rcOverlayRemembered, merging);
            return true;
        });
    Optimize(list);
    DrawList(list, true);
    return !m_changed.IsEmpty();
}

// A new target replaces m_pLastTarget, and item rectangles are kept whole within the display; only
// for the same target are they trimmed to clip. Items count when changed, or when shown and
// transparent, since those show what lies behind them.
void CDisplayOverlayManager::RedrawRegion(const Rect& clip, const std::shared_ptr<Surface>& target)
{
    if (!m_pItems)
        return;
    const bool wasLast = target == m_pLastTarget;
    if (!wasLast)
        m_pLastTarget = target;
    const bool merging = MergingOn();
    COverlayRectList list;
    ForEachItem(
        [&](IDisplayOverlayItem* item, uint32_t)
        {
            if (!item->IsOverlayChanged() && !(item->IsOverlayShown() && item->IsOverlayTransparent()))
                return true;
            Rect r = item->GetOverlayRect();
            if (wasLast)
                r = Intersect(r, clip);
            r = Intersect(r, m_rcDisplay);
            if (!r.IsEmpty())
                list.AddRect(r, merging);
            return true;
        });
    Optimize(list);
    DrawList(list, true);
}

void CDisplayOverlayManager::SaveUnder(Surface* target, const Rect& region, int32_t dx, int32_t dy)
{
    if (!m_pItems || !target)
        return;
    // The display shrinks by the shift on one side, and the region is checked against the same
    // shift. For example, dx = -10 moves the display's right edge and the region's left edge in by
    // 10.
    Rect display = m_rcDisplay;
    Rect shifted = region;
    if (dx < 0)
    {
        display.right += dx;
        shifted.left -= dx;
    }
    else
        display.left += dx;
    if (dy < 0)
    {
        display.bottom += dy;
        shifted.top -= dy;
    }
    else
        display.top += dy;
    if (display.IsEmpty() || shifted.IsEmpty())
        return;
    const bool merging = MergingOn();
    COverlayRectList list;
    ForEachItem(
        [&](IDisplayOverlayItem* item, uint32_t)
        {
            if (item->IsOverlayShown() && item->IsOverlayTransparent())
                list.AddRect(Intersect(item->GetOverlayRect(), display), merging);
            return true;
        });
    Optimize(list);
    // The background is taken from target at the region's offset from the display, so DrawList is
    // told not to take it again.
    for (const Rect& r : list.Rects())
        SaveBackground(target, r, region.left - m_rcDisplay.left, region.top - m_rcDisplay.top);
    DrawList(list, false);
}

void CDisplayOverlayManager::DrawOverlaysInto(Surface* target, const Rect* destFrame, const Rect& clip)
{
    if (!m_pItems)
        return;
    ForEachItem(
        [&](IDisplayOverlayItem* item, uint32_t)
        {
            if (!item->IsOverlayShown())
                return true;
            const Rect r = Intersect(item->GetOverlayRect(), clip);
            if (!r.IsEmpty())
                CopyOut(target, r, destFrame, clip);
            return true;
        });
    // Every shown item's area has just been copied, so pending changes are dropped.
    m_changed.Clear();
}

int32_t CDisplayOverlayManager::DrawChanged(Surface* target, const Rect* destFrame, const Rect& clip)
{
    int32_t copied = 0;
    // Returns how many changed rectangles met the clip and were copied; those outside it are
    // cleared as well.
    for (const Rect& changed : std::vector<Rect>(m_changed.Rects()))
    {
        const Rect r = Intersect(changed, clip);
        if (r.IsEmpty())
            continue;
        CopyOut(target, r, destFrame, clip);
        ++copied;
    }
    m_changed.Clear();
    return copied;
}
