// The display device: one object per screen an experiment uses. It owns the
// screen's surfaces, its window, the vertical-blank bookkeeping and the
// refresh measurement; opening, start-up, waits, suspend and resume are in
// the display_device_*.cpp files beside this one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/percentage_text.h"
#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/device.h"
#include "core/runtime/summation.h"
#include "display/engine/display_lookup.h"
#include "display/engine/dx_target_client.h"
#include "display/engine/flip_request.h"
#include "display/engine/kernel_blank_recorder.h"
#include "platform/display/display_backend.h"
#include "platform/display/surface.h"
#include "platform/window/window_queue.h"

class CCanvas;
class CColorPalette;
class CDisplayDevice;
class CDisplayFrameHostManager;

// The movie module's part of a display: its player manager, made by the
// open, run first on every pass of the run loop, closed by the close. The
// engine knows it only through this so that it needs no movie code.
class CDisplayMovieManager : public CReferencedObject
{
public:
    // Each player's presentation step, outside the manager's lock.
    virtual void Poll() = 0;
    // Closes every player and forgets them.
    virtual void CloseAll() = 0;
    // Stops and forgets every player, then keeps the device (or none).
    virtual void SetDisplayDevice(CDisplayDevice* device) = 0;
};
// Makes a display's player manager (the caller owns it), or null.
using MovieManagerFactory = CDisplayMovieManager* (*)(CDisplayDevice* device);
class CDisplayOverlayManager;
class CDisplayEchoClientManager;
namespace tessaly::xml
{
class XmlNode;
}

// The device's own performance-counter clock, for times while no realtime
// clock is installed.
class CClockQpf
{
public:
    CClockQpf() = default;
    // Microseconds since the first reading.
    uint64_t GetTimeMicro();

private:
    std::mutex m_lock;
    double m_dCountsPerMilli = 0;
    double m_dCountsPerMicro = 0;
    int64_t m_nFrequency = 0;
    int64_t m_nStart = 0;
    bool m_bStarted = false;
};

// The catch duration of synthesized waits is read once per process; tests
// read it again.
void ResetDisplayCatchDuration();

// The adapter number a display index stands for: the index, unless the
// settings store maps it to another adapter ("Display<index>", not 0).
int32_t ReadDisplayIndexOverride(int32_t displayIndex);

// The script record of the display's Open method.
struct DisplayDeviceInfo
{
    int32_t XRes = 0;
    int32_t YRes = 0;
    int32_t ColorDepth = 0;
    int32_t DisplayIndex = 1;
    int32_t DefaultColor = 0xFFFFFF;
    int32_t RefreshRateRequested = 0;
    int32_t NumPages = 0;
    bool UseDesktopSettings = false;
};

class CDisplayDevice : public CDevice
{
public:
    CDisplayDevice();

    std::string GetTypeName() const override { return "DisplayDevice"; }
    // The low 32 bits of the newest vertical blank of either kind (µs).
    int32_t GetReserved1() const override;

    // ---- open and close
    // Applies the record, checks the index, opens; raises 11085, 11066 or
    // 10051 (with the last error) on failure.
    void OpenWithDeviceInfo(const DisplayDeviceInfo& info);
    uint32_t Open() override;
    void Init() override;
    void Suspend() override;
    void Resume() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;

