/*
 * Keeps a process-wide list of entries, each holding the surface of one file name and display key
 * together with a reference count, and hands them out through CImageSurfaceHandle. Hold finds an
 * entry by case-insensitive names, or makes one through a fill function (LoadInto for files, a
 * lambda for adopted surfaces). A new entry joins the list only after fill returns, so a throwing
 * load leaves nothing behind. Copying a handle adds a count; Release removes one and unlinks the
 * entry at zero, which destroys its surface and its pixel copy. Pixels are read from the surface
 * once and then kept on the entry.
 */
#include "display/controls/image_surface_cache.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <list>

#include "common/rte_exception.h"
#include "common/string_cache.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_strings.h"
#include "display/engine/image_file.h"
#include "platform/display/pixel_format.h"
#include "platform/gfx/image_file.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

// refs counts the handles pointing at this entry. pixels is valid only once pixelsMade is set.
// width and height are checked against the surface again when the pixels are made.
struct CImageSurfaceEntry
{
    std::string fileName;
    std::string displayName;
    int32_t refs = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool pixelsMade = false;
    std::vector<uint32_t> pixels;
    std::shared_ptr<Surface> surface;
};

namespace
{
// A function-local static, built on its first call, so the list exists before any handle uses it.
std::list<std::unique_ptr<CImageSurfaceEntry>>& Entries()
{
    static std::list<std::unique_ptr<CImageSurfaceEntry>> entries;
    return entries;
}

bool EntryMatches(const CImageSurfaceEntry& e, std::string_view fileName, std::string_view displayName)
{
    // An empty display name matches an entry of any display, so such a lookup takes the first
    // entry of the file in list order.
    return CCaseInsStringCache::EqualNoCase(e.fileName, fileName) &&
           (displayName.empty() || CCaseInsStringCache::EqualNoCase(e.displayName, displayName));
}

CImageSurfaceEntry* Find(std::string_view fileName, std::string_view displayName)
{
    for (auto& e : Entries())
        if (EntryMatches(*e, fileName, displayName))
            return e.get();
    return nullptr;
}

[[noreturn]] void InvalidImage(int32_t marker, std::string_view fileName)
{
    ThrowDisplayError(11114, marker, std::string(fileName));
}

std::shared_ptr<Surface> MakeSurface(int32_t width, int32_t height, tessaly::display::PixelFormat format)
{
    tessaly::display::SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.memory = tessaly::display::MemoryKind::System;
    std::shared_ptr<Surface> surface;
    if (tessaly::display::Failed(Surface::Create(desc, nullptr, surface)))
        ThrowDisplayError(11113, 2011);
    auto clipper = std::make_shared<tessaly::display::Clipper>();
    clipper->SetClipList({surface->GetRect()});
    surface->SetClipper(clipper);
    return surface;
}

std::filesystem::path FilePath(std::string_view name)
{
    std::string path(name);
    // Backslashes become forward slashes, so a path written with either separator yields the same
    // extension.
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path);
}

constexpr char kUnnamedDisplayMark = '#';

// The display of a key (ImageDisplayKey) with a reference added; null when
// no display in use has it. A name that is empty or that no display has
// raises as the display list does.
CDisplayDevice* DisplayOfKey(const std::string& key)
{
    CDisplayDeviceList* list = GetDisplayDeviceList();
    // A key that does not start with the mark is an ordinary display name for the display list. A
    // marked key is compared with each display's own key; devices are numbered from 1.
    if (key.empty() || key[0] != kUnnamedDisplayMark)
        return list->FindDevice(key);
    for (int32_t i = 1; i <= list->GetCount(); ++i)
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(list->GetDevice(i));
        // Each device's reference is released at the end of its iteration, unless that device
        // matched and was detached to the caller.
        if (device && key == ImageDisplayKey(device.Get()))
            return device.Detach();
    }
    return nullptr;
}

