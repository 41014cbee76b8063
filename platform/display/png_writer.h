// Writes a surface as a PNG file, and the frame dumper that writes every
// presented frame, or chosen ones, into a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/display/flip_chain.h"
#include "platform/display/surface.h"

namespace tessaly::display
{

// Writes the surface as 8-bit RGB under a temporary name beside the target
// and renames it when complete, so no half-written file stands under the
// name. False with the reason in error when it could not be written.
bool WritePng(const Surface& surface, const std::filesystem::path& path, std::string& error);

class FrameDumper
{
public:
    // Frames go to folder/<prefix>-<present count, 6 digits>.png. The folder
    // is made when missing. A null selector takes every frame.
    FrameDumper(std::filesystem::path folder, std::string prefix,
                std::function<bool(uint32_t presentCount, const FrameTiming&)> selector = {});
    // Writes the frame when chosen; false when it was chosen and writing failed.
    bool OnFrame(const Surface& front, const FrameTiming& timing, uint32_t presentCount);
    uint32_t GetWritten() const { return m_written; }
    const std::string& GetLastError() const { return m_lastError; }
    std::filesystem::path PathFor(uint32_t presentCount) const;

private:
    std::filesystem::path m_folder;
    std::string m_prefix;
    std::function<bool(uint32_t, const FrameTiming&)> m_selector;
    uint32_t m_written = 0;
    std::string m_lastError;
};

} // namespace tessaly::display