    // ---- settings
    void SetDisplayIndex(int32_t index);
    int32_t GetDisplayIndex() const { return m_nDisplayIndex; }
    void SetUseDesktopSettings(bool use);
    bool GetUseDesktopSettings() const { return m_bUseDesktopSettings; }
    void SetFlippingEnabled(bool enabled);
    bool GetFlippingEnabled() const { return m_bFlippingEnabled; }
    // The display window as the owner of the script engine's dialogs;
    // raises 11077 when it cannot become that.
    void SetUseForDialogs(bool use);
    bool GetUseForDialogs() const;
    void SetXRes(int32_t v) { m_nXRes = v; }
    void SetYRes(int32_t v) { m_nYRes = v; }
    void SetColorDepth(int32_t v) { m_nColorDepth = v; }
    void SetRequestedRefreshRate(int32_t v) { m_nRequestedRefreshRate = v; }
    void SetDefaultColor(uint32_t c) { m_clrDefault = c; }
    int32_t GetXRes() const { return m_nXRes; }
    int32_t GetYRes() const { return m_nYRes; }
    int32_t GetColorDepth() const { return m_nColorDepth; }
    int32_t GetRequestedRefreshRate() const { return m_nRequestedRefreshRate; }
    uint32_t GetDefaultColor() const { return m_clrDefault; }
    std::string GetApi() const { return m_strAPI; }
    bool IsWindowed() const { return m_bWindowed; }
    tessaly::display::Rect GetRect() const { return m_rcDisplay; }
    tessaly::display::Rect GetWindowRect() const { return m_rcWindow; }
    tessaly::display::Rect GetMonitorRect() const { return m_rcMonitor; }
    tessaly::WindowId GetWindow() const { return m_hWnd; }
    void SetWindowRect(const tessaly::display::Rect& r) { m_rcWindow = r; }
    bool IsWindowResizable() const { return m_bWindowResizable; }

    // ---- echo clients (echo_client.cpp): the manager is made with the
    // surfaces and goes at shutdown.
    CEchoClientCollection* GetEchoClients() override;
    CDisplayEchoClientManager* GetEchoClientManager() const { return m_pEchoClients; }

    // ---- the display window's touch set-up (display_settings.cpp)
    // A full-screen display window gets the display window procedure in
    // front of its own, and touch and gestures as the context values say.
    void SetupTouch();
    // Puts the window's own procedure back and ends its touch input.
    void RemoveTouch();
    // The window's own procedure while the display window procedure is in
    // front of it; empty otherwise.
    const tessaly::WindowProcedure& GetPrevWndProc() const { return m_pfnPrevWndProc; }
    int32_t GetRenderingBufferCount() const { return m_nRenderingBufferCount; }
    double GetRenderingBufferThreshold() const { return m_dRenderingBufferThreshold; }
    int32_t GetSegmentCopyHeight() const { return m_nSegmentCopyHeight; }
    int32_t GetSegmentCopyVerticalOffset() const { return m_nSegmentCopyVerticalOffset; }
    int32_t GetSegmentCopyAlignmentOffset() const { return m_nSegmentCopyAlignmentOffset; }
    void SetSegmentCopyHeight(int32_t v) { m_nSegmentCopyHeight = v; }
    void SetSegmentCopyVerticalOffset(int32_t v) { m_nSegmentCopyVerticalOffset = v; }
    void SetSegmentCopyAlignmentOffset(int32_t v) { m_nSegmentCopyAlignmentOffset = v; }
    CPercentageText GetRefreshAlignment() const { return m_RefreshAlignment; }
    void SetRefreshAlignment(const CPercentageText& a) { m_RefreshAlignment = a; }
    bool GetVerticalBlankDx7() const { return m_bVerticalBlankDx7; }
    bool GetVerticalBlankDxgi() const { return m_bVerticalBlankDxgi; }
    bool GetVerticalBlankKernel() const { return m_bVerticalBlankKernel; }
    double GetThresholdUpdate() const { return m_dThresholdUpdate; }
    double GetThresholdSchedule() const { return m_dThresholdSchedule; }
    double GetThresholdStimDisplay() const { return m_dThresholdStimDisplay; }
    double GetThresholdSyncAdjust() const { return m_dThresholdSyncAdjust; }
    double GetThresholdBlackout() const { return m_dThresholdBlackout; }
    double GetThresholdRenderOffset() const { return m_dThresholdRenderOffset; }
    std::string GetDisplayDeviceName() const { return m_strDisplayDeviceName; }
    std::string GetDriverDescription() const { return m_strDriverDescription; }
    std::string GetMonitorText() const { return m_strMonitorText; }

