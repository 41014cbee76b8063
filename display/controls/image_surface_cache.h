// The image surface cache: every picture that the slide controls draw
// (style backgrounds, icons, masks) is kept once per display as an
// off-screen surface in system memory and shared through counted handles;
// the pixels of a picture can be had as raw values for hit-testing masks.
// Script thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/surface.h"

struct CImageSurfaceEntry;
class CDisplayDevice;

class CImageSurfaceHandle
{
public:
    CImageSurfaceHandle() = default;
    CImageSurfaceHandle(const CImageSurfaceHandle& other) { Assign(other); }
    CImageSurfaceHandle& operator=(const CImageSurfaceHandle& other)
    {
        Assign(other);
        return *this;
    }
    ~CImageSurfaceHandle() { Release(); }

    // The picture of the file for the display (by name; empty: any display
    // that has it already). An empty name gives none. Raises 11083, 11084,
    // 11113 or 11114 when the picture cannot be had; nothing is kept then,
    // so the next load tries again.
    void Load(std::string_view fileName, std::string_view displayName);
    // An owner's own picture under a name it chose.
    void Adopt(std::string_view fileName, std::string_view displayName,
               std::shared_ptr<tessaly::display::Surface> surface);
    void Assign(const CImageSurfaceHandle& other);
    void Release();
    bool IsSet() const { return m_p != nullptr; }

    // The picture's raw pixel values, row by row, made on first demand;
    // null without a picture. Raises 11114 (marker 3011) when the surface
    // cannot be read.
    const std::vector<uint32_t>* GetPixels() const;
    tessaly::display::Rect GetSizeRect() const;
    tessaly::display::Surface* GetSurface() const;
    // Whether the handle holds this picture (no picture holds the empty name).
    bool Matches(std::string_view fileName, std::string_view displayName) const;

    static bool IsCached(std::string_view fileName, std::string_view displayName);
    // Entries of the module's list, for tests.
    static size_t GetCachedCount();

private:
    // Takes the entry of the names, or a new one that fill makes.
    void Hold(std::string_view fileName, std::string_view displayName,
              const std::function<void(CImageSurfaceEntry&)>& fill);

    CImageSurfaceEntry* m_p = nullptr;
};

// The name under which a display's pictures are kept and loaded: the
// display's own name, or for a display opened without one a key of its own
// that no name can be (a name begins with a letter), so that its pictures
// load like those of a named display. Empty without a display.
std::string ImageDisplayKey(const CDisplayDevice* device);

// Whether the name is one a control gives to a picture it draws itself (a
// choice's glyphs, a slider's axis, ticks and indicator), which that
// control puts into the cache when it lays itself out, rather than a file.
bool IsDrawnPictureName(std::string_view name);

// Both null: empty; one null: the other; else their intersection.
tessaly::display::Rect IntersectClipRects(const tessaly::display::Rect* a, const tessaly::display::Rect* b);
