// The canvas's surface part.
#include "display/engine/canvas.h"

#include "display/engine/display_device.h"

CCanvas::CCanvas(CDisplayDevice* device, std::shared_ptr<tessaly::display::Surface> surface)
    : m_pDevice(device), m_pSurface(std::move(surface))
{
}

CCanvas::~CCanvas()
{
    if (m_pDevice)
        m_pDevice->ForgetCanvas(this);
}

void CCanvas::Shutdown()
{
    m_pSurface.reset();
    if (m_pDevice)
        m_pDevice->ForgetCanvas(this);
    m_pDevice = nullptr;
    CRteObject::Shutdown();
}

void CCanvas::Clear()
{
    if (!m_pSurface)
        return;
    tessaly::display::BltFx fx;
    fx.fillColor = CDisplayDevice::ColorToSurfacePixel(m_pSurface.get(), m_clrFill);
    m_pSurface->Blt(nullptr, nullptr, nullptr, tessaly::display::kBltColorFill | tessaly::display::kBltWait,
                    &fx);
}