// The picture of the file in the display's pixel format.
void LoadInto(CImageSurfaceEntry& e)
{
    CRtePtr<CDisplayDevice> device;
    device.Attach(DisplayOfKey(e.displayName));
    if (!device)
        InvalidImage(1011, e.fileName);
    if (!device->HasDirectDraw())
        InvalidImage(1012, e.fileName);
    e.surface.reset();
    e.width = e.height = 0;
    if (e.fileName.empty())
        return;
    auto working = device->GetWorkingSurface();
    // Without a working surface, the picture is made in Xrgb8888.
    const auto format = working ? working->GetFormat() : tessaly::display::PixelFormat::Xrgb8888;
    const std::filesystem::path path = FilePath(e.fileName);
    std::string extension = path.extension().string();
    std::shared_ptr<Surface> surface;
    // A .bmp file is drawn by CBitmapFile straight into the new surface. Any other extension is
    // decoded by the gfx loader and then copied.
    if (CCaseInsStringCache::EqualNoCase(extension, ".bmp"))
    {
        CBitmapFile bitmap;
        if (bitmap.Load(path) != CBitmapFile::kLoaded)
            InvalidImage(2101, e.fileName);
        surface = MakeSurface(bitmap.GetWidth(), bitmap.GetHeight(), format);
        if (!bitmap.Draw(*surface, surface->GetRect()))
            InvalidImage(2102, e.fileName);
    }
    else
    {
        std::shared_ptr<Surface> decoded;
        std::string error;
        if (!tessaly::gfx::LoadImageFile(path, decoded, error) || !decoded)
            InvalidImage(2201, e.fileName);
        surface = MakeSurface(decoded->GetWidth(), decoded->GetHeight(), format);
        // A decoded picture whose format differs from the display's raises marker 2202 instead of
        // being copied.
        if (decoded->GetFormat() != format ||
            tessaly::display::Failed(
                surface->Blt(nullptr, decoded.get(), nullptr, tessaly::display::kBltWait)))
            InvalidImage(2202, e.fileName);
    }
    e.width = surface->GetWidth();
    e.height = surface->GetHeight();
    e.surface = std::move(surface);
}

void Unlink(CImageSurfaceEntry* entry)
{
    auto& entries = Entries();
    entries.remove_if([entry](const std::unique_ptr<CImageSurfaceEntry>& e) { return e.get() == entry; });
}
} // namespace

void CImageSurfaceHandle::Hold(std::string_view fileName, std::string_view displayName,
                               const std::function<void(CImageSurfaceEntry&)>& fill)
{
    // Releasing first means that a handle which was the last holder of the same names frees the
    // entry, and the file is then loaded anew.
    Release();
    if (fileName.empty())
        return;
    // An existing entry is shared without calling fill; Adopt under cached names leaves the
    // surface passed to it unused.
    if (CImageSurfaceEntry* found = Find(fileName, displayName))
    {
        ++found->refs;
        m_p = found;
        return;
    }
    auto entry = std::make_unique<CImageSurfaceEntry>();
    entry->fileName = fileName;
    entry->displayName = displayName;
    // A picture that could not be had is not remembered as an empty one:
    // the error reaches the caller and the next load tries the file again.
    fill(*entry);
    // refs is set only after fill succeeds, and the entry joins the list last. An exception from
    // fill therefore destroys the entry with its unique_ptr.
    entry->refs = 1;
    m_p = entry.get();
    Entries().push_back(std::move(entry));
}

void CImageSurfaceHandle::Load(std::string_view fileName, std::string_view displayName)
{
    Hold(fileName, displayName, &LoadInto);
}

void CImageSurfaceHandle::Adopt(std::string_view fileName, std::string_view displayName,
                                std::shared_ptr<Surface> surface)
{
    Hold(fileName, displayName,
         [&surface](CImageSurfaceEntry& e)
         {
             if (surface)
             {
                 e.width = surface->GetWidth();
                 e.height = surface->GetHeight();
             }
             e.surface = std::move(surface);
         });
}

void CImageSurfaceHandle::Assign(const CImageSurfaceHandle& other)
{
    // A handle of the same entry returns early. Otherwise Release could drop the last count and
    // free the entry before it is taken again.
    if (other.m_p == m_p)
        return;
    Release();
    m_p = other.m_p;
    if (m_p)
        ++m_p->refs;
}

