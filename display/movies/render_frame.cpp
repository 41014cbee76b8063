// Decoded pictures.
#include "display/movies/render_frame.h"

// {3DBCFF4D-CB47-4D7C-A81C-F8A03E9FA65A}, the identifier every producer of
// decoded pictures answers.
const GUID IID_IRenderFrame = {0x3DBCFF4D, 0xCB47, 0x4D7C, {0xA8, 0x1C, 0xF8, 0xA0, 0x3E, 0x9F, 0xA6, 0x5A}};

// The surface pointer is taken by value and moved into the member, so the frame shares ownership
// of the picture. The four times are stored as given.
CRenderFrame::CRenderFrame(std::shared_ptr<tessaly::display::Surface> surface, int64_t start, int64_t stop,
                           int64_t mediaStart, int64_t mediaStop)
    : m_pSurface(std::move(surface)), m_tStart(start), m_tStop(stop), m_tMediaStart(mediaStart),
      m_tMediaStop(mediaStop)
{
}

HRESULT CRenderFrame::InternalQueryInterface(const GUID& iid, void** out)
{
    // Only the frame's own identifier, with a non-null out pointer, is answered here. Every other
    // identifier, and a null out pointer, goes on to the base class's lookup.
    if (out && iid == IID_IRenderFrame)
        return ReturnInterface(this, out);
    return CComUnknown::InternalQueryInterface(iid, out);
}
