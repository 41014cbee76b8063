// The presentation target: a swap chain on the experiment's monitor that
// shows the caller's source surface at the next vertical blank and stamps
// every step of each presentation in the run's realtime clock. A
// presentation thread draws and presents each flip request; an optional
// vertical-blank thread records the display's blanks. Every wait of both
// threads ends at the stop signal or after a few refresh periods, and a
// request that was not seen on screen is completed as timing-suspect, so a
// pending flip always ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/com_unknown.h"
#include "media/framepath/dx_target.h"
#include "media/framepath/flip_request.h"
#include "media/framepath/render_pipeline.h"
#include "media/framepath/swap_chain.h"

namespace FramePath
{

// The module-wide debug-print function handed to CreateDxTarget (may be null).
void SetDebugPrintFunction(DxTarget::DebugPrintFunction print);
// Prints a line through it when there is one.
void DebugPrint(const std::string& text);

class alignas(16) CDxTarget final : public CComUnknown,
                                    public DxTarget::IDxTarget,
                                    public DxTarget::IReservedValue,
                                    public DxTarget::IVerticalBlankPoll
{
public:
    // How many refresh periods a present may take to reach the screen before
    // its request completes as timing-suspect.
    static constexpr int64_t kDeadlinePeriods = 4;
    static constexpr uint32_t kMinHistoryLength = 100;

    CDxTarget();

    TESSALY_COM_IUNKNOWN_FORWARD

    // IDxTarget
    DxTarget::Boolean IsFlipPending() override;
    DxTarget::Boolean IsFlipRendered() override;
    DxTarget::IFlipRequest* Flip() override;
    void Redraw() override;
    void SetSourceSurface(DxTarget::IUnknown* surface) override;
    DxTarget::Boolean Initialize(DxTarget::IClock* clock, DxTarget::HMONITOR monitor, DxTarget::HWND window,
                                 int32_t width, int32_t height, int32_t refreshHz) override;
    void Close() override;
    DxTarget::Boolean IsClosed() override;
    DxTarget::IFlipRequest* GetFlipRequest(int32_t index) override;
    DxTarget::IFlipRequest* GetCurrentFlipRequest() override;
    uint32_t GetFlipRequestCount() override;
    uint32_t GetFlipRequestHistoryLength() override;
    void SetFlipRequestHistoryLength(int32_t length) override;
    int64_t GetVerticalBlankTime(int32_t index) override;
    uint32_t GetVerticalBlankCount() override;
    uint32_t GetVerticalBlankHistoryLength() override;
    void SetVerticalBlankHistoryLength(int32_t length) override;
    int32_t GetErrorStage() override { return m_errorStage.load(); }
    int32_t GetErrorNumber() override { return m_errorNumber.load(); }
    DxTarget::BSTR GetErrorText() override;
    DxTarget::HRESULT GetErrorResult() override { return m_errorResult.load(); }
    uint32_t GetOption() override { return m_option.load(); }
    void SetOption(uint32_t option) override { m_option.store(option); }
    int32_t GetPresentThreadPriority() override { return m_presentThreadPriority.load(); }
    void SetPresentThreadPriority(int32_t priority) override { m_presentThreadPriority.store(priority); }
    void SetDebug(DxTarget::IDebug* debug) override;
    void SetContextValue(DxTarget::IContextValue* contextValue) override;

    // IVerticalBlankPoll
    void PollVerticalBlank() override;

    // IReservedValue
    int32_t GetReservedLong(int32_t id) override;
    DxTarget::BSTR GetReservedString(int32_t id) override;
    int64_t GetReservedInt64(int32_t id) override;
    void SetReservedLong(int32_t id, int32_t value) override;
    void SetReservedString(int32_t id, const char16_t* text) override;
    void SetReservedInt64(int32_t id, int64_t value) override;

    // Keeps a further caller interface until Close (no operation uses it).
    void SetCallerInterface(DxTarget::IUnknown* object);

    // For tests: the Initialize step of that error number fails with the
    // result (once); the swap chain while the target runs.
    void InjectInitFailure(int32_t errorNumber, DxTarget::HRESULT result);
    std::shared_ptr<CSwapChain> GetSwapChain();
    // The drawing step of the presentation thread, under the target lock:
    // clears the back buffer, copies the source when asked, draws the quad.
    bool RenderFrame(bool copy);
    // Asks for the next frame to be drawn again while child windows are
    // shown over the display.
    void RedrawForChildWindows();
    // Appends a vertical-blank time unless it is older than the newest or
    // within 2000 us of it; drops the oldest beyond the length.
    void RecordVerticalBlank(int64_t time);

protected:
    ~CDxTarget() override;
    DxTarget::HRESULT InternalQueryInterface(const GUID& iid, void** object) override;

private:
    enum class Signal
    {
        Stop,
        Flip,
        Redraw,
    };
    // The clock of a thread: the realtime clock extrapolated from one
    // reference reading by the blank source's clock and the clock's scale.
    class ThreadClock;
    struct ThreadFlags
    {
        std::atomic<bool> present{false};
        std::atomic<bool> blank{false};
    };
    struct ThreadSettings
    {
        int32_t busyWaitMethod = -1;
        bool gpuLogging = true;
        int32_t priority = 2;
        // Held by each thread until it ends; null when the caller keeps no
        // record of its threads' scheduling.
        DxTarget::IThreadSchedulingNote* note = nullptr;
    };

    void SetError(int32_t stage, int32_t number, DxTarget::HRESULT result);
    // Applies an injected failure; records the error and returns false on failure.
    bool Check(int32_t stage, int32_t number, DxTarget::HRESULT result);
    bool InitializeDevice(int32_t refreshHz);
    bool InitializeBuffers();
    bool InitializeShaders();
    void StartThreads();
    void SignalStop();
    void JoinThreads();

    std::string ReadDeviceName();
    std::string ReadContextText(const std::string& name);
    int32_t ReadContextLong(const std::string& name);

    // Presentation thread.
    void PresentThreadMain(std::shared_ptr<CSwapChain> chain, DxTarget::IClock* clock,
                           ThreadSettings settings, std::shared_ptr<ThreadFlags> flags);
    Signal WaitForSignal(tessaly::display::VerticalBlankSource& source);
    // Under the signal lock, with a signal set for the presentation thread.
    void HoldForPresentThread();
    void PresentRequest(CFlipRequest& request, CSwapChain& chain, ThreadClock& clock,
                        const ThreadSettings& settings);
    // Waits between two looks at the frame statistics as the method says;
    // false when the wait itself failed or was stopped.
    bool WaitBetweenPolls(CSwapChain& chain, ThreadClock& clock, int32_t method, int64_t deadlineNs);
    void CompleteRequest(CFlipRequest& request, bool shown, const DxTarget::FrameStatistics& stats,
                         ThreadClock& clock, CSwapChain& chain, const char* why);
    void CompleteRequestLocked(CFlipRequest& request, bool shown, const DxTarget::FrameStatistics& stats,
                               ThreadClock& clock, CSwapChain& chain);
    bool StopRequested();

    // Records the blank the swap chain last synced to unless it is the one
    // seen last time (previousSync; kNoSync before the first look).
    static constexpr int64_t kNoSync = INT64_MIN;
    void RecordLatestBlank(CSwapChain& chain, DxTarget::IClock& clock, int64_t& previousSync);

    // Vertical-blank thread.
    void BlankThreadMain(std::shared_ptr<CSwapChain> chain, DxTarget::IClock* clock, ThreadSettings settings,
                         std::shared_ptr<ThreadFlags> flags);

    void ReleaseFlipHistory();
    void TrimFlipHistory();

    // The target lock: current request, flip history, drawing, vertical-blank history.
    std::recursive_mutex m_lock;

    // Device state.
    std::shared_ptr<CSwapChain> m_swapChain;
    CRenderPipeline m_pipeline;
    DxTarget::ISourceSurface* m_sourceSurface = nullptr;
    DxTarget::Monitor m_monitor;
    DxTarget::HWND m_window = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    DxTarget::IClock* m_clock = nullptr;
    DxTarget::IDebug* m_debug = nullptr;
    DxTarget::IContextValue* m_contextValue = nullptr;
    DxTarget::IUnknown* m_callerInterface = nullptr;

    // Error state.
    std::atomic<int32_t> m_errorStage{0};
    std::atomic<int32_t> m_errorNumber{0};
    std::atomic<int32_t> m_errorResult{0};
    int32_t m_injectNumber = 0;
    DxTarget::HRESULT m_injectResult = DxTarget::S_OK;

    // Flip state.
    CFlipRequest* m_current = nullptr;
    std::atomic<bool> m_bFlipPending{false};
    std::atomic<bool> m_bCurrentRendered{false};
    std::deque<CFlipRequest*> m_flipHistory;
    uint32_t m_flipHistoryLength = kMinHistoryLength;

    // Vertical-blank history.
    std::deque<int64_t> m_blankHistory;
    uint32_t m_blankHistoryLength = 1000;
    // The sync the last PollVerticalBlank saw (script thread only).
    int64_t m_polledSync = kNoSync;

    // Signals to the threads: stop wins over flip, flip over redraw.
    std::mutex m_signalLock;
    std::condition_variable m_signalChanged;
    bool m_bStop = false;
    bool m_bFlip = false;
    bool m_bRedraw = false;
    // The last frame drawn had child windows over it (presentation thread).
    bool m_bChildWindowsShown = false;
    tessaly::display::CancelToken m_cancel;
    // Told of each signal, so that virtual time waits for the presentation
    // thread to take it up.
    tessaly::display::VerticalBlankSource* m_presentSource = nullptr;
    std::thread::id m_presentThreadId;

    std::thread m_presentThread;
    std::thread m_blankThread;
    // Which threads run. Shared with the threads, which clear their flag
    // after giving back their reference to the target: once IsClosed says
    // so, the caller's release is the last and joins what is left of them.
    std::shared_ptr<ThreadFlags> m_threads = std::make_shared<ThreadFlags>();

    std::atomic<uint32_t> m_option{256};
    std::atomic<int32_t> m_presentThreadPriority{2};

    std::map<int32_t, int32_t> m_reservedLongs;
    std::map<int32_t, std::string> m_reservedStrings;
    std::map<int32_t, int64_t> m_reservedInt64s;
};

} // namespace FramePath
