// The display overlay manager: items that stay on top of everything else on
// a display (slide buttons, display echo clients). It keeps them in drawing
// order and a display-sized overlay surface holding, wherever items lie, the
// picture under them with the items drawn on top, and remembers which of its
// rectangles changed so that presenting code copies only those out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "platform/display/surface.h"

class CClock;
class CDisplayDevice;

// What an overlay item offers; a script object that is an item derives from
// this beside its object class.
class IDisplayOverlayItem
{
public:
    virtual ~IDisplayOverlayItem() = default;
    // The look changed since the item was last drawn.
    virtual bool IsOverlayChanged() = 0;
    // In display coordinates.
    virtual tessaly::display::Rect GetOverlayRect() = 0;
    virtual bool IsOverlayShown() = 0;
    // The picture under the item shows through it, so it is redrawn when
    // that picture changes.
    virtual bool IsOverlayTransparent() = 0;
    // Draws into the surface, within clip when one is given.
    virtual void DrawOverlay(tessaly::display::Surface* surface, const tessaly::display::Rect* clip) = 0;

    // Where the item was last drawn.
    tessaly::display::Rect m_rcOverlayRemembered{};
    // Set by the item to be drawn again; cleared when changes are collected.
    bool m_bOverlayRedraw = false;
    // Items are drawn in ascending order of this.
    int32_t m_nOverlayOrder = 0;
};

// Rectangles with their bounding rectangle.
class COverlayRectList
{
public:
    const std::vector<tessaly::display::Rect>& Rects() const { return m_rects; }
    const tessaly::display::Rect& Bounds() const { return m_bounds; }
    int32_t GetCount() const { return static_cast<int32_t>(m_rects.size()); }
    bool IsEmpty() const { return m_rects.empty(); }
    void Clear()
    {
        m_rects.clear();
        m_bounds = {};
    }
    // Adds r, merging with what is there (touching rectangles too when
    // merging is on).
    void AddRect(tessaly::display::Rect r, bool merging);
    // Drops the rectangles that lie inside others and adds the rest again.
    void Optimize(bool merging);

private:
    std::vector<tessaly::display::Rect> m_rects;
    tessaly::display::Rect m_bounds{};
};

// "Button.DrawOverlayMethod" is read once per process; tests read it again.
void ResetOverlayDrawMethod();

class CDisplayOverlayManager : public CRteObject
{
public:
    CDisplayOverlayManager();
    std::string GetTypeName() const override { return "DisplayOverlayManager"; }

    // Raises 11032 without a device, 11028 (52) when it has no surfaces'
    // back-end, 11030 (72) when the overlay surface cannot be made.
    void SetDisplayDevice(CDisplayDevice* device);
    CDisplayDevice* GetDisplayDevice() const { return m_pDisplayDevice; }

    void AddItem(CRteObject* object);
    void RemoveItem(CRteObject* object);
    // Places the item as near the position (0: first drawn, the count or
    // more: last drawn, on top) as its order lets it, and redraws it.
    void MoveItem(CRteObject* object, uint32_t position);
    // The index after which the object goes, at most limit.
    uint32_t FindInsertIndex(CRteObject* object, uint32_t limit);
    uint32_t GetItemCount() { return m_pItems->GetCount(); }
    // The item at the 1-based index with a reference added, or null.
    CRteObject* GetItem(uint32_t index) { return m_pItems->RequestItem(index); }
    void Invalidate(IDisplayOverlayItem* item);

    // Redraws changed items into the overlay surface; true when rectangles
    // wait to be copied out.
    bool CollectChanges();
    // The picture under the items changed on the target within clip.
    void RedrawRegion(const tessaly::display::Rect& clip,
                      const std::shared_ptr<tessaly::display::Surface>& target);
    // Takes the picture under transparent items from the target, whose
    // region lies at the offset from the display.
    void SaveUnder(tessaly::display::Surface* target, const tessaly::display::Rect& region, int32_t dx,
                   int32_t dy);
    // Copies every shown item within clip onto the target, mapped from clip
    // onto destFrame (null: the same place).
    void DrawOverlaysInto(tessaly::display::Surface* target, const tessaly::display::Rect* destFrame,
                          const tessaly::display::Rect& clip);
    // Copies the changed rectangles within clip; the number copied.
    int32_t DrawChanged(tessaly::display::Surface* target, const tessaly::display::Rect* destFrame,
                        const tessaly::display::Rect& clip);
    bool HasChanges() const { return !m_changed.IsEmpty(); }
    tessaly::display::Rect GetChangedBounds() const { return m_changed.Bounds(); }
    const COverlayRectList& GetChangedList() const { return m_changed; }
    tessaly::display::Surface* GetOverlaySurface() const { return m_pOverlaySurface.get(); }

    // The display device shuts its manager down when it goes.
    void Shutdown() override;

protected:
    ~CDisplayOverlayManager() override;

private:
    void DrawList(COverlayRectList& list, bool takeBackground);
    void SaveBackground(tessaly::display::Surface* source, const tessaly::display::Rect& r, int32_t dx,
                        int32_t dy);
    void CopyOut(tessaly::display::Surface* target, const tessaly::display::Rect& r,
                 const tessaly::display::Rect* destFrame, const tessaly::display::Rect& clip);
    void Optimize(COverlayRectList& list);
    // Calls visit(item, index) for each overlay item in drawing order until
    // it returns false.
    template <class F> void ForEachItem(F&& visit);

    CClock* m_pClock = nullptr;
    tessaly::display::Rect m_rcDisplay{};
    CRtePtr<CDisplayDevice> m_pDisplayDevice;
    CRtePtr<CRteCollection> m_pItems;
    std::shared_ptr<tessaly::display::Surface> m_pOverlaySurface;
    std::shared_ptr<tessaly::display::Surface> m_pLastTarget;
    COverlayRectList m_changed;
};
