// The canvas operations that move whole pictures: copies between canvases
// and from surfaces, and image files loaded and saved under script paths.
#include "display/engine/canvas.h"

#include "common/path.h"
#include "common/rte_exception.h"
#include "core/script/thread_runner.h"
#include "display/engine/blit_clip.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/image_file.h"

using namespace tessaly::display;

namespace
{
// A script's file name resolved as every script path is: environment
// names, both separators, relative to the current folder. A blank name
// stays blank, for the caller's own error.
std::string ScriptPath(const std::string& name)
{
    if (name.empty())
        return name;
    CResolvedPath path(name);
    return path.GetPath().empty() ? name : path.GetPath();
}

uint32_t BlitFlags(int32_t effects)
{
    uint32_t flags = kBltWait;
    if (effects & CCanvas::kCopyMirrorUpDown)
        flags |= kBltMirrorUpDown;
    if (effects & CCanvas::kCopyMirrorLeftRight)
        flags |= kBltMirrorLeftRight;
    if (effects & CCanvas::kCopySourceColorKey)
        flags |= kBltKeySrc;
    return flags;
}

// Nearest-neighbour copy between surfaces of different formats, colour by
// colour; both rectangles already lie inside their surfaces.
void CopyConverting(Surface& target, const Rect& dst, const Surface& source, const Rect& src)
{
    for (int32_t y = dst.top; y < dst.bottom; ++y)
    {
        const int32_t sy =
            src.top + static_cast<int32_t>(static_cast<int64_t>(y - dst.top) * src.Height() / dst.Height());
        for (int32_t x = dst.left; x < dst.right; ++x)
        {
            const int32_t sx = src.left + static_cast<int32_t>(static_cast<int64_t>(x - dst.left) *
                                                               src.Width() / dst.Width());
            target.SetPixel(x, y, target.ColorToSurfacePixel(source.GetPixelColor(sx, sy)));
        }
    }
}
} // namespace

void CCanvas::PrepareCopy(const Surface& source, const Rect* srcRect, const Rect* destRect, Rect& src,
                          Rect& dst) const
{
    if (!m_pSurface)
        ThrowDisplayError(11004);
    if (!m_pDevice)
        ThrowDisplayError(11005);
    ResolveCopyRects(srcRect, destRect, source.GetWidth(), source.GetHeight(), src, dst);
}

void CCanvas::Copy(CCanvas* source, const Rect* srcRect, const Rect* destRect, int32_t flags)
{
    // Onto the screen the copy waits for the display; a thread that may not
    // yield (a script task event) would hang the run there.
    if (IsWorkingCanvas() && !qzxThreadAllowYield(nullptr))
        ThrowDisplayError(11145, "Canvas.Copy");
    WaitUntilReady();
    if (!source)
        ThrowDisplayError(11001);
    std::shared_ptr<Surface> sourceSurface = source->GetSurface();
    if (source->IsPrimaryCanvas() && source->GetDisplayDevice())
    {
        // The screen as the subject sees it.
        CDisplayDevice* d = source->GetDisplayDevice();
        sourceSurface = d->GetFlippingEnabled() ? d->GetFlipSurface() : d->GetPrimarySurface();
    }
    if (!sourceSurface)
        ThrowDisplayError(11002);
    Rect src;
    Rect dst;
    PrepareCopy(*sourceSurface, srcRect, destRect, src, dst);
    if (!source->GetDisplayDevice())
        ThrowDisplayError(11005);
    const bool otherDisplay = source->GetDisplayDevice() != m_pDevice;
    if (otherDisplay && flags != 0)
        ThrowDisplayError(10054);
    // A destination from a script is cut to this surface (the source side
    // by the same share); one wholly outside copies nothing.
    if (ClipBlitToBounds(dst, src, m_pSurface->GetRect(), flags & kCopyMirrorLeftRight,
                         flags & kCopyMirrorUpDown))
    {
        if (otherDisplay && sourceSurface->GetFormat() != m_pSurface->GetFormat())
        {
            CopyConverting(*m_pSurface, dst, *sourceSurface, src);
        }
        else
        {
            const HResult hr = m_pSurface->Blt(&dst, sourceSurface.get(), &src, BlitFlags(flags));
            if (Failed(hr))
                ThrowDisplayError(11011, static_cast<uint32_t>(hr), IsWorkingCanvas() ? 3 : 5);
        }
    }
    if (IsWorkingCanvas())
    {
        Present(&dst);
        WaitUntilReady();
    }
}

void CCanvas::CopyRect(Surface* source, const Rect* srcRect, const Rect* destRect)
{
    if (!source)
        ThrowDisplayError(11001);
    Rect src;
    Rect dst;
    PrepareCopy(*source, srcRect, destRect, src, dst);
    if (!ClipBlitToBounds(dst, src, m_pSurface->GetRect()))
        return;
    const HResult hr = m_pSurface->Blt(&dst, source, &src, kBltWait);
    if (Failed(hr))
        ThrowDisplayError(11011, static_cast<uint32_t>(hr), 6);
}

void CCanvas::LoadImageFile(const std::string& name, int32_t* width, int32_t* height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    WaitUntilReady();
    if (name.empty())
        ThrowDisplayError(11049, "(blank)");
    if (!m_pSurface)
        ThrowDisplayError(11048);
    LoadImageIntoSurface(*m_pSurface, ScriptPath(name), width, height);
    if (IsWorkingCanvas())
    {
        if (!m_pDevice->GetFlippingEnabled())
            m_pDevice->WaitForVerticalBlank(0, 0, false);
        Present(nullptr);
        CountCommand();
    }
}

void CCanvas::SaveImageRect(const std::string& name, const Rect* rect)
{
    if (name.empty())
        ThrowDisplayError(11049, "(blank)");
    std::shared_ptr<Surface> surface = m_pSurface;
    if (IsPrimaryCanvas() && m_pDevice)
        surface =
            m_pDevice->GetFlippingEnabled() ? m_pDevice->GetFlipSurface() : m_pDevice->GetPrimarySurface();
    if (!surface)
        ThrowDisplayError(11008, 0, 0u);
    // Only what lies on the surface is saved; a rectangle wholly outside it
    // is refused.
    Rect r = rect ? Intersect(*rect, surface->GetRect()) : surface->GetRect();
    if (r.IsEmpty())
        ThrowDisplayError(11008, 0, 0u);
    SaveSurfaceImage(*surface, ScriptPath(name), &r);
}
