/*
 * Keeps a display's slide buttons in drawing order and handles three jobs on that one list:
 * finding a button by name, stepping through buttons for focus, and reordering them. Lookups and
 * steps walk the 1-based positions and return their result with a reference the caller must
 * release. Reordering takes a button out and puts it back. When a display device is known, it then
 * repeats the move in that display's overlay manager. At module load, an anonymous installer
 * registers the factories for the collection and for the slide controls.
 */
#include "display/controls/slide_button_collection.h"

#include "common/resource_strings.h"
#include "common/string_cache.h"
#include "display/controls/slide_button.h"
#include "display/controls/slide_choice.h"
#include "display/controls/slide_slider.h"
#include "display/engine/display_button.h"
#include "display/engine/display_device.h"
#include "display/engine/overlay_manager.h"

CSlideButtonCollection::CSlideButtonCollection(CRteObject* display) : CRteCollection(false, false, false)
{
    // Null when the given object is no display device; MoveTo then skips the overlay step.
    m_pDisplayDevice = dynamic_cast<CDisplayDevice*>(display);
}

void CSlideButtonCollection::Shutdown()
{
    // Dropped before the base shutdown, so no later MoveTo reaches the display's overlays.
    m_pDisplayDevice = nullptr;
    CRteCollection::Shutdown();
}

CRteObject* CSlideButtonCollection::FindByName(std::string_view name)
{
    // Positions are 1-based. With duplicate names (case ignored), the lowest position wins. Item
    // takes over RequestItem's reference, so each non-matching item is released on its turn.
    for (uint32_t i = 1; i <= GetCount(); ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(RequestItem(i));
        if (item && CCaseInsStringCache::EqualNoCase(item->GetName(), name))
            return item.Detach();
    }
    return nullptr;
}

CRteObject* CSlideButtonCollection::GetItem(std::string_view key)
{
    CRteObject* found = FindByName(key);
    if (!found)
        ThrowDisplayError(10039);
    return found;
}

bool CSlideButtonCollection::HasItem(std::string_view key)
{
    CRtePtr<CRteObject> found;
    found.Attach(FindByName(key));
    return found.Get() != nullptr;
}

namespace
{
// Walks the positions in the given order up to the current button; the
// last presented one met before it wins.
template <class Order>
CSlideButton* Step(CSlideButtonCollection& collection, CSlideButton* current, bool tabStopsOnly, Order order)
{
    CRtePtr<CSlideButton> result;
    const uint32_t count = collection.GetCount();
    for (uint32_t k = 0; k < count; ++k)
    {
        CRtePtr<CRteObject> item;
        item.Attach(collection.RequestItem(order(k, count)));
        auto* button = dynamic_cast<CSlideButton*>(item.Get());
        // With tabStopsOnly, a current button that is no tab stop is skipped before the
        // comparison. It is then never met, and the walk runs to the end.
        if (!button || (tabStopsOnly && !button->GetTabStop()))
            continue;
        if (button == current)
            break;
        if (button->IsPresented())
            result = button;
    }
    return result.Detach();
}
} // namespace

CSlideButton* CSlideButtonCollection::GetStepAfterButton(CSlideButton* current, bool tabStopsOnly)
{
    // Walks from count down to 1, so the last presented button seen before meeting current is the
    // nearest one after it. Example: with 4 buttons, current at 2 and buttons 3 and 4 presented, 4
    // is taken, then 3, and 3 is returned.
    return Step(*this, current, tabStopsOnly, [](uint32_t k, uint32_t count) { return count - k; });
}

CSlideButton* CSlideButtonCollection::GetStepBeforeButton(CSlideButton* current, bool tabStopsOnly)
{
    // Walks from 1 up to count, ending on the nearest presented button before current.
    return Step(*this, current, tabStopsOnly, [](uint32_t k, uint32_t) { return k + 1; });
}

void CSlideButtonCollection::MoveTo(CRteObject* button, bool toFront)
{
    if (!button || !CRteCollection::HasItem(button))
        return;
    // The button keeps one place: taken out and put back at the end or the
    // front, held meanwhile.
    CRtePtr<CRteObject> held;
    held = button;
    InternalRemove(button);
    // If the collection is empty after the removal, the plain add is used for both directions.
    if (toFront || GetCount() == 0)
        InternalAdd(button, "");
    else
        InternalAdd(button, "", 1, 0);
    if (!m_pDisplayDevice)
        return;
    CRtePtr<CDisplayOverlayManager> overlays;
    overlays.Attach(m_pDisplayDevice->GetOverlayManager(false));
    if (overlays)
        overlays->MoveItem(button, toFront ? 0x7FFFFFFF : 0);
}

void CSlideButtonCollection::BringToFront(CRteObject* button)
{
    MoveTo(button, true);
}

void CSlideButtonCollection::SendToBack(CRteObject* button)
{
    MoveTo(button, false);
}

void CSlideButtonCollection::BringToFrontByName(std::string_view name)
{
    CRtePtr<CRteObject> button;
    // GetItem raises 10039 for an unknown name before anything moves.
    button.Attach(GetItem(name));
    MoveTo(button.Get(), true);
}

void CSlideButtonCollection::SendToBackByName(std::string_view name)
{
    CRtePtr<CRteObject> button;
    button.Attach(GetItem(name));
    MoveTo(button.Get(), false);
}

namespace
{
CRteCollection* MakeButtonCollection(CDisplayDevice* display)
{
    return new CSlideButtonCollection(display);
}

CSlideStim* MakeSlideControl(std::string_view typeName)
{
    // Type names match ignoring case; any other name gives null.
    if (CCaseInsStringCache::EqualNoCase(typeName, "SlideButton"))
        return new CSlideButton();
    if (CCaseInsStringCache::EqualNoCase(typeName, "SlideChoice"))
        return new CSlideChoice();
    if (CCaseInsStringCache::EqualNoCase(typeName, "SlideSlider"))
        return new CSlideSlider();
    return nullptr;
}

// Installed when the module is loaded, before any display or slide exists.
struct Installer
{
    Installer() { InstallSlideControls(); }
};
// Its construction during the module's static initialisation calls InstallSlideControls.
const Installer g_installer;
} // namespace

void InstallSlideControls()
{
    SetButtonCollectionFactory(&MakeButtonCollection);
    SetSlideControlFactory(&MakeSlideControl);
}