    // ---- surfaces (the back-end's objects stand for the DirectDraw ones)
    bool HasDirectDraw() const { return m_pDD != nullptr; }
    // The frame on screen now is a stimulus's onset (for the frame images
    // chosen by onset).
    void NoteOnsetShown()
    {
        if (m_pDD)
            m_pDD->NoteOnset(m_nMonitor);
    }
    // How the monitor shows the display (in its own mode, a mode switched to
    // the display's size, or centred unscaled), and the monitor's size;
    // false while the device is not open.
    bool GetScanOutPlacement(tessaly::display::ScanOutPlacement& placement, int32_t& monitorWidth,
                             int32_t& monitorHeight) const
    {
        if (!m_pDD || m_nMonitor < 0 || size_t(m_nMonitor) >= m_pDD->GetTopology().monitors.size())
            return false;
        placement = m_pDD->GetPlacement(m_nMonitor);
        const tessaly::display::Rect& r = m_pDD->GetTopology().monitors[size_t(m_nMonitor)].rect;
        monitorWidth = r.Width();
        monitorHeight = r.Height();
        return true;
    }
    // The back-end that made the surfaces (the DirectDraw object); null while closed.
    tessaly::display::DisplayBackend* GetDirectDraw() const { return m_pDD; }
    std::shared_ptr<tessaly::display::Surface> GetPrimarySurface() const { return m_pPrimary; }
    std::shared_ptr<tessaly::display::Surface> GetFlipSurface() const { return m_pBack; }
    std::shared_ptr<tessaly::display::Surface> GetWorkingSurface() const { return m_pWorking; }
    // The presentation target on the Direct3D paths (no reference added).
    DxTarget::IDxTarget* GetTarget() const { return m_pDxTarget.Get(); }
    // 0 on success, else the failing step (the device is then closed and
    // its last error set).
    int32_t CreateSurfaces();
    // The display's canvas over the working surface, with a reference added.
    CCanvas* Canvas();
    // A new canvas (type 1 video, 2 system, else the default memory) or null.
    CCanvas* CreateCanvas(int32_t type, int32_t width, int32_t height);
    CCanvas* CreateCanvas() { return CreateCanvas(0, m_nXRes, m_nYRes); }
    // A canvas that goes leaves the device's list.
    void ForgetCanvas(CCanvas* canvas);
    // The display's palette object, made on first use, with a reference
    // added: it reads and sets the palette of an 8-bit display while one is
    // open.
    CColorPalette* GetPalette();
    void FillPrimaryRect(uint32_t color, const tessaly::display::Rect* rect);
    void FillWorkingRect(uint32_t color, const tessaly::display::Rect* rect);
    static uint32_t ColorToSurfacePixel(tessaly::display::Surface* surface, uint32_t color);
    tessaly::display::Rect DisplayToWindowRect(const tessaly::display::Rect& r) const;

    // The overlay manager with a reference added; made (for the open
    // display) when create is set and there is none, else null.
    CDisplayOverlayManager* GetOverlayManager(bool create);
    // The same for the display frame host manager.
    CDisplayFrameHostManager* GetDisplayFrameHostManager(bool create);
    // The player manager of the open display, or null (no reference added).
    CDisplayMovieManager* GetMovieManager() const { return m_pMovieManager.Get(); }
    // The movie module installs its factory when it loads.
    static void SetMovieManagerFactory(MovieManagerFactory factory);
    // The frame host manager's clipping rectangle; left as it is without one.
    void GetDisplayFrameHostManagerClippingRect(tessaly::display::Rect& rect);
    void SetDisplayFrameHostManagerClippingRect(const tessaly::display::Rect& rect);
    // The scan line the monitor draws now; -2 while its vertical blank is in
    // progress, -1 while closed or when the blank source cannot tell.
    int32_t GetScanLine();

