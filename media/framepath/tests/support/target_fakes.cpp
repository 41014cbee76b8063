/*
 * Out-of-line parts of the target test doubles, plus the rig that wires them to a target.
 * FakeClock and FakeContextValues count their own references, so a test can see what the target
 * still holds. FakeContextValues looks names up in a locked map after converting them from UTF-16
 * to UTF-8. TargetRig builds its members in declaration order: the offscreen back-end, then its
 * monitor-0 blank source, then the clock reading that source. Its destructor closes the target,
 * waits for the close to finish, then drops the rig's reference.
 */
#include "media/framepath/tests/support/target_fakes.h"

#include <thread>

#include "platform/text/utf.h"

using namespace tessaly::display;

namespace framepath_test
{

// Hands out this same object for both IUnknown and IClock and adds a reference, so References()
// shows whether the target let go of it.
DxTarget::HRESULT FakeClock::QueryInterface(const GUID& iid, void** object)
{
    if (!object)
        return DxTarget::E_POINTER;
    if (iid == DxTarget::IID_IUnknown || iid == DxTarget::IID_IClock)
    {
        *object = static_cast<DxTarget::IClock*>(this);
        AddRef();
        return DxTarget::S_OK;
    }
    *object = nullptr;
    return DxTarget::E_NOINTERFACE;
}

DxTarget::BSTR FakeContextValues::GetContextValue(const char16_t* name)
{
    std::lock_guard lock(m_lock);
    auto it = m_values.find(tessaly::Utf16ToUtf8(name));
    // A name never set still yields an allocated empty string, not null.
    return DxTarget::AllocBstr(tessaly::Utf8ToUtf16(it == m_values.end() ? std::string() : it->second));
}

int32_t FakeContextValues::GetContextValueLong(const char16_t* name)
{
    std::lock_guard lock(m_lock);
    auto it = m_values.find(tessaly::Utf16ToUtf8(name));
    // A missing name, or text without leading decimal digits, gives 0, so the rig's "1" and "0"
    // switches read as 1 and 0.
    return it == m_values.end() ? 0 : int32_t(std::strtol(it->second.c_str(), nullptr, 10));
}

BlankWait SilentBlankSource::WaitForBlank(int64_t, const CancelToken* cancel)
{
    // Counts every entry, so a test can see that the target did wait.
    ++waits;
    BlankWait w;
    // Polls every 200 us and ignores the deadline; a null cancel token means this never returns.
    while (!(cancel && cancel->IsCancelled()))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    w.status = WaitStatus::Cancelled;
    w.wokeNs = Now();
    return w;
}

// 64ull << 20 is 64 MiB of video memory, shared by every flip chain this back-end makes.
SourceBackend::SourceBackend(VerticalBlankSource& source)
    : m_source(source), m_topology(DisplayTopology::Single(64, 48)),
      m_memory(std::make_shared<VideoMemory>(64ull << 20))
{
}

HResult SourceBackend::CreateFlipChain(int32_t monitor, PixelFormat format, int32_t width, int32_t height,
                                       std::unique_ptr<FlipChain>& out)
{
    // Only monitor 0 exists, matching GetVerticalBlank.
    if (monitor != 0)
        return kErrInvalidParams;
    // A zero or negative size falls back to the monitor's own 64x48.
    if (width <= 0 || height <= 0)
        width = 64, height = 48;
    return FlipChain::Create({width, height, format, MemoryKind::System}, m_memory, m_source, nullptr, out);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the bound, so one that already holds returns true without
    // sleeping.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

BackendOptions VirtualOptions()
{
    BackendOptions o;
    o.topology = DisplayTopology::Single(64, 48);
    // One adapter with 64 MiB of video memory.
    o.topology.adapters = {{"adapter0", "Test adapter", 64ull << 20}};
    o.virtualTime = true;
    return o;
}

TargetRig::TargetRig(bool blankThread)
    : backend(VirtualOptions()), source(static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(0))),
      clock(source), target(new FramePath::CDxTarget())
{
    // Virtual time in nanoseconds: 5,000,000 ns makes the clock report 5 ms, or 5000 us.
    source.SetNow(5'000'000);
    monitor.backend = &backend;
    monitor.index = 0;
    target->SetReservedString(DxTarget::kReservedDeviceName, u"Display");
    context.Set("Display.EnableDXGIVerticalBlankThreadProc", blankThread ? "1" : "0");
    target->SetContextValue(&context);
}

TargetRig::~TargetRig()
{
    target->Close();
    // Close may finish on another thread. The wait is bounded, and Release runs even if it times
    // out.
    WaitFor([&] { return target->IsClosed() != 0; });
    target->Release();
}

bool TargetRig::Initialize(int32_t width, int32_t height, int32_t refresh)
{
    return target->Initialize(&clock, &monitor, nullptr, width, height, refresh) != 0;
}

DxTarget::IFlipRequest* TargetRig::FlipAndWait()
{
    DxTarget::IFlipRequest* request = target->Flip();
    if (!request)
        return nullptr;
    // The caller owns the returned request's reference and must release it.
    WaitFor([&] { return !target->IsFlipPending(); });
    return request;
}

void TargetRig::SetSource(uint32_t pixel, int32_t width, int32_t height, PixelFormat format)
{
    std::shared_ptr<Surface> surface;
    Surface::Create({width, height, format, MemoryKind::System}, nullptr, surface);
    BltFx fx;
    fx.fillColor = pixel;
    // Null rectangles fill the whole surface with fx.fillColor.
    surface->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    auto* adapter = DxTarget::CSurfaceSource::Create(surface);
    target->SetSourceSurface(adapter);
    // Drops only the reference from Create; whatever the target keeps is its own.
    adapter->Release();
}

} // namespace framepath_test
