// A display surface offered to a target as its source: the small COM-style
// object a caller hands to IDxTarget::SetSourceSurface. Header-only, so the
// display module and the tests use it without linking FramePath.
#pragma once

#include <atomic>
#include <memory>

#include "media/framepath/dx_target.h"
#include "platform/display/surface.h"

namespace DxTarget
{

class CSurfaceSource final : public ISourceSurface
{
public:
    // A new object with one reference, showing the surface.
    static CSurfaceSource* Create(std::shared_ptr<tessaly::display::Surface> surface)
    {
        return new CSurfaceSource(std::move(surface));
    }

    HRESULT QueryInterface(const GUID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISourceSurface)
        {
            *object = static_cast<ISourceSurface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT GetSurfaceDesc(SourceSurfaceDesc& out) override
    {
        out.width = m_surface->GetWidth();
        out.height = m_surface->GetHeight();
        out.pitch = m_surface->GetPitch();
        out.bitsPerPixel = tessaly::display::BitsPerPixel(m_surface->GetFormat());
        return S_OK;
    }
    HRESULT LockForRead(const uint8_t*& bits, int32_t& pitch) override
    {
        tessaly::display::LockedRect locked;
        const tessaly::display::HResult r =
            m_surface->Lock(nullptr, tessaly::display::kLockWait | tessaly::display::kLockReadOnly, locked);
        if (tessaly::display::Failed(r))
            return r;
        bits = locked.bits;
        pitch = locked.pitch;
        return S_OK;
    }
    HRESULT Unlock() override { return m_surface->Unlock(); }

    tessaly::display::Surface& Surface() { return *m_surface; }

private:
    explicit CSurfaceSource(std::shared_ptr<tessaly::display::Surface> surface)
        : m_surface(std::move(surface))
    {
    }
    ~CSurfaceSource() = default;

    std::shared_ptr<tessaly::display::Surface> m_surface;
    std::atomic<uint32_t> m_count{1};
};

} // namespace DxTarget
