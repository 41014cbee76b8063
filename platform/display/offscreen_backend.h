// The offscreen back-end: each monitor's scan-out image in memory, blanks
// from the simulated real-time source (or virtual time), every shown frame
// optionally written as PNG.
#pragma once

#include <memory>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/display/png_writer.h"

namespace tessaly::display
{

class OffscreenBackend final : public DisplayBackend
{
public:
    explicit OffscreenBackend(const BackendOptions& options);
    ~OffscreenBackend() override;
    std::string_view GetName() const override { return "offscreen"; }
    const DisplayTopology& GetTopology() const override { return m_topology; }
    VerticalBlankSource* GetVerticalBlank(int32_t monitor) override;
    std::shared_ptr<VideoMemory> GetVideoMemory() override { return m_videoMemory; }
    using DisplayBackend::CreateFlipChain;
    // A chain of another size than the monitor's switches the simulated
    // monitor to a mode of that size: what it shows, and its frame images,
    // are the chain's frames pixel for pixel.
    HResult CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                            std::unique_ptr<FlipChain>& out) override;
    ScanOutPlacement GetPlacement(int32_t monitor) const override;
    bool PumpEvents() override { return true; }
    void FlushFrames() override;
    void NoteOnset(int32_t monitor) override;
    ScanOut* GetScanOut(int32_t monitor) override;
    bool HasToolWindows() const override { return m_toolWindows; }
    // Nothing of its own to show: the displays paint the picture into
    // their frames.
    bool ShowToolWindow(void*, const ToolWindowOptions&, const Surface&) override { return m_toolWindows; }

    // What the monitor shows now (a copy of the last shown front buffer);
    // null before the first frame or for an unknown monitor.
    std::shared_ptr<const Surface> GetScanOutImage(int32_t monitor) const;
    // The frame dumper of the monitor; null without a dump folder.
    FrameDumper* GetDumper(int32_t monitor);

private:
    class MonitorScanOut;
    DisplayTopology m_topology;
    std::shared_ptr<VideoMemory> m_videoMemory;
    std::vector<std::unique_ptr<VerticalBlankSource>> m_sources;
    std::vector<std::unique_ptr<MonitorScanOut>> m_scanOuts;
    std::vector<ScanOutPlacement> m_placements;
    bool m_toolWindows = false;
};

} // namespace tessaly::display
