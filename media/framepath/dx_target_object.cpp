/*
 * Implements the presentation target behind IDxTarget, IReservedValue and IVerticalBlankPoll, with
 * every step of device, buffer and shader setup routed through Check so that a failure records its
 * stage, number and result. Flip creates one request at a time, keeps it in a bounded history and
 * wakes the present thread through m_signalLock and m_signalChanged. Vertical-blank times come
 * from RecordVerticalBlank, which both the threads and PollVerticalBlank feed and which drops
 * repeated reports of one blank. Initialize stops and joins an earlier run's threads before
 * building anything, and any failing stage calls Close. Close releases everything but does not
 * join, so IsClosed turns true only once both thread flags have cleared.
 */
#include "media/framepath/dx_target_object.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "media/framepath/display_modes.h"
#include "media/framepath/error_table.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"

namespace FramePath
{

using namespace tessaly::display;

namespace
{

// The process-wide print function. DebugPrint reads it atomically from any thread, and a null
// value drops the text.
std::atomic<DxTarget::DebugPrintFunction> g_print{nullptr};

// The new object gets its reference before the old one is released, so passing the held object
// again never frees it. Null is ignored, so Keep cannot clear a field; Drop does that.
template <class I> void Keep(I*& held, I* object)
{
    if (!object || object == held)
        return;
    object->AddRef();
    if (held)
        held->Release();
    held = object;
}

// The field is already null when Release runs, so anything reached from Release never sees the
// pointer being freed.
template <class I> void Drop(I*& held)
{
    if (held)
    {
        I* p = held;
        held = nullptr;
        p->Release();
    }
}

// Takes a copy so it can lower-case in place. The match is exact, so "OFF" and "Disabled" count as
// false, while " off" or an empty text do not.
bool IsFalseWord(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static const char* const kWords[] = {"false", "0", "no", "off", "negative", "disabled", "disable"};
    for (const char* w : kWords)
        if (text == w)
            return true;
    return false;
}

// At most max bytes of UTF-8, never cutting a character.
std::string CutUtf8(const std::string& text, size_t max)
{
    // From here on size() > max, so text[n] below is always in range. Example with max 3 and "ab"
    // followed by the two-byte "é": text[3] is a continuation byte, so n steps back to 2 and "ab"
    // is returned.
    if (text.size() <= max)
        return text;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// A history's bound: never below the minimum.
uint32_t BoundedLength(int32_t length)
{
    // A negative length counts as 0, and any value below kMinHistoryLength is raised to it.
    return std::max<uint32_t>(CDxTarget::kMinHistoryLength, length < 0 ? 0 : uint32_t(length));
}

} // namespace

void SetDebugPrintFunction(DxTarget::DebugPrintFunction print)
{
    g_print.store(print);
}

void DebugPrint(const std::string& text)
{
    // Loaded once, so a concurrent SetDebugPrintFunction cannot change the function between the
    // test and the call.
    if (DxTarget::DebugPrintFunction print = g_print.load())
    {
        const std::u16string wide = tessaly::Utf8ToUtf16(text);
        print(wide.c_str());
    }
}

CDxTarget::CDxTarget() = default;

// A thread cannot join itself (std::thread::join throws), so a thread that drops the last
// reference detaches itself instead.
CDxTarget::~CDxTarget()
{
    // The threads hold a reference each, so they are past their last use of
    // the target here; the last one may be the thread running this.
    for (std::thread* t : {&m_presentThread, &m_blankThread})
    {
        if (!t->joinable())
            continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
    ReleaseFlipHistory();
    Drop(m_current);
    m_pipeline.Release();
    m_swapChain.reset();
    Drop(m_sourceSurface);
    Drop(m_clock);
    Drop(m_debug);
    Drop(m_contextValue);
    Drop(m_callerInterface);
}

// IID_IUnknown is answered with the IDxTarget pointer, and ids not listed here go to CComUnknown.
DxTarget::HRESULT CDxTarget::InternalQueryInterface(const GUID& iid, void** object)
{
    if (iid == DxTarget::IID_IUnknown || iid == DxTarget::IID_IDxTarget)
        return ReturnInterface<DxTarget::IDxTarget>(this, object);
    if (iid == DxTarget::IID_IReservedValue)
        return ReturnInterface<DxTarget::IReservedValue>(this, object);
    if (iid == DxTarget::IID_IVerticalBlankPoll)
        return ReturnInterface<DxTarget::IVerticalBlankPoll>(this, object);
    return CComUnknown::InternalQueryInterface(iid, object);
}

// ---- flip state --------------------------------------------------------

DxTarget::Boolean CDxTarget::IsFlipPending()
{
    return m_bFlipPending.load();
}

DxTarget::Boolean CDxTarget::IsFlipRendered()
{
    // True when no flip is pending, and also when the pending flip's frame has been rendered.
    return !(m_bFlipPending.load() && !m_bCurrentRendered.load());
}

void CDxTarget::HoldForPresentThread()
{
    // Called with m_signalLock held and before the notify. It does nothing when there is no
    // present source or the present thread is not running.
    if (m_presentSource && m_threads->present.load())
        m_presentSource->HoldForWorker(m_presentThreadId);
}

void CDxTarget::Redraw()
{
    // The flag is set under the same lock the present thread waits with, so the notify cannot fall
    // between its check and its wait.
    std::lock_guard lock(m_signalLock);
    m_bRedraw = true;
    HoldForPresentThread();
    m_signalChanged.notify_all();
}

DxTarget::IFlipRequest* CDxTarget::Flip()
{
    // Only one request can be current: a second Flip before the first ends returns null.
    std::lock_guard lock(m_lock);
    if (m_current)
        return nullptr;
    auto* request = new CFlipRequest();
    // This reference belongs to the history; TrimFlipHistory and ReleaseFlipHistory give it back.
    request->AddRef();
    m_flipHistory.push_back(request);
    TrimFlipHistory();
    m_current = request;
    m_bCurrentRendered = false;
    m_bFlipPending = true;
    // Without a clock the request time is 0, which IsTimingSuspect treats as untrusted.
    request->Set(CFlipRequest::Time::Request, m_clock ? m_clock->GetTimeMicrosec() : 0);
    if (m_swapChain)
    {
        request->SetStatistics(CFlipRequest::Statistics::Request, m_swapChain->GetFrameStatistics());
        // The chain goes fullscreen on the first flip; Close switches it back.
        if (!m_swapChain->IsFullscreen())
            m_swapChain->SetFullscreen(true);
    }
    if (!m_threads->present.load() || !m_swapChain)
    {
        // Nothing will present it: it ends now, as a request whose times
        // cannot be trusted, so that nobody waits for it.
        request->MarkSuspect();
        // The presented time equals the request time, so the request counts as ended.
        request->Set(CFlipRequest::Time::Presented, request->GetRequestTime());
        m_current = nullptr;
        m_bFlipPending = false;
        DebugPrint("FramePath: flip requested while the target is not presenting");
        return request; // the creation reference goes to the caller
    }
    {
        std::lock_guard signal(m_signalLock);
        m_bFlip = true;
        HoldForPresentThread();
        m_signalChanged.notify_all();
    }
    // On this path m_current keeps the creation reference (Close drops it), and this added
    // reference is the caller's.
    request->AddRef();
    return request;
}

DxTarget::IFlipRequest* CDxTarget::GetFlipRequest(int32_t index)
{
    std::lock_guard lock(m_lock);
    // Index 0 is the oldest request, because trimming pops from the front and new requests go to
    // the back. The returned reference is the caller's to release.
    if (index < 0 || size_t(index) >= m_flipHistory.size())
        return nullptr;
    CFlipRequest* r = m_flipHistory[size_t(index)];
    r->AddRef();
    return r;
}

DxTarget::IFlipRequest* CDxTarget::GetCurrentFlipRequest()
{
    std::lock_guard lock(m_lock);
    if (!m_current)
        return nullptr;
    m_current->AddRef();
    return m_current;
}

uint32_t CDxTarget::GetFlipRequestCount()
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_flipHistory.size());
}

uint32_t CDxTarget::GetFlipRequestHistoryLength()
{
    std::lock_guard lock(m_lock);
    return m_flipHistoryLength;
}

void CDxTarget::SetFlipRequestHistoryLength(int32_t length)
{
    std::lock_guard lock(m_lock);
    // Trims at once, so shrinking the length frees the oldest requests now.
    m_flipHistoryLength = BoundedLength(length);
    TrimFlipHistory();
}

void CDxTarget::TrimFlipHistory()
{
    // Only the history's reference is released, so a request the caller or m_current still holds
    // stays alive.
    while (m_flipHistory.size() > m_flipHistoryLength)
    {
        m_flipHistory.front()->Release();
        m_flipHistory.pop_front();
    }
}

void CDxTarget::ReleaseFlipHistory()
{
    for (CFlipRequest* r : m_flipHistory)
        r->Release();
    m_flipHistory.clear();
}

// ---- vertical-blank history --------------------------------------------

void CDxTarget::RecordVerticalBlank(int64_t time)
{
    // Callers such as PollVerticalBlank and Initialize already hold m_lock when they reach this
    // lock, and GetVerticalBlankHistoryLength below takes it once more.
    std::lock_guard lock(m_lock);
    if (!m_blankHistory.empty())
    {
        const int64_t newest = m_blankHistory.back();
        // Both threads report the same blank: the first report stays.
        if (time < newest || time - newest < 2000)
            return;
    }
    m_blankHistory.push_back(time);
    // At most one time is added per call, and SetVerticalBlankHistoryLength trims on shrink, so
    // popping one is enough.
    if (m_blankHistory.size() > GetVerticalBlankHistoryLength())
        m_blankHistory.pop_front();
}

// Turns the chain's sync time, in nanoseconds of its source's counter, into the clock's
// microseconds by subtracting the blank's age. Example: counter 5,000,000, sync 3,000,000, clock
// 100,000 µs gives 100,000 − 2,000 = 98,000.
void CDxTarget::RecordLatestBlank(CSwapChain& chain, DxTarget::IClock& clock, int64_t& previousSync)
{
    const DxTarget::FrameStatistics stats = chain.GetFrameStatistics();
    // previousSync is the caller's own last-seen value, so each blank is converted at most once
    // per caller.
    if (stats.syncTimeNs == previousSync)
        return;
    previousSync = stats.syncTimeNs;
    const int64_t counter = chain.Source().Now();
    if (counter >= stats.syncTimeNs)
        RecordVerticalBlank(clock.GetTimeMicrosec() - (counter - stats.syncTimeNs) / 1000);
}

void CDxTarget::PollVerticalBlank()
{
    std::lock_guard lock(m_lock);
    // A closed target has neither; its history stays as it was.
    if (m_swapChain && m_clock)
        RecordLatestBlank(*m_swapChain, *m_clock, m_polledSync);
}

int64_t CDxTarget::GetVerticalBlankTime(int32_t index)
{
    std::lock_guard lock(m_lock);
    // An out-of-range index gives 0, the "not recorded" time.
    if (index < 0 || size_t(index) >= m_blankHistory.size())
        return 0;
    return m_blankHistory[size_t(index)];
}

uint32_t CDxTarget::GetVerticalBlankCount()
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_blankHistory.size());
}

