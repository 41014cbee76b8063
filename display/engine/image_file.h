// Image files of the canvas: the module's own BMP reader and writer, and the
// loading of other image kinds through the platform's decoders. A damaged
// BMP is refused before any pixel is touched, and a saved file replaces the
// old one whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/display/surface.h"

class CBitmapFile
{
public:
    enum LoadResult : int
    {
        kLoaded = 0,
        kCannotOpen = 1,
        kNoFileHeader = 2,
        kNotBitmap = 3,
        kBadInfoHeader = 4, // info header or colour table missing, or sizes, depth or compression unusable
        kNoPixels = 5,
    };

    // Reads and checks the file; on any failure nothing stays loaded.
    int Load(const std::filesystem::path& name);
    // The same over bytes already in memory (never opens a file).
    int LoadFromMemory(std::span<const uint8_t> data);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    bool IsLoaded() const { return !m_pixels.empty(); }
    void Clear();

    // The colour (0x00BBGGRR) of the pixel at (x, y), top row 0.
    uint32_t ColorAt(int32_t x, int32_t y) const;

    // Draws the bitmap onto the rectangle of the surface: row by row at the
    // bitmap's own size, stretched by nearest neighbour otherwise. Whatever
    // falls outside the surface is dropped. False when nothing is loaded.
    bool Draw(tessaly::display::Surface& target, const tessaly::display::Rect& rect) const;

private:
    int Parse(std::span<const uint8_t> header);

    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_bTopDown = false;
    int m_bitCount = 0;
    uint32_t m_stride = 0;
    uint32_t m_masks[3] = {0, 0, 0};
    std::vector<uint32_t> m_colors; // colour table as 0x00BBGGRR
    std::vector<uint8_t> m_header;  // info header and colour table, as in the file
    std::vector<uint8_t> m_pixels;
};

// The BMP file's bytes for the rectangle of the surface, at bitsPerPixel
// (0: the surface's own depth; 8 needs an 8-bit surface, whose palette goes
// into the colour table; 16 and 32 carry their three colour masks). Raises
// 11008 for an empty rectangle or a depth the surface cannot give.
std::vector<uint8_t> EncodeBitmapFile(const tessaly::display::Surface& source,
                                      const tessaly::display::Rect& rect, int bitsPerPixel = 0);

// Writes the bytes under a temporary name beside the file and renames it
// over the file once every byte is on disk, so an existing file is replaced
// whole and a failed write (a full disk) leaves it as it was. Raises the
// fatal 11009 when the file cannot be created, 11010 when it cannot be
// written.
void WriteImageFileReplacing(const std::filesystem::path& name, std::span<const uint8_t> bytes);

// Loads the image file into the top left corner of the surface at its own
// size (not scaled, nothing cleared around it): ".bmp" in any case through
// CBitmapFile, other kinds through the platform's decoders. The outputs get
// the image's size. Raises 11049 (blank name or unreadable image), 11051
// (the copy failed).
void LoadImageIntoSurface(tessaly::display::Surface& target, const std::string& name,
                          int32_t* width = nullptr, int32_t* height = nullptr);

// Saves the rectangle (the whole surface when null) as a BMP file, whatever
// the name's extension. Raises 11049 for a blank name, 11008 for an
// unusable rectangle, and the errors of WriteImageFileReplacing.
void SaveSurfaceImage(const tessaly::display::Surface& source, const std::string& name,
                      const tessaly::display::Rect* rect = nullptr);
