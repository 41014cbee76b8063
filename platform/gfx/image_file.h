// Image files (BMP, PNG, JPEG, GIF) decoded onto 32-bit display surfaces
// by maintained decoders; the size is checked before any pixel memory is
// taken, so a damaged or hostile file gives an error, never a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/surface.h"

namespace tessaly::gfx
{

struct ImageLimits
{
    int32_t maxWidth = 16384;
    int32_t maxHeight = 16384;
    uint64_t maxPixels = 64ull << 20; // 64 Mpixel (256 MiB at 32 bits)
};

// The image's width and height without decoding it; false with the reason
// for data that is no image of a known kind.
bool ReadImageSize(const std::vector<uint8_t>& data, int32_t& width, int32_t& height, std::string& error);

// Decodes the image into a new 32-bit surface (in the memory the kind asks
// for, drawn on the budget when given). False with the reason in error: not
// an image, damaged, larger than the limits, or no memory for the surface.
bool DecodeImage(const std::vector<uint8_t>& data, std::shared_ptr<display::Surface>& out, std::string& error,
                 const ImageLimits& limits = {}, display::MemoryKind memory = display::MemoryKind::System,
                 std::shared_ptr<display::VideoMemory> budget = nullptr);
// The same for a file; also false when the file cannot be read.
bool LoadImageFile(const std::filesystem::path& path, std::shared_ptr<display::Surface>& out,
                   std::string& error, const ImageLimits& limits = {},
                   display::MemoryKind memory = display::MemoryKind::System,
                   std::shared_ptr<display::VideoMemory> budget = nullptr);

} // namespace tessaly::gfx