uint32_t CDxTarget::GetVerticalBlankHistoryLength()
{
    std::lock_guard lock(m_lock);
    return m_blankHistoryLength;
}

void CDxTarget::SetVerticalBlankHistoryLength(int32_t length)
{
    std::lock_guard lock(m_lock);
    m_blankHistoryLength = BoundedLength(length);
    while (m_blankHistory.size() > m_blankHistoryLength)
        m_blankHistory.pop_front();
}

// ---- errors, options and caller interfaces ------------------------------

DxTarget::BSTR CDxTarget::GetErrorText()
{
    // The text depends on the error number alone; the caller frees the returned BSTR.
    const std::string_view text = ErrorText(m_errorNumber.load());
    return DxTarget::AllocBstr(tessaly::Utf8ToUtf16(text));
}

void CDxTarget::SetError(int32_t stage, int32_t number, DxTarget::HRESULT result)
{
    m_errorStage.store(stage);
    m_errorNumber.store(number);
    m_errorResult.store(result);
}

void CDxTarget::SetDebug(DxTarget::IDebug* debug)
{
    std::lock_guard lock(m_lock);
    // Keep ignores null, so SetDebug(nullptr) leaves the earlier debug object in place.
    Keep(m_debug, debug);
}

void CDxTarget::SetContextValue(DxTarget::IContextValue* contextValue)
{
    std::lock_guard lock(m_lock);
    Keep(m_contextValue, contextValue);
}

