// Decoded pictures.
#include "display/movies/render_frame.h"

const InterfaceId IID_IRenderFrame = {
    {0x4D, 0xFF, 0xBC, 0x3D, 0xCB, 0x4C, 0x7C, 0x4D, 0xA8, 0x1C, 0xF8, 0xA0, 0x3E, 0x9F, 0xA6, 0x5A}};

CRenderFrame::CRenderFrame(std::shared_ptr<tessaly::display::Surface> surface, int64_t start, int64_t stop,
                           int64_t mediaStart, int64_t mediaStop)
    : m_pSurface(std::move(surface)), m_tStart(start), m_tStop(stop), m_tMediaStart(mediaStart),
      m_tMediaStop(mediaStop)
{
}

HRESULT CRenderFrame::InternalQueryInterface(const InterfaceId& iid, void** out)
{
    if (out && iid == IID_IRenderFrame)
        return ReturnInterface(this, out);
    return CComUnknown::InternalQueryInterface(iid, out);
}
