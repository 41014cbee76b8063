// Suspend and resume of a display (its surfaces' pixels kept across the
// close) and the display's entry in the advisor report.
#include <cstring>

#include "common/persist_xml.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "platform/xml/xml_document.h"

using namespace tessaly::display;

namespace
{
// Only plain RGB off-screen surfaces are kept; palette-indexed ones are not.
bool Qualifies(const Surface& surface)
{
    return surface.GetFormat() == PixelFormat::Xrgb8888 || surface.GetFormat() == PixelFormat::Rgb565;
}
} // namespace

// Returns one block: the header, then pitch times height bytes copied straight from the locked
// rows, so row padding is kept and the header's size field tells a reader where the pixels start.
// For example, pitch 2560 and height 480 give 1228800 pixel bytes after the header.
std::vector<uint8_t> CDisplayDevice::SaveSurface(Surface& surface)
{
    LockedRect locked;
    const HResult hr = surface.Lock(nullptr, kLockWait | kLockReadOnly, locked);
    // A failed lock raises display error 11023 with its result, so no block is returned.
    if (Failed(hr))
        ThrowDisplayError(11023, hr);
    SavedSurfaceHeader header{sizeof(SavedSurfaceHeader),
                              surface.GetWidth(),
                              surface.GetHeight(),
                              locked.pitch,
                              static_cast<uint32_t>(surface.GetFormat()),
                              static_cast<uint32_t>(surface.GetMemory())};
    // Both factors are cast to size_t before multiplying, so a large pitch times height is not
    // computed in 32-bit arithmetic.
    const size_t bytes = static_cast<size_t>(locked.pitch) * static_cast<size_t>(surface.GetHeight());
    std::vector<uint8_t> block(sizeof header + bytes);
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, locked.bits, bytes);
    surface.Unlock();
    return block;
}

// Copies row by row because the source pitch and the surface's pitch may differ. Each row copies
// the smaller pitch, and the row count is the smaller of the surface height and the whole source
// rows in length. For example, source pitch 2560 into locked pitch 2048, with length 1228800 and
// height 600, copies 2048 bytes on each of 480 rows.
void CDisplayDevice::CopyIntoSurface(Surface& surface, const uint8_t* pixels, size_t length, int32_t pitch)
{
    LockedRect locked;
    const HResult hr = surface.Lock(nullptr, kLockWait | kLockWriteOnly, locked);
    if (Failed(hr))
        ThrowDisplayError(11023, hr);
    // A pitch of zero or less copies nothing, but the surface is still locked and unlocked.
    if (pitch > 0)
    {
        const size_t row = static_cast<size_t>(std::min(pitch, locked.pitch));
        const size_t rows =
            std::min(static_cast<size_t>(surface.GetHeight()), length / static_cast<size_t>(pitch));
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(locked.bits + y * static_cast<size_t>(locked.pitch),
                        pixels + y * static_cast<size_t>(pitch), row);
    }
    surface.Unlock();
}

// Does nothing unless the display is open and m_bSavedSurfacesExist is set. Canvases are keyed by
// their ID as text and the working surface by "WorkingSurface". A null canvas or surface, or one
// of another format, is skipped.
void CDisplayDevice::Suspend()
{
    if (GetState() != StateOpen || !m_bSavedSurfacesExist)
        return;
    // Old blocks are dropped before saving, so a SaveSurface that throws leaves the map empty
    // rather than stale.
    m_savedSurfaces.clear();
    std::map<std::string, std::vector<uint8_t>> saved;
    for (CCanvas* canvas : m_canvases)
    {
        auto surface = canvas ? canvas->GetSurface() : nullptr;
        if (surface && Qualifies(*surface))
            saved[std::to_string(canvas->GetID())] = SaveSurface(*surface);
    }
    if (m_pWorking && Qualifies(*m_pWorking))
        saved["WorkingSurface"] = SaveSurface(*m_pWorking);
    m_savedSurfaces = std::move(saved);
    RemoveDisplayDevice(this);
    CDevice::Suspend();
}

void CDisplayDevice::Resume()
{
    // The device rejoins the display list before the base resume; nothing in this method writes
    // m_savedSurfaces back into surfaces.
    GetDisplayDeviceList()->AddDevice(this);
    CDevice::Resume();
}

namespace
{
// One property of the report: its name, then its value written by set.
template <class F> void AddProperty(const tessaly::xml::XmlNode& node, const char* name, F&& set)
{
    // If the element cannot be made, the property is left out and set is never called.
    tessaly::xml::XmlNode property = PersistXML_CreateElement(node, "Property");
    if (!property)
        return;
    tessaly::xml::XmlNode(node).AppendChild(property);
    PersistXML_SetString(property, "PropertyName", name, false);
    set(property);
}
} // namespace

void CDisplayDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    // A null node writes nothing, not even the base entries.
    if (!node)
        return;
    CDevice::OnSaveDeviceInfo(node);
    const char* value = "PropertyValue";
    AddProperty(node, "DisplayIndex",
                [&](auto& p)
                { PersistXML_SetUInt(p, value, static_cast<uint32_t>(m_nDisplayIndex), false); });
    AddProperty(node, "XRes", [&](auto& p) { PersistXML_SetInt(p, value, m_nXRes, false); });
    AddProperty(node, "YRes", [&](auto& p) { PersistXML_SetInt(p, value, m_nYRes, false); });
    AddProperty(node, "ColorDepth", [&](auto& p) { PersistXML_SetInt(p, value, m_nColorDepth, false); });
    AddProperty(node, "RefreshRateRequested",
                [&](auto& p) { PersistXML_SetInt(p, value, m_nRequestedRefreshRate, false); });
    AddProperty(node, "RefreshRateCalculated",
                [&](auto& p) { PersistXML_SetDouble(p, value, m_dCalculatedRefreshRate, false); });
    // The alignment is written as text: the integer from TruncatedPercent followed by a percent
    // sign, such as "97%".
    const std::string alignment = std::to_string(TruncatedPercent(m_RefreshAlignment.GetValue())) + "%";
    AddProperty(node, "RefreshAlignment",
                [&](auto& p) { PersistXML_SetString(p, value, alignment.c_str(), false); });
    AddProperty(node, "FlippingEnabled",
                [&](auto& p) { PersistXML_SetBool(p, value, m_bFlippingEnabled, false); });
    AddProperty(node, "DisplayDriverDescription",
                [&](auto& p) { PersistXML_SetString(p, value, m_strDriverDescription.c_str(), false); });
    // Without a platform backend, the monitor description is written as an empty string.
    std::string monitor;
    if (const auto* backend = CDisplayPlatform::GetBackend())
        monitor = DescribeMonitor(backend->GetTopology(), m_strMonitorText);
    AddProperty(node, "DisplayDeviceDescription",
                [&](auto& p) { PersistXML_SetString(p, value, monitor.c_str(), false); });
}