void CDxTarget::SetCallerInterface(DxTarget::IUnknown* object)
{
    std::lock_guard lock(m_lock);
    Keep(m_callerInterface, object);
}

void CDxTarget::SetSourceSurface(DxTarget::IUnknown* surface)
{
    if (!surface)
        return;
    std::lock_guard lock(m_lock);
    void* found = nullptr;
    DxTarget::ISourceSurface* next = nullptr;
    // The QueryInterface reference becomes the held one. A surface without ISourceSurface still
    // drops the old surface and leaves none.
    if (!DxTarget::Failed(surface->QueryInterface(DxTarget::IID_ISourceSurface, &found)))
        next = static_cast<DxTarget::ISourceSurface*>(found);
    Drop(m_sourceSurface);
    m_sourceSurface = next;
}

int32_t CDxTarget::GetReservedLong(int32_t id)
{
    return m_reservedLongs[id];
}

DxTarget::BSTR CDxTarget::GetReservedString(int32_t id)
{
    const std::string& text = m_reservedStrings[id];
    // Empty text is returned as null, which is the empty BSTR.
    if (text.empty())
        return nullptr;
    return DxTarget::AllocBstr(tessaly::Utf8ToUtf16(text));
}

int64_t CDxTarget::GetReservedInt64(int32_t id)
{
    return m_reservedInt64s[id];
}

