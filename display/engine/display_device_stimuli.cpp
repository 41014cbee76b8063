// What the stimulus displays and slides ask of their display while they
// present: a state line for their error reports, the working surface's
// match with the screen, echo clients and overlays over a presented region,
// and the slide buttons drawn over everything.
#include <cstdio>

#include "core/object/rte_collection.h"
#include "display/engine/display_device.h"

#include "display/engine/display_button.h"
#include "display/engine/echo_client.h"
#include "display/engine/overlay_manager.h"

using namespace tessaly::display;

namespace
{
bool IsRegistered(CDisplayOverlayManager& overlays, CRteObject* object)
{
    for (uint32_t i = 1, count = overlays.GetItemCount(); i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(overlays.GetItem(i));
        if (item.Get() == object)
            return true;
    }
    return false;
}
} // namespace

std::string CDisplayDevice::GetDebugStateText()
{
    auto hex = [](const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); };
    DxTarget::IFlipRequest* targetFlip = m_pDxFlipRequest.Get();
    const int32_t suspect = targetFlip ? static_cast<int32_t>(targetFlip->IsTimingSuspect()) : 255;
    const int32_t blt = m_pBack ? static_cast<int32_t>(m_pBack->GetBltStatus(kStatusIsBltDone)) : -1;
    char text[256];
    std::snprintf(text, sizeof text, "%llx, %llx, %llx, %llx, %llx, %llx, %i, %i, %i", hex(m_pBack.get()),
                  hex(m_pWorking.get()), hex(m_pPrimary.get()), hex(m_pDxTarget.Get()),
                  hex(m_pPendingFlip.Get()), hex(targetFlip), suspect, m_bBackBufferCurrent ? 1 : 0, blt);
    return text;
}

void CDisplayDevice::RedrawEchoClients(const Rect* rect)
{
    if (m_pEchoClients)
        m_pEchoClients->Redraw(rect, nullptr);
}

void CDisplayDevice::PresentWorkingSurfaceRect(const Rect& rect)
{
    if (m_pOverlayManager)
        m_pOverlayManager->RedrawRegion(rect, m_pWorking);
    UpdateDisplayRegion(m_pWorking.get(), rect.left, rect.top, rect.left, rect.top, rect.Width(),
                        rect.Height());
    RedrawEchoClients(&rect);
}

namespace
{
ButtonCollectionFactory g_buttonCollectionFactory = nullptr;
}

void SetButtonCollectionFactory(ButtonCollectionFactory factory)
{
    g_buttonCollectionFactory = factory;
}

ButtonCollectionFactory GetButtonCollectionFactory()
{
    return g_buttonCollectionFactory;
}

CRteObject* CDisplayDevice::GetButtonAtPoint(int32_t x, int32_t y)
{
    int32_t dx = 0;
    int32_t dy = 0;
    if (!m_pButtons || !ScreenToDisplayPoint(x, y, dx, dy))
        return nullptr;
    // The collection is the drawing order: the last button is on top.
    for (uint32_t i = m_pButtons->GetCount(); i >= 1; --i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(m_pButtons->RequestItem(i));
        auto* button = dynamic_cast<IDisplayButton*>(item.Get());
        if (button && button->IsButtonPresented() && button->ButtonHitTest(dx, dy))
            return item.Detach();
    }
    return nullptr;
}

void CDisplayDevice::RemoveFinishedButtons()
{
    if (!m_pButtons)
        return;
    for (uint32_t i = m_pButtons->GetCount(); i >= 1; --i)
    {
        if (i > m_pButtons->GetCount())
            continue;
        CRtePtr<CRteObject> item;
        item.Attach(m_pButtons->RequestItem(i));
        auto* button = dynamic_cast<IDisplayButton*>(item.Get());
        if (button && button->IsButtonFinished())
            RemoveButton(item.Get());
    }
}

CRteCollection* CDisplayDevice::GetButtons()
{
    if (m_pButtons)
        m_pButtons->AddRef();
    return m_pButtons;
}

void CDisplayDevice::AddButton(CRteObject* button)
{
    if (!button || !m_pButtons)
        return;
    CRtePtr<CDisplayOverlayManager> overlays;
    if (m_pDD)
        overlays.Attach(GetOverlayManager(true));
    if (!m_pButtons->HasItem(button))
        m_pButtons->InternalAdd(button, "");
    // A button set up again keeps its one place among the overlays: a
    // second entry would outlive its removal and keep drawing it.
    if (overlays && !IsRegistered(*overlays, button))
        overlays->AddItem(button);
}

bool CDisplayDevice::RemoveButton(CRteObject* button)
{
    if (!button)
        return false;
    // A closed display has no overlays to take the button from and none is
    // made for it.
    CRtePtr<CDisplayOverlayManager> overlays;
    overlays.Attach(GetOverlayManager(false));
    if (overlays)
        overlays->RemoveItem(button);
    return m_pButtons && m_pButtons->InternalRemoveEvery(button) > 0;
}
