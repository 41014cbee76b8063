// Bindings of Canvas.
#include "display/engine/canvas.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{

VISUALKIT_CAST(BindCastCanvas, CCanvas)

void LifeCanvas(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // New Canvas: attached to no display and holding no surface.
    LifeCycleCreatable<CCanvas>(operation, args, static_cast<CDisplayDevice*>(nullptr),
                                std::shared_ptr<tessaly::display::Surface>());
}

void BindCanvasSetFillColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Only a new colour has the surface's fill value worked out again.
    CBSArgs a(args, "l", thread, true);
    CCanvas* canvas = Self<CCanvas>(a);
    const auto color = static_cast<uint32_t>(a.Long(1));
    if (color != canvas->GetFillColor())
        canvas->SetFillColor(color);
}

void BindCanvasGetFillColor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(Self<CCanvas>(a)->GetFillColor()));
}

void BindCanvasGetWidth(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    const auto surface = Self<CCanvas>(a)->GetSurface();
    a.ReturnLong(surface ? surface->GetWidth() : 0);
}

void BindCanvasGetHeight(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    const auto surface = Self<CCanvas>(a)->GetSurface();
    a.ReturnLong(surface ? surface->GetHeight() : 0);
}

void BindCanvasClear(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    Self<CCanvas>(a)->Clear();
}
} // namespace visualkit