void CDxTarget::SetReservedLong(int32_t id, int32_t value)
{
    m_reservedLongs[id] = value;
}

void CDxTarget::SetReservedString(int32_t id, const char16_t* text)
{
    // Null is stored as empty text, which GetReservedString then returns as null.
    m_reservedStrings[id] = text ? tessaly::Utf16ToUtf8(text) : std::string();
}

void CDxTarget::SetReservedInt64(int32_t id, int64_t value)
{
    m_reservedInt64s[id] = value;
}

std::string CDxTarget::ReadContextText(const std::string& name)
{
    std::lock_guard lock(m_lock);
    if (!m_contextValue)
        return {};
    const std::u16string wide = tessaly::Utf8ToUtf16(name);
    DxTarget::BSTR value = m_contextValue->GetContextValue(wide.c_str());
    std::string text = value ? tessaly::Utf16ToUtf8(value) : std::string();
    // The BSTR is freed here, so only the UTF-8 copy leaves.
    DxTarget::FreeBstr(value);
    return text;
}

int32_t CDxTarget::ReadContextLong(const std::string& name)
{
    std::lock_guard lock(m_lock);
    // Gives -1 when no context object was set.
    if (!m_contextValue)
        return -1;
    const std::u16string wide = tessaly::Utf8ToUtf16(name);
    return m_contextValue->GetContextValueLong(wide.c_str());
}

// Arms a single failure: the next Check with this number fails with result, and Check then disarms
// it.
void CDxTarget::InjectInitFailure(int32_t errorNumber, DxTarget::HRESULT result)
{
    std::lock_guard lock(m_lock);
    m_injectNumber = errorNumber;
    m_injectResult = result;
}

std::shared_ptr<CSwapChain> CDxTarget::GetSwapChain()
{
    std::lock_guard lock(m_lock);
    return m_swapChain;
}

// Number 0 cannot be injected, since 0 means "none armed". Example: with 1009 and E_FAIL armed,
// Check(1111, 1009, S_OK) records stage 1111, number 1009 and E_FAIL, then returns false.
bool CDxTarget::Check(int32_t stage, int32_t number, DxTarget::HRESULT result)
{
    if (m_injectNumber != 0 && m_injectNumber == number)
    {
        result = m_injectResult;
        m_injectNumber = 0;
    }
    if (!DxTarget::Failed(result))
        return true;
    SetError(stage, number, result);
    return false;
}

// ---- Initialize and Close ------------------------------------------------

DxTarget::Boolean CDxTarget::Initialize(DxTarget::IClock* clock, DxTarget::HMONITOR monitor,
                                        DxTarget::HWND window, int32_t width, int32_t height,
                                        int32_t refreshHz)
{
    if (!clock)
    {
        // Without a clock the target is left closed.
        Close();
        return false;
    }
    // An earlier run's threads end before this run's start (a target that
    // was not closed is stopped first).
    if (m_presentThread.joinable() || m_blankThread.joinable())
        SignalStop();
    JoinThreads();
    std::lock_guard lock(m_lock);
    Keep(m_clock, clock);
    // A null monitor leaves no back-end, so InitializeDevice fails at step 1002.
    m_monitor = monitor ? *monitor : DxTarget::Monitor{};
    m_window = window;
    m_width = width;
    m_height = height;
    // The order matters: InitializeShaders fails at 2001 without the swap chain the device step
    // creates. Close leaves the error fields alone, so after a failure they still name the failing
    // step.
    if (!InitializeDevice(refreshHz))
    {
        Close();
        return false;
    }
    // Camera and quad.
    m_pipeline.SetCamera({0, 0, -10}, {0, 0, 0});
    if (!InitializeBuffers() || !InitializeShaders())
    {
        Close();
        return false;
    }
    StartThreads();
    // Seeds the blank history with the start time; the 2000 µs rule can drop it if an earlier
    // run's newest blank is later.
    RecordVerticalBlank(m_clock->GetTimeMicrosec());
    return true;
}