    // ---- flips
    // Presents the back buffer: a new request with a reference added, or
    // null without surfaces to present. Waits first for a pending flip.
    // Raises 11079 or 11080.
    CFlipRequest* Flip();
    // The flip in progress with a reference added, or null.
    CFlipRequest* GetPendingFlip();
    bool IsReadyToFlip();
    // With flipping on and no debugger holding the script, yields until a
    // new picture may be drawn.
    void WaitUntilReady();
    // Runs the run loop until no flip is pending; never longer than the
    // pending flip's deadline (a few refresh periods, at least 250 ms).
    void WaitForPendingFlip();
    // Copies the working surface into the back buffer once the previous
    // flip is done; raises 11078.
    void UpdateBackBuffer();
    bool IsBackBufferCurrent() const { return m_bBackBufferCurrent; }
    void SetBackBufferCurrent(bool current) { m_bBackBufferCurrent = current; }
    bool GetDeferBackBufferCopy() const { return m_bDeferBackBufferCopy; }
    void SetDeferBackBufferCopy(bool defer) { m_bDeferBackBufferCopy = defer; }
    // The target's request of the pending flip (no reference added).
    DxTarget::IFlipRequest* GetTargetFlipRequest() const { return m_pDxFlipRequest.Get(); }
    // How many requests of each kind the flip dumps keep.
    int32_t GetDumpFlipRequestsMax() const { return m_nDumpFlipRequestsMax; }
    size_t GetKeptFlipRequestCount() const { return m_dumpFlipRequests.size(); }
    size_t GetKeptTargetFlipRequestCount() const { return m_dumpDxFlipRequests.size(); }

