// The module's list of the display devices in use.
#include "display/engine/display_device_list.h"

#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"

namespace
{
// The module's list. GetDisplayDeviceList makes it, and the destructor, Shutdown and
// ReleaseDisplayDeviceList clear it.
CDisplayDeviceList* g_pList = nullptr;

CDisplayDevice* AsDevice(CRteObject* item)
{
    // A device keeps the reference the request returned, and the caller owns it. Any other item's
    // reference is dropped here, so it is not leaked.
    auto* device = dynamic_cast<CDisplayDevice*>(item);
    if (!device && item)
        item->Release();
    return device;
}
} // namespace

CDisplayDeviceList::CDisplayDeviceList()
{
    m_pDevices.Attach(new CRteCollection(true, true, true));
}

CDisplayDeviceList::~CDisplayDeviceList()
{
    // Clearing the pointer lets a later GetDisplayDeviceList make a fresh list rather than return
    // a destroyed one.
    if (g_pList == this)
        g_pList = nullptr;
}

void CDisplayDeviceList::Shutdown()
{
    // Once the collection is gone, GetCount gives 0 and lookups give null. The module's reference
    // is then dropped only if this is the module's list.
    m_pDevices = nullptr;
    CRteObject::Shutdown();
    if (g_pList == this)
    {
        g_pList = nullptr;
        Release();
    }
}

void CDisplayDeviceList::AddDevice(CDisplayDevice* device)
{
    if (m_pDevices && device)
        m_pDevices->Add(device, device->GetName());
}

CDisplayDevice* CDisplayDeviceList::FindDevice(std::string_view name)
{
    // A list with no collection answers null before the name is checked.
    if (!m_pDevices)
        return nullptr;
    if (name.empty())
        ThrowDisplayError(11083);
    CDisplayDevice* device = AsDevice(m_pDevices->RequestItem(name));
    if (!device)
        ThrowDisplayError(11084);
    return device;
}

CDisplayDevice* CDisplayDeviceList::GetFirstDevice()
{
    return GetDevice(1);
}

CDisplayDevice* CDisplayDeviceList::GetDevice(int32_t index)
{
    // The collection checks the upper bound; only indexes below 1 are refused here.
    if (!m_pDevices || index < 1)
        return nullptr;
    return AsDevice(m_pDevices->RequestItem(static_cast<uint32_t>(index)));
}

int32_t CDisplayDeviceList::GetCount()
{
    return m_pDevices ? static_cast<int32_t>(m_pDevices->GetCount()) : 0;
}

namespace
{
template <class F> int32_t CountWhere(CDisplayDeviceList& list, F&& test)
{
    int32_t n = 0;
    // The count is read again on each pass. Attach takes over the returned reference, so each
    // device is released after its test.
    for (int32_t i = 1; i <= list.GetCount(); ++i)
    {
        CRtePtr<CDisplayDevice> d;
        d.Attach(list.GetDevice(i));
        if (d && test(*d))
            ++n;
    }
    return n;
}
} // namespace

int32_t CDisplayDeviceList::CountOpenDevices()
{
    return CountWhere(*this, [](CDisplayDevice& d) { return d.GetState() == CDevice::StateOpen; });
}

int32_t CDisplayDeviceList::CountOpenDevicesWithSurfaces()
{
    return CountWhere(*this,
                      [](CDisplayDevice& d)
                      {
                          // A device counts only when it is open and has DirectDraw, a primary
                          // surface and a working surface.
                          return d.GetState() == CDevice::StateOpen && d.HasDirectDraw() &&
                                 d.GetPrimarySurface() && d.GetWorkingSurface();
                      });
}

bool CDisplayDeviceList::HasDisplayIndex(int32_t index)
{
    return CountWhere(*this, [index](CDisplayDevice& d) { return d.GetDisplayIndex() == index; }) > 0;
}

void CDisplayDeviceList::RemoveEvery(CDisplayDevice* device)
{
    if (m_pDevices && device)
        m_pDevices->RemoveEvery(device);
}

CDisplayDeviceList* GetDisplayDeviceList()
{
    if (!g_pList)
        g_pList = new CDisplayDeviceList();
    return g_pList;
}

CDisplayDeviceList* PeekDisplayDeviceList()
{
    return g_pList;
}

void RemoveDisplayDevice(CDisplayDevice* device)
{
    if (!g_pList)
        return;
    g_pList->RemoveEvery(device);
    // An emptied list is released, so the next GetDisplayDeviceList makes a new one.
    if (g_pList->GetCount() == 0)
        ReleaseDisplayDeviceList();
}

void ReleaseDisplayDeviceList()
{
    CDisplayDeviceList* list = g_pList;
    // The pointer is cleared before Release, so the destructor's check finds it already cleared.
    g_pList = nullptr;
    if (list)
        list->Release();
}