std::string CDxTarget::ReadDeviceName()
{
    // Empty when the caller set no device name, in which case the context name read below is just
    // ".DumpModes".
    return m_reservedStrings[DxTarget::kReservedDeviceName];
}

bool CDxTarget::InitializeDevice(int32_t refreshHz)
{
    constexpr int32_t kStage = DxTarget::kStageInitDevice;
    // Checked with S_OK, so this step, like 1004 to 1008 and 1010 to 1016, fails only through
    // InjectInitFailure.
    if (!Check(kStage, 1001, DxTarget::S_OK))
        return false;
    DisplayBackend* backend = m_monitor.backend;
    const DisplayTopology* topology = backend ? &backend->GetTopology() : nullptr;
    // The index is checked before it is used below. A non-null topology implies a back-end, which
    // Create dereferences later.
    const bool known =
        topology && m_monitor.index >= 0 && size_t(m_monitor.index) < topology->monitors.size();
    if (!Check(kStage, 1002, known ? DxTarget::S_OK : DxTarget::E_FAIL))
        return false;
    const MonitorInfo& info = topology->monitors[size_t(m_monitor.index)];
    // An empty adapter list is accepted; the description then stays empty.
    const bool hasAdapter =
        topology->adapters.empty() || (info.adapter >= 0 && size_t(info.adapter) < topology->adapters.size());
    if (!Check(kStage, 1003, hasAdapter ? DxTarget::S_OK : DxTarget::E_FAIL))
        return false;
    const std::vector<ModeDesc> modes = ListModes(info);
    if (!Check(kStage, 1004, DxTarget::S_OK) || !Check(kStage, 1005, DxTarget::S_OK) ||
        !Check(kStage, 1006, DxTarget::S_OK))
        return false;

    const std::string device = ReadDeviceName();
    const std::string dump = ReadContextText(device + ".DumpModes");
    // Any non-empty text that is not a false word, such as "yes" or "1", turns the dump on.
    if (!dump.empty() && !IsFalseWord(dump))
    {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::current_path(ec);
        const std::filesystem::path path = ModeFilePath(folder, ReadContextText("DataFile.BaseName"), device);
        if (!ec && !path.empty() && !WriteModeFile(path, modes))
            DebugPrint("FramePath: the mode file could not be written: " + path.string());
    }
    // The platform shows the monitor in its own mode: a chosen rate that
    // differs is said in the debug output, since onsets follow the monitor's.
    const RefreshRate rate = ChooseRefreshRate(modes, m_width, m_height, uint32_t(std::max(0, refreshHz)));
    const tessaly::display::Fraction shown = info.current.refreshHz;
    // Compared by cross-multiplying: chosen 60/1 against shown 60000/1001 gives 60·1001 = 60060
    // against 60000, so the note is printed.
    if (rate.denominator && shown.den &&
        int64_t(rate.numerator) * shown.den != shown.num * int64_t(rate.denominator))
        DebugPrint(tessaly::Format("FramePath: the display runs at %g Hz, not at the chosen %g Hz",
                                   shown.ToDouble(), double(rate.numerator) / rate.denominator));

    std::string description;
    if (!topology->adapters.empty())
        description = topology->adapters[size_t(info.adapter)].description;
    if (!Check(kStage, 1007, DxTarget::S_OK))
        return false;
    description = CutUtf8(description, 128);
    if (!Check(kStage, 1008, DxTarget::S_OK))
        return false;

    std::shared_ptr<CSwapChain> chain;
    // The swap chain has the display's own size: its frames reach the
    // monitor pixel for pixel, never stretched over a mode of another size.
    const HResult created = CSwapChain::Create(*backend, m_monitor.index, m_width, m_height, chain);
    if (!Check(kStage, 1009, created))
        return false;
    // Set only after Create succeeds, so an earlier failure leaves no chain.
    m_swapChain = chain;
    // Back buffer, its view, the depth texture, its state and view, the
    // rasterizer: all are the flip chain's back buffer here.
    for (int32_t step = 1010; step <= 1015; ++step)
        if (!Check(kStage, step, DxTarget::S_OK))
            return false;
    m_pipeline.SetMatrices(m_width, m_height);
    if (!Check(kStage, 1016, DxTarget::S_OK))
        return false;
    // Clears any earlier error once every device step has passed.
    SetError(0, 0, 0);
    return true;
}