    // ---- presenting regions
    // None: the whole display; else the part of the rectangle on the
    // display, or an all-zero clip when none is.
    void SetClipRect(const tessaly::display::Rect* rect);
    tessaly::display::Rect GetClipRect() const { return m_rcClip; }
    // Copies a region of any surface into the working surface, cut to the
    // display and to the source; raises 11011 when the copy fails.
    void CopyToWorkingSurface(tessaly::display::Surface* source, int32_t sx, int32_t sy, int32_t dx,
                              int32_t dy, int32_t width, int32_t height);
    // Shows a region of a surface on the screen, within the drawing clip.
    void UpdateDisplayRegion(tessaly::display::Surface* source, int32_t sx, int32_t sy, int32_t dx,
                             int32_t dy, int32_t width, int32_t height);
    // The picture now in the front buffer of a display that does not flip
    // goes to the monitor (nothing for a flipping or windowed display).
    void ShowFrontBuffer();
    // The copy onto the primary surface in bands of the segment height above
    // the segment scan line (one blit when the height is 0 or less); raises
    // 11011.
    void CopyRegionToPrimary(tessaly::display::Surface* source, int32_t sx, int32_t sy, int32_t dx,
                             int32_t dy, int32_t width, int32_t height);
    // Shows a changed rectangle of the working surface (none: all of it).
    void UpdateRect(const tessaly::display::Rect* rect);
    // The bands of a segmented copy of rows from top: {first row, count}.
    struct Band
    {
        int32_t top;
        int32_t rows;
        bool operator==(const Band&) const = default;
    };
    static std::vector<Band> CopyBands(int32_t top, int32_t rows, int32_t segmentHeight, int32_t scanLine);
    // Shows the current picture again without a new flip request.
    void RefreshDisplay(bool noRedraw);
    // Paints the window's client rectangle (none: all) from the working surface.
    void RepaintFromWorkingSurface(const tessaly::display::Rect* clientRect);
    tessaly::display::Rect ClientToDisplayRect(const tessaly::display::Rect& client) const;
    tessaly::display::Rect ClientToMonitorRect(const tessaly::display::Rect& client) const;
    // A point of the virtual screen in display coordinates; false outside
    // the display's window.
    bool ScreenToDisplayPoint(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const;
    int32_t GetVideoMemoryFree() const;
    int32_t GetVideoMemoryTotal() const;
    // The 8-bit display's palette; null for deeper displays and while closed.
    std::shared_ptr<tessaly::display::Palette> GetDDPalette() const { return m_pDDPalette; }
    tessaly::WindowId GetHwnd() const { return m_hWnd; }
    // The canvas that goes away leaves the device's list.
    void RemoveCanvas(CCanvas* canvas) { ForgetCanvas(canvas); }

    // ---- vertical blanks and refresh
    void AddVerticalBlankTime(uint64_t time);
    uint64_t GetLastVerticalBlankTime();
    size_t GetVerticalBlankCount();
    int64_t GetReservedValue(int32_t index) const;
    void SetReservedValue(int32_t index, int64_t value);
    void SetCalculatedRefreshDuration(double ms);
    double GetCalculatedRefreshDuration() const { return m_dCalculatedRefreshDuration; }
    double GetCalculatedRefreshRate() const { return m_dCalculatedRefreshRate; }
    bool GetVerticalBlankSimulationEnabled() const { return m_bVerticalBlankSimulationEnabled; }
    // Allowed only while a refresh duration is known.
    void SetVerticalBlankSimulationEnabled(bool enabled);
    int32_t GetVerticalBlankDetectedCount() const { return m_nVerticalBlankDetectedCount; }
    int32_t GetVerticalBlankSimulatedCount() const { return m_nVerticalBlankSimulatedCount; }
    int32_t GetWaitsWhileFlipping() const { return m_nWaitsWhileFlipping; }
    // The flips of this device whose time on screen is only an estimate
    // (the display stamps no time on its frames).
    int32_t GetEstimatedShownFlips() const { return m_nEstimatedShownFlips; }
    // The last completed flip: when it was asked for and when its frame came
    // on screen (0: not known), realtime-clock microseconds.
    uint64_t GetLastFlipRequested() const { return m_tLastFlipRequested; }
    uint64_t GetLastFlipShown() const { return m_tLastFlipShown; }
    CSummation* GetRefreshDurationStats() const { return m_pRefreshDurationStats; }
    CSummation* GetVerticalBlankDurationStats() const { return m_pVerticalBlankDurationStats; }
    uint64_t GetLastBlank() const { return m_tLastBlank; }

    void CalculateRefreshRate(int32_t durationMs);
    // DirectDraw-style sampling of refresh and blanking durations; raises
    // -999 on the target path and 11101 when the source stops answering.
    void CalcActualRefreshRate(int32_t maxCount, int32_t thresholdMs, CSummation* refresh,
                               CSummation* blanking, int32_t& totalTime, int32_t& thresholdExceeded,
                               int32_t& errors);
    bool AcceptRefreshIntervals(const std::vector<uint64_t>& intervals, CSummation* summation);

    // mode 1: return at once when at a blank; count: a script call.
    void WaitForVerticalBlank(uint32_t targetMs, int32_t mode, bool count);
    void PollVerticalBlank();
    uint64_t GetRefreshDurationMicro() const;
    uint64_t GetNextRefreshTime();

    // The display's step of the run loop: polls the vertical blank.
    void OnRunLoop();

    // Surfaces a suspend saved and the next start-up has not restored yet.
    size_t GetSavedSurfaceCount() const { return m_savedSurfaces.size(); }

    // The realtime clock's microseconds, or the device's own clock without one.
    uint64_t ClockMicro();

    // The kernel blank thread runs (for tests and the close).
    bool IsKernelThreadRunning() const { return m_kernelThread.joinable() && !m_bKernelThreadDone.load(); }
    int32_t GetKernelThreadExitCode() const { return m_nKernelThreadExit.load(); }
    CKernelBlankRecorder& GetKernelRecorder() { return m_kernelBlankRecorder; }

    // The monitor's vertical-blank source while open; null otherwise.
    tessaly::display::VerticalBlankSource* GetBlankSource() const { return m_pBlankSource; }

    // ---- what the stimulus displays read and set
    // The stimulus shown last (kept with a reference; null clears it). The
    // caller passes only stimulus displays.
    void SetCurrentStimDisplay(CRteObject* stimulus);
    // With a reference added, or null.
    CRteObject* GetCurrentStimDisplay() const;
    // The blank times the latest wait recorded, by kind (µs).
    uint64_t GetLastDetectedBlank() const { return m_tLastDetectedBlank; }
    uint64_t GetLastSimulatedBlank() const { return m_tLastSimulatedBlank; }

    // ---- stimulus presentation (display_device_stimuli.cpp)
    // One line of the surface, flip and blit state, for error reports.
    std::string GetDebugStateText();
    // A region went onto the screen straight from another surface: the
    // working surface no longer matches it until the next copy into it.
    void SetWorkingSurfaceStale() { m_bWorkingSurfaceStale = true; }
    bool IsWorkingSurfaceStale() const { return m_bWorkingSurfaceStale; }
    // The echo clients redraw within the rectangle (null: all of them).
    void RedrawEchoClients(const tessaly::display::Rect* rect);
    // Redraws the overlays over the rectangle into the working surface, puts
    // the rectangle on the screen and redraws the echo clients over it.
    void PresentWorkingSurfaceRect(const tessaly::display::Rect& rect);
    // The slide buttons presented on this display, in drawing order (the
    // last on top), with a reference added; null after shutdown.
    CRteCollection* GetButtons();
    // Adds the button once and registers it with the overlay manager (made
    // when the display is open and has none).
    void AddButton(CRteObject* button);
    // Unregisters the button and removes every occurrence of it; true when
    // one was removed.
    bool RemoveButton(CRteObject* button);
    // The topmost presented button under the point of the screen, with a
    // reference added; null off the display or off every button.
    CRteObject* GetButtonAtPoint(int32_t x, int32_t y);
    // Lets go of the buttons whose slides have finished with them.
    void RemoveFinishedButtons();
    // The slide the display's dialogs are drawn as, made by the first
    // dialog and kept while the display lives; no reference added.
    CRteObject* GetDialogSlide() const { return m_pDialogSlide.Get(); }
    void SetDialogSlide(CRteObject* slide) { m_pDialogSlide = slide; }

protected:
    ~CDisplayDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;

    // The vertical blank as the legacy interface reports it: kOk and whether
    // a blank is in progress now, or a failure. Tests override it to fail.
    virtual tessaly::display::HResult GetVerticalBlankStatus(bool& inBlank);
    // One wait of the kernel's vertical-blank event, bounded by a few
    // refresh periods; true when a blank came.
    virtual bool WaitKernelBlank(const tessaly::display::CancelToken* cancel);

private:
    friend class CKernelBlankRecorder;
    static void RunLoopCallback(int32_t slot, void* context);
    // The stimulus update pass of the frame host manager over the region.
    void HandToFrameHosts(tessaly::display::Surface* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                          int32_t width, int32_t height);
    void DetachCanvases();
    bool MeasureRefreshKernel(int32_t durationMs);
    bool MeasureRefreshDxgi(int32_t durationMs);
    bool MeasureRefreshDx7(int32_t durationMs);
    bool EvaluateIntervals(const std::vector<uint64_t>& intervals, bool& sourceFlag);
    void KernelVerticalBlankThread();
    void StartKernelThread();
    void StopKernelThread();
    uint32_t FailOpen(int32_t number, const std::string& message, uint32_t result);
    // The timing dumps of the close (the display's context values ask for them).
    void WriteTimingDumps();
    // The dump file of the suffix in the data folder ("-DxTarget" inserted
    // for the target's); empty for none or for a name that leaves the folder.
    std::string DumpFileName(const std::string& suffix, bool target);
    // The run-loop step's completion of the pending flip.
    void CompletePendingFlip();
    // Lets the flip still pending as the display closes reach the screen
    // (and the frame images), within its deadline; raises nothing.
    void CompletePendingFlipBeforeClose();
    // Completes the pending flip with the time and suspicion, telling its
    // listeners.
    void FinishPendingFlip(uint64_t completed, int32_t suspicion);
    // Records when the request's frame came on screen (realtime-clock
    // microseconds) and whether that time is an estimate.
    void SetShown(CFlipRequest& request, int64_t shownMicro, bool estimated);
    // Ends the pending flip that could not be presented and raises the error.
    [[noreturn]] void FailPendingFlip(int32_t error);
    bool IsPreviousFlipDone();
    std::chrono::steady_clock::duration FlipDeadline() const;
    // Starts the pending flip's deadline, and tells whether it has passed.
    void StartFlipDeadline();
    bool IsFlipDeadlinePassed();
    // Whether the back buffer still holds a picture the target has not yet
    // taken (see m_pDxReading); hands an owed picture over when it can.
    bool IsBackBufferOwedToTarget();
    void DropTargetHolds();
    // Loads the target library and creates the target; 0 or the open's result.
    uint32_t CreateTarget();
    uint32_t InitializeTarget(tessaly::display::DisplayBackend* backend, int32_t monitor,
                              tessaly::WindowId port);
    // Closes the target (at most a second) and lets go of it and its client.
    void ReleaseTarget();
    void ReadThresholds();
    static MovieManagerFactory& MovieFactory();
    void RestoreSavedSurfaces();
    void ReleaseSurfaces();

    // What a suspend keeps of a surface ahead of its pixels.
    struct SavedSurfaceHeader
    {
        uint32_t size; // of this header
        int32_t width;
        int32_t height;
        int32_t pitch;
        uint32_t format;
        uint32_t memory;
    };
    static std::vector<uint8_t> SaveSurface(tessaly::display::Surface& surface);
    // Copies saved pixels into the surface, no further than either reaches;
    // raises 11023 when the surface cannot be locked.
    static void CopyIntoSurface(tessaly::display::Surface& surface, const uint8_t* pixels, size_t length,
                                int32_t pitch);

    // settings
    tessaly::display::Rect m_rcClip{};
    CRtePtr<CCanvas> m_pCanvas;
    CRtePtr<CCanvas> m_pPrimaryCanvas;
    CRtePtr<CColorPalette> m_pPalette;
    CRtePtr<CRteObject> m_pCurrentStimDisplay;
    tessaly::display::Rect m_rcWindow{};
    int32_t m_hPcodeCallback = 0;
    int32_t m_nXRes = 0;
    int32_t m_nYRes = 0;
    int32_t m_nColorDepth = 0;
    int32_t m_nRequestedRefreshRate = 0;
    tessaly::display::Rect m_rcDisplay{0, 0, 639, 479};
    tessaly::display::Rect m_rcMonitor{};
    tessaly::display::Rect m_rcVirtualScreen{};
    bool m_bUseDesktopSettings = false;
    bool m_bFlippingEnabled = false;
    bool m_bWindowed = false;
    bool m_bWindowResizable = true;
    std::string m_strAPI = "DX7";
    int32_t m_nRenderingBufferCount = 5;
    double m_dRenderingBufferThreshold = 0.75;
    int32_t m_nSegmentCopyHeight = 0;
    int32_t m_nSegmentCopyVerticalOffset = 0;
    int32_t m_nSegmentCopyAlignmentOffset = 0;

    // vertical blanks
    bool m_bVerticalBlankSimulationEnabled = true;
    bool m_bVerticalBlankSeen = false;
    uint64_t m_tLastPoll = 0;
    int64_t m_tVerticalBlankSlack = 500;
    int32_t m_nVerticalBlankDetectedCount = 0;
    int32_t m_nVerticalBlankSimulatedCount = 0;
    double m_dCalculatedRefreshDuration = 0.0;
    double m_dCalculatedRefreshRate = 0.0;
    uint64_t m_tLastDetectedBlank = 0;
    uint64_t m_tLastSimulatedBlank = 0;
    uint64_t m_tLastBlank = 0;
    CRtePtr<CSummation> m_pRefreshDurationStats;
    CRtePtr<CSummation> m_pVerticalBlankDurationStats;
    std::map<std::string, std::vector<uint8_t>> m_savedSurfaces;
    bool m_bSavedSurfacesExist = true;
    std::vector<CCanvas*> m_canvases;
    CPercentageText m_RefreshAlignment{0.25};
    tessaly::WindowId m_hWnd = nullptr;
    bool m_bOwnsWindow = false;
    tessaly::WindowProcedure m_pfnPrevWndProc;
    // One reference, held from the surfaces' making to shutdown.
    CDisplayEchoClientManager* m_pEchoClients = nullptr;
    void MakeEchoClients();
    void ReleaseEchoClients();
    bool m_bWndProcReplaced = false;
    std::unique_ptr<CClockQpf> m_pClockQpf;
    CRtePtr<CDisplayOverlayManager> m_pOverlayManager;
    CRtePtr<CDisplayFrameHostManager> m_pFrameHostManager;
    CRef<CDisplayMovieManager> m_pMovieManager;
    std::map<int32_t, int64_t> m_ReservedValues;
    int32_t m_nWaitsWhileFlipping = 0;
    int32_t m_nEstimatedShownFlips = 0;
    uint64_t m_tLastFlipRequested = 0;
    uint64_t m_tLastFlipShown = 0;
    double m_dThresholdSyncAdjust = 0.5;
    double m_dThresholdBlackout = 0.1;
    double m_dThresholdSchedule = 0.25;
    double m_dThresholdUpdate = 0.5;
    double m_dThresholdStimDisplay = 0.3;
    double m_dThresholdRenderOffset = 0.0;

    // what the open took hold of
    tessaly::display::DisplayBackend* m_pDD = nullptr;
    int32_t m_nMonitor = -1;
    tessaly::display::VerticalBlankSource* m_pBlankSource = nullptr;
    std::unique_ptr<tessaly::display::FlipChain> m_pFlipChain;
    std::shared_ptr<tessaly::display::Surface> m_pPrimary;
    std::shared_ptr<tessaly::display::Surface> m_pBack;
    std::shared_ptr<tessaly::display::Surface> m_pWorking;
    std::shared_ptr<tessaly::display::Palette> m_pDDPalette;
    CDxPtr<DxTarget::IDxTarget> m_pDxTarget;
    // The target's own blank poll: the target method's waits see every
    // blank through it, without flips and without the target's blank thread.
    CDxPtr<DxTarget::IVerticalBlankPoll> m_pDxBlankPoll;
    std::unique_ptr<CDxTargetClient> m_pDxTargetClient;
    CDxPtr<CDxTargetClockRuntime> m_pDxTargetClock;
    CDxPtr<DxTarget::IClock> m_pDxTargetClockInterface;
    // flips
    CRef<CFlipRequest> m_pPendingFlip;
    CDxPtr<DxTarget::IFlipRequest> m_pDxFlipRequest;
    // A starved presenting thread may take up a request after its flip ended
    // at the deadline, and a target still holding one refuses the next: the
    // back buffer then still holds a picture the screen is owed. It stays
    // untouched until the target has copied it (m_pDxReading) or been given
    // it again (m_bDxFlipOwed), for at most m_dxHoldUntil.
    CDxPtr<DxTarget::IFlipRequest> m_pDxReading;
    bool m_bDxFlipOwed = false;
    std::chrono::steady_clock::time_point m_dxHoldUntil{};
    std::chrono::steady_clock::time_point m_flipDeadline{};
    // In virtual time the deadline is on the run's clock instead (0: none).
    uint64_t m_tFlipDeadlineMicro = 0;
    int32_t m_nDumpFlipRequestsMax = 0;
    std::vector<CRef<CFlipRequest>> m_dumpFlipRequests;
    std::vector<CDxPtr<DxTarget::IFlipRequest>> m_dumpDxFlipRequests;
    bool m_bBackBufferCurrent = false;
    bool m_bDeferBackBufferCopy = false;
    bool m_bWorkingSurfaceStale = false;
    // The buttons hold the display: shutdown lets go of them.
    CRtePtr<CRteCollection> m_pButtons;
    CRtePtr<CRteObject> m_pDialogSlide;
    // The monitor record the target was initialised with; it keeps a
    // pointer to it until it is released.
    DxTarget::Monitor m_dxMonitor;
    int32_t m_nDisplayIndex = 1;
    uint32_t m_clrDefault = 0xFFFFFF;

    // vertical-blank times, guarded by the object lock
    std::deque<uint64_t> m_verticalBlankTimes;
    bool m_bVerticalBlankDx7 = false;
    bool m_bVerticalBlankDxgi = false;
    bool m_bVerticalBlankKernel = false;

    // the kernel thread
    std::thread m_kernelThread;
    tessaly::display::CancelToken m_refreshStop;
    std::atomic<bool> m_bKernelThreadDone{false};
    std::atomic<int32_t> m_nKernelThreadExit{-1};
    CKernelBlankRecorder m_kernelBlankRecorder;

    std::string m_strDisplayDeviceName;
    std::string m_strDriverDescription;
    std::string m_strMonitorText;
};