void CImageSurfaceHandle::Release()
{
    if (!m_p)
        return;
    // At zero the entry is removed from the list and destroyed; no other handle points at it,
    // since each would hold a count.
    if (--m_p->refs <= 0)
        Unlink(m_p);
    m_p = nullptr;
}

const std::vector<uint32_t>* CImageSurfaceHandle::GetPixels() const
{
    if (!m_p || !m_p->surface)
        return nullptr;
    if (m_p->pixelsMade)
        return &m_p->pixels;
    Surface& surface = *m_p->surface;
    tessaly::display::LockedRect locked;
    // The surface is locked read-only. A size that no longer matches the entry raises before any
    // pixel is read, unlocking first if the lock took hold.
    if (tessaly::display::Failed(surface.Lock(nullptr, tessaly::display::kLockReadOnly, locked)) ||
        surface.GetWidth() != m_p->width || surface.GetHeight() != m_p->height)
    {
        if (surface.IsLocked())
            surface.Unlock();
        InvalidImage(3011, m_p->fileName);
    }
    const int bpp = tessaly::display::BitsPerPixel(surface.GetFormat());
    // Pixels are read little-endian, byte by byte. Example: at 16 bits each pixel is 2 bytes
    // masked to 16 bits, and at 24 bits 3 bytes. At 32 bits the mask is skipped, since shifting 1u
    // by 32 is undefined.
    const int bytes = (bpp + 7) / 8;
    std::vector<uint32_t> pixels(static_cast<size_t>(m_p->width) * m_p->height);
    for (int32_t y = 0; y < m_p->height; ++y)
    {
        // Rows are stepped by pitch rather than width times bytes, since a locked row may be
        // longer than its pixels.
        const uint8_t* row = locked.bits + static_cast<ptrdiff_t>(y) * locked.pitch;
        for (int32_t x = 0; x < m_p->width; ++x)
        {
            // Only the bytes of the pixel itself are read, never past the row.
            uint32_t value = 0;
            for (int b = 0; b < bytes; ++b)
                value |= static_cast<uint32_t>(row[x * bytes + b]) << (8 * b);
            if (bpp < 32)
                value &= (1u << bpp) - 1;
            pixels[static_cast<size_t>(y) * m_p->width + x] = value;
        }
    }
    surface.Unlock();
    // Made once: later calls return the stored values even if the surface is drawn on afterwards.
    m_p->pixels = std::move(pixels);
    m_p->pixelsMade = true;
    return &m_p->pixels;
}

Rect CImageSurfaceHandle::GetSizeRect() const
{
    return m_p ? Rect{0, 0, m_p->width, m_p->height} : Rect{};
}

Surface* CImageSurfaceHandle::GetSurface() const
{
    return m_p ? m_p->surface.get() : nullptr;
}

bool CImageSurfaceHandle::Matches(std::string_view fileName, std::string_view displayName) const
{
    if (!m_p)
        return fileName.empty();
    return EntryMatches(*m_p, fileName, displayName);
}

bool CImageSurfaceHandle::IsCached(std::string_view fileName, std::string_view displayName)
{
    return Find(fileName, displayName) != nullptr;
}

size_t CImageSurfaceHandle::GetCachedCount()
{
    return Entries().size();
}

std::string ImageDisplayKey(const CDisplayDevice* device)
{
    if (!device)
        return {};
    std::string name = device->GetName();
    if (!name.empty())
        return name;
    // Example: an unnamed display with ID 3 gets the key "#3".
    return kUnnamedDisplayMark + std::to_string(device->GetID());
}

bool IsDrawnPictureName(std::string_view name)
{
    // The markers may stand anywhere in the name and compare case-sensitively.
    return name.find("Choice.memory") != std::string_view::npos ||
           name.find("Slider.memory") != std::string_view::npos;
}

Rect IntersectClipRects(const Rect* a, const Rect* b)
{
    if (!a && !b)
        return {};
    if (!a)
        return *b;
    if (!b)
        return *a;
    Rect r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that only touch along an edge give the empty rectangle.
    if (r.right <= r.left || r.bottom <= r.top)
        return {};
    return r;
}