bool CDxTarget::InitializeBuffers()
{
    constexpr int32_t kStage = DxTarget::kStageInitBuffers;
    if (!Check(kStage, 3001, m_pipeline.AllocateVertexArray()) ||
        !Check(kStage, 3002, m_pipeline.AllocateIndexArray()) ||
        !Check(kStage, 3003, m_pipeline.CreateVertexBuffer()) ||
        !Check(kStage, 3004, m_pipeline.CreateIndexBuffer()))
        return false;
    // A CreateTexture failure records no error, so after the device and shader clears the error
    // stage reads 0.
    m_pipeline.WriteVertices(m_width, m_height);
    // Without the texture the target cannot draw; the steps above had no fault.
    return m_pipeline.CreateTexture(m_width, m_height);
}

bool CDxTarget::InitializeShaders()
{
    constexpr int32_t kStage = DxTarget::kStageInitTextureShader;
    if (!Check(kStage, 2001, m_swapChain ? DxTarget::S_OK : DxTarget::E_FAIL))
        return false;
    std::string_view vsSource, psSource;
    StageProgram vs = StageProgram::None, ps = StageProgram::None;
    // The || chain stops at the first failing step, so later objects are never created; vertex
    // loading and compiling come before the pixel shader's.
    if (!Check(kStage, 2002,
               LoadShaderResource(kVertexShaderResource, vsSource) ? DxTarget::S_OK
                                                                   : kResultResourceNotFound) ||
        !Check(kStage, 2004, CompileShader(vsSource, "texture.vs", "TextureVertexShader", "vs_5_0", vs)) ||
        !Check(kStage, 2003,
               LoadShaderResource(kPixelShaderResource, psSource) ? DxTarget::S_OK
                                                                  : kResultResourceNotFound) ||
        !Check(kStage, 2005, CompileShader(psSource, "texture.ps", "TexturePixelShader", "ps_5_0", ps)) ||
        !Check(kStage, 2006, m_pipeline.CreateVertexShader(vs)) ||
        !Check(kStage, 2007, m_pipeline.CreatePixelShader(ps)) ||
        !Check(kStage, 2008, m_pipeline.CreateInputLayout()) ||
        !Check(kStage, 2009, m_pipeline.CreateMatrixBuffer()) ||
        !Check(kStage, 2010, m_pipeline.CreateSampler()))
        return false;
    SetError(0, 0, 0);
    return true;
}

void CDxTarget::Close()
{
    // m_lock is held throughout, and the threads are signalled but not joined. The history is
    // released first, while m_current keeps its own reference for the ending below.
    std::lock_guard lock(m_lock);
    ReleaseFlipHistory();
    if (m_swapChain)
        m_swapChain->SetFullscreen(false);
    SignalStop();
    if (m_current)
    {
        // A request still pending ends here rather than never.
        m_current->MarkSuspect();
        m_current->Set(CFlipRequest::Time::Presented,
                       m_clock ? m_clock->GetTimeMicrosec() : m_current->GetRequestTime());
        m_bFlipPending = false;
        Drop(m_current);
    }
    m_pipeline.Release();
    m_swapChain.reset();
    Drop(m_sourceSurface);
    m_monitor = {};
    m_window = nullptr;
    m_width = 0;
    m_height = 0;
    Drop(m_clock);
    Drop(m_debug);
    Drop(m_contextValue);
    Drop(m_callerInterface);
}

DxTarget::Boolean CDxTarget::IsClosed()
{
    std::lock_guard lock(m_lock);
    // True only after Close has dropped the clock and both threads have cleared their flags, which
    // may come later than Close returns.
    return !m_clock && !m_threads->present.load() && !m_threads->blank.load();
}

} // namespace FramePath
