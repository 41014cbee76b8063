// Image files (BMP, PNG, JPEG, GIF): the size read without decoding, then
// the decoding onto a surface, under small limits so that a hostile size is
// refused rather than allocated.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    int32_t width = 0;
    int32_t height = 0;
    std::string error;
    (void)tessaly::gfx::ReadImageSize(bytes, width, height, error);
    tessaly::gfx::ImageLimits limits;
    limits.maxWidth = 2048;
    limits.maxHeight = 2048;
    limits.maxPixels = 1u << 20;
    std::shared_ptr<tessaly::display::Surface> surface;
    (void)tessaly::gfx::DecodeImage(bytes, surface, error, limits);
    return 0;
}
