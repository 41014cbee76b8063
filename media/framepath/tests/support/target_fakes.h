// Test doubles around a presentation target: a realtime clock read from the
// display's vertical-blank source, context values from a table, a back-end
// over any blank source, and a blank source that never answers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/framepath/dx_target.h"
#include "media/framepath/dx_target_object.h"
#include "media/framepath/surface_source.h"
#include "platform/display/offscreen_backend.h"

namespace framepath_test
{

// The run's clock as microseconds of the blank source's clock.
class FakeClock final : public DxTarget::IClock
{
public:
    explicit FakeClock(tessaly::display::VerticalBlankSource& source, double scale = 1.0)
        : m_source(source), m_scale(scale)
    {
    }
    DxTarget::HRESULT QueryInterface(const GUID& iid, void** object) override;
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; } // owned by the test
    uint32_t GetTimeMillisec() override { return uint32_t(m_source.Now() / 1'000'000); }
    int64_t GetTimeMicrosec() override { return m_source.Now() / 1000; }
    double GetScale() override { return m_scale; }
    uint32_t References() const { return m_count; }

private:
    tessaly::display::VerticalBlankSource& m_source;
    double m_scale;
    std::atomic<uint32_t> m_count{1};
};

class FakeContextValues final : public DxTarget::IContextValue
{
public:
    DxTarget::HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object)
            *object = nullptr;
        return DxTarget::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; }
    DxTarget::BSTR GetContextValue(const char16_t* name) override;
    int32_t GetContextValueLong(const char16_t* name) override;
    void SetContextAttribute(const char16_t*, const char16_t*) override {}

    void Set(const std::string& name, const std::string& value)
    {
        std::lock_guard lock(m_lock);
        m_values[name] = value;
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_values;
    std::atomic<uint32_t> m_count{1};
};

// A blank source that never reports a blank: every wait blocks until its
// cancel (ignoring its deadline, as a hung driver would).
class SilentBlankSource final : public tessaly::display::VerticalBlankSource
{
public:
    tessaly::display::BlankSourceKind GetKind() const override
    {
        return tessaly::display::BlankSourceKind::Drm;
    }
    int64_t Now() override { return 5'000'000; }
    tessaly::display::VerticalBlankTiming GetTiming() const override { return {}; }
    tessaly::display::BlankWait WaitForBlank(int64_t deadlineNs,
                                             const tessaly::display::CancelToken* cancel) override;
    std::atomic<int> waits{0};
};

// A back-end of one 64x48 monitor over the given blank source, without a
// scan-out.
class SourceBackend final : public tessaly::display::DisplayBackend
{
public:
    explicit SourceBackend(tessaly::display::VerticalBlankSource& source);
    std::string_view GetName() const override { return "test"; }
    const tessaly::display::DisplayTopology& GetTopology() const override { return m_topology; }
    tessaly::display::VerticalBlankSource* GetVerticalBlank(int32_t monitor) override
    {
        return monitor == 0 ? &m_source : nullptr;
    }
    std::shared_ptr<tessaly::display::VideoMemory> GetVideoMemory() override { return m_memory; }
    using DisplayBackend::CreateFlipChain;
    tessaly::display::HResult CreateFlipChain(int32_t monitor, tessaly::display::PixelFormat format,
                                              int32_t width, int32_t height,
                                              std::unique_ptr<tessaly::display::FlipChain>& out) override;
    bool PumpEvents() override { return true; }

private:
    tessaly::display::VerticalBlankSource& m_source;
    tessaly::display::DisplayTopology m_topology;
    std::shared_ptr<tessaly::display::VideoMemory> m_memory;
};

// One 64x48 monitor at 60 Hz on virtual time, on one adapter.
tessaly::display::BackendOptions VirtualOptions();

// Polls until the condition holds or a generous real-time bound runs out.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds bound = std::chrono::seconds(10));

// A target on a 64x48 virtual-time offscreen monitor at 60 Hz, its clock at
// 5 ms, named "Display" with the vertical-blank thread off unless asked.
class TargetRig
{
public:
    explicit TargetRig(bool blankThread = false);
    ~TargetRig();

    // Initializes the target (width and height of the monitor by default).
    bool Initialize(int32_t width = 64, int32_t height = 48, int32_t refresh = 60);
    // A flip that has ended (pending no more); null when Flip refused.
    DxTarget::IFlipRequest* FlipAndWait();
    // A 32-bit source surface filled with the pixel, set on the target.
    void SetSource(uint32_t pixel, int32_t width = 64, int32_t height = 48,
                   tessaly::display::PixelFormat format = tessaly::display::PixelFormat::Xrgb8888);

    tessaly::display::OffscreenBackend backend;
    tessaly::display::VirtualBlankSource& source;
    FakeClock clock;
    FakeContextValues context;
    FramePath::CDxTarget* target;
    DxTarget::Monitor monitor;
};

} // namespace framepath_test
