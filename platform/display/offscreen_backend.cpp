/*
 * Simulates the monitors of an offscreen display. Each monitor gets its own blank source and a
 * MonitorScanOut. The scan-out copies every frame a flip chain shows into an in-memory image and
 * hands it to an optional frame dumper. With virtual time all sources share one timeline;
 * otherwise each runs a simulated real-time blank. CreateFlipChain binds a chain to a monitor's
 * source and scan-out and records whether its size matches the monitor. The scan-out's lock lets
 * one thread show frames while another notes onsets or reads images.
 */
#include "platform/display/offscreen_backend.h"

#include <cstring>
#include <mutex>

namespace tessaly::display
{

class OffscreenBackend::MonitorScanOut final : public ScanOut
{
public:
    explicit MonitorScanOut(std::unique_ptr<FrameDumper> dumper) : m_dumper(std::move(dumper)) {}

    FrameTiming Show(const Surface& image, const FrameTiming& due) override
    {
        std::lock_guard lock(m_lock);
        // A new copy surface is made only on the first frame or when size or format changes.
        // Otherwise frames are copied into the same surface, so an image obtained from Image()
        // keeps changing.
        if (!m_image || m_image->GetWidth() != image.GetWidth() ||
            m_image->GetHeight() != image.GetHeight() || m_image->GetFormat() != image.GetFormat())
        {
            std::shared_ptr<Surface> copy;
            SurfaceDesc d{image.GetWidth(), image.GetHeight(), image.GetFormat(), MemoryKind::System};
            // On allocation failure the frame is dropped: it is not counted or dumped, and the
            // previous image stays.
            if (Failed(Surface::Create(d, nullptr, copy)))
                return due;
            m_image = copy;
        }
        // Two surfaces never overlap: memcpy, which the address sanitizer's
        // build copies as fast as the product does (its memmove goes byte by
        // byte, and a frame is copied at every refresh).
        std::memcpy(m_image->Bits(), image.Bits(), image.GetByteSize());
        std::shared_ptr<Palette> palette;
        if (!Failed(image.GetPalette(palette)))
            m_image->SetPalette(palette);
        ++m_shown;
        // Kept so that NoteOnset reports the frame on screen at the onset.
        m_due = due;
        if (m_dumper)
            m_dumper->OnFrame(*m_image, due, m_shown);
        // The scheduled timing is returned unchanged, since this scan-out measures nothing.
        return due;
    }

    void NoteOnset()
    {
        std::lock_guard lock(m_lock);
        if (m_dumper && m_image)
            m_dumper->OnOnset(*m_image, m_due, m_shown);
    }

    std::shared_ptr<const Surface> Image() const
    {
        std::lock_guard lock(m_lock);
        return m_image;
    }
    FrameDumper* Dumper() { return m_dumper.get(); }

private:
    // The presenting thread shows frames while the script thread notes onsets.
    mutable std::mutex m_lock;
    std::shared_ptr<Surface> m_image;
    std::unique_ptr<FrameDumper> m_dumper;
    uint32_t m_shown = 0;
    FrameTiming m_due;
};

OffscreenBackend::OffscreenBackend(const BackendOptions& options)
    : m_topology(options.topology.monitors.empty() ? DisplayTopology::Single() : options.topology),
      m_toolWindows(options.toolWindows)
{
    uint64_t budget = options.videoMemoryBytes;
    // The budget comes from the option first, then the first adapter's memory, then 256 MiB.
    if (!budget && !m_topology.adapters.empty())
        budget = m_topology.adapters[0].videoMemoryBytes;
    m_videoMemory = std::make_shared<VideoMemory>(budget ? budget : (256ull << 20));
    // The monitors' blanks run on one time.
    const auto timeline = options.virtualTime ? std::make_shared<VirtualTimeline>() : nullptr;
    for (size_t i = 0; i < m_topology.monitors.size(); ++i)
    {
        const VerticalBlankTiming timing = m_topology.monitors[i].BlankTiming();
        if (options.virtualTime)
            m_sources.push_back(std::make_unique<VirtualBlankSource>(timing, timeline));
        else
            m_sources.push_back(std::make_unique<SimulatedBlankSource>(timing));
        std::unique_ptr<FrameDumper> dumper;
        // Monitor numbering in file names starts at 1.
        const std::string prefix = "monitor" + std::to_string(i + 1);
        // A plain dump folder takes precedence over the full dump settings.
        if (!options.frameDumpFolder.empty())
            dumper = std::make_unique<FrameDumper>(options.frameDumpFolder, prefix);
        else if (!options.frameDump.folder.empty())
            dumper = std::make_unique<FrameDumper>(options.frameDump, prefix);
        m_scanOuts.push_back(std::make_unique<MonitorScanOut>(std::move(dumper)));
        // Each monitor starts at native placement until a chain of another size is made for it.
        m_placements.push_back(ScanOutPlacement::Native);
    }
}

OffscreenBackend::~OffscreenBackend() = default;

VerticalBlankSource* OffscreenBackend::GetVerticalBlank(int32_t monitor)
{
    if (monitor < 0 || size_t(monitor) >= m_sources.size())
        return nullptr;
    return m_sources[size_t(monitor)].get();
}

HResult OffscreenBackend::CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                                          std::unique_ptr<FlipChain>& out)
{
    out.reset();
    // m_sources, m_scanOuts and m_placements each hold one entry per monitor, so this bound covers
    // all three.
    if (monitor < 0 || size_t(monitor) >= m_sources.size())
        return kErrInvalidParams;
    const MonitorInfo& m = m_topology.monitors[size_t(monitor)];
    if (width <= 0 || height <= 0)
        width = m.rect.Width(), height = m.rect.Height();
    SurfaceDesc desc{width, height, format, MemoryKind::Default};
    const HResult r = FlipChain::Create(desc, m_videoMemory, *m_sources[size_t(monitor)],
                                        m_scanOuts[size_t(monitor)].get(), out);
    if (!Failed(r))
        m_placements[size_t(monitor)] = width == m.rect.Width() && height == m.rect.Height()
                                            ? ScanOutPlacement::Native
                                            : ScanOutPlacement::ModeSwitched;
    return r;
}

ScanOutPlacement OffscreenBackend::GetPlacement(int32_t monitor) const
{
    if (monitor < 0 || size_t(monitor) >= m_placements.size())
        return ScanOutPlacement::Native;
    return m_placements[size_t(monitor)];
}

std::shared_ptr<const Surface> OffscreenBackend::GetScanOutImage(int32_t monitor) const
{
    if (monitor < 0 || size_t(monitor) >= m_scanOuts.size())
        return nullptr;
    return m_scanOuts[size_t(monitor)]->Image();
}

ScanOut* OffscreenBackend::GetScanOut(int32_t monitor)
{
    if (monitor < 0 || size_t(monitor) >= m_scanOuts.size())
        return nullptr;
    return m_scanOuts[size_t(monitor)].get();
}

void OffscreenBackend::NoteOnset(int32_t monitor)
{
    if (monitor >= 0 && size_t(monitor) < m_scanOuts.size())
        m_scanOuts[size_t(monitor)]->NoteOnset();
}

void OffscreenBackend::FlushFrames()
{
    for (const auto& scanOut : m_scanOuts)
        if (FrameDumper* dumper = scanOut->Dumper())
            dumper->Flush();
}

FrameDumper* OffscreenBackend::GetDumper(int32_t monitor)
{
    if (monitor < 0 || size_t(monitor) >= m_scanOuts.size())
        return nullptr;
    return m_scanOuts[size_t(monitor)]->Dumper();
}

} // namespace tessaly::display
