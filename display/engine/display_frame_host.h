// Display frame hosts: areas of the display whose pictures change on their
// own schedule (movie frames, echo clients on the presentation-target
// path). Each host keeps an off-screen copy of the last frame handed to it;
// the display's host manager composes the hosts with each stimulus update
// and, once per refresh, shows newly scheduled frames at the right moment
// of the refresh cycle, optionally logging every such pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "platform/display/surface.h"

class CClock;
class CDisplayDevice;
class CDisplayFrame;
class CDisplayFrameHostManager;

// What the passes ask of their display. The display device answers by
// default; tests put a scripted display in its place.
class IFrameHostDisplay
{
public:
    // The display's current stimulus as the refresh pass sees it.
    struct Stimulus
    {
        bool present = false;
        bool absorbingPreRelease = false;
        uint64_t adjustedTargetOnsetMicro = 0; // while absorbing pre-release
        uint32_t onsetTime = 0;                // 0: no onset yet
    };

    virtual ~IFrameHostDisplay() = default;
    virtual bool IsFlipping() = 0;
    virtual bool IsReadyToFlip() = 0;
    virtual bool HasPendingFlip() = 0;
    // The flip surface holds the working surface's picture.
    virtual bool IsBackBufferCurrent() = 0;
    // Copies the working surface into the flip surface once the last flip
    // has completed.
    virtual void UpdateBackBuffer() = 0;
    virtual uint64_t GetNextRefreshTime() = 0;
    // ms; 0 while unknown.
    virtual double GetRefreshDuration() = 0;
    // Presents the flip surface; the frames get the time they were shown
    // once the display knows it. False when no flip could be requested.
    virtual bool RequestFlip(const std::vector<CDisplayFrame*>& shown) = 0;
    virtual void WaitForVerticalBlank() = 0;
    // Copies the rectangle of the flip surface to the screen.
    virtual void CopyToScreen(const tessaly::display::Rect& r) = 0;
    virtual void PaintChildWindows(tessaly::display::Surface* target) = 0;
    virtual Stimulus GetCurrentStimulus() = 0;
};

// One per-refresh pass of the update-host log (realtime µs).
struct CUpdateHostInfo
{
    static constexpr int32_t kNeverSet = 1234;
    int32_t reason = 0;
    uint64_t timeStart = 0;
    uint64_t timeUpdate = 0;
    uint64_t timeFlipAck = 0;
    uint64_t nextRefresh = 0;
    uint64_t backStart = 0;
    uint64_t backFinish = 0;
    int32_t pendingFlip = kNeverSet;
    int32_t bltDonBack = kNeverSet;
    int32_t bltDoneAck = kNeverSet;
    int32_t bltDoneUpdate = kNeverSet;
    int32_t backMatch = kNeverSet;
    int32_t bltDonePrimary = kNeverSet;
    int32_t flipDonePrimary = kNeverSet;
};

// Why a per-refresh pass ended.
enum UpdateHostReason : int32_t
{
    kReasonRaised = 0,
    kReasonTargetBusy = 1001,
    kReasonNotReadySecond = 1002,
    kReasonPreRelease = 1003,
    kReasonTooEarly = 1004,
    kReasonTooLate = 1005,
    kReasonOutsideBlitWindow = 1006,
    kReasonBackNotCurrent = 1007,
    kReasonNotReadyFirst = 1008,
    kReasonNoOnset = 1009,
    kReasonCompleted = 4321,
};

class CDisplayFrameHost : public CRteObject
{
public:
    CDisplayFrameHost();
    std::string GetTypeName() const override { return "DisplayFrameHost"; }

    // Raises 11027 without a manager, 11028 (37) when it has no display.
    void SetHostManager(CDisplayFrameHostManager* manager);
    // True when a surface of that size was made.
    bool SetSurfaceSize(int32_t width, int32_t height);
    // Takes the frame to show next; a frame scheduled before and never shown
    // is dropped. Raises 11029 or 11028.
    void ScheduleFrame(CDisplayFrame* frame);
    // Copies the host's picture where it meets the rectangle (display
    // coordinates) onto the manager's target surface. Raises 11031.
    void DrawInto(const tessaly::display::Rect& rect);
    void SetFrame(CRteObject* object);
    CDisplayFrame* GetFrame() const;
    std::shared_ptr<tessaly::display::Surface> GetSurface() const { return m_pSurface; }
    void BringToFront();
    bool OwnsArea() const { return m_bOwnsArea; }
    void SetOwnsArea(bool owns) { m_bOwnsArea = owns; }
    bool IsDrawingEnabled() const { return m_bDrawingEnabled; }
    void SetDrawingEnabled(bool enabled) { m_bDrawingEnabled = enabled; }
    void Shutdown() override;

    // Held while a pass or a producer uses the host.
    std::unique_ptr<std::unique_lock<std::recursive_mutex>> Lock()
    {
        return std::make_unique<std::unique_lock<std::recursive_mutex>>(m_lock);
    }
    // Calls of DrawInto in this process.
    static int64_t GetDrawCount() { return ms_nDrawCount.load(); }

protected:
    ~CDisplayFrameHost() override = default;

private:
    uint64_t Now();

    std::shared_ptr<tessaly::display::Surface> m_pSurface;
    CRtePtr<CDisplayFrameHostManager> m_pHostManager;
    CRtePtr<CDisplayFrame> m_pFrame;
    CRtePtr<CDisplayDevice> m_pDisplayDevice;
    CClock* m_pClock;
    std::recursive_mutex m_lock;
    bool m_bOwnsArea = true;
    bool m_bDrawingEnabled = true;
    static std::atomic<int64_t> ms_nDrawCount;
};

// A heap lock on the host; null for none.
std::unique_ptr<std::unique_lock<std::recursive_mutex>> LockDisplayFrameHost(CDisplayFrameHost* host);

class CDisplayFrameHostManager : public CRteObject
{
public:
    // The update-host log is asked for by the context value named after
    // the display device, as its other timing logs are:
    // "<device name>.UpdateHostInfoFilename".
    explicit CDisplayFrameHostManager(const std::string& deviceName = {});
    std::string GetTypeName() const override { return "DisplayFrameHostManager"; }

    // Raises 11032 without a device, 11028 (52) without its surfaces'
    // back-end, 11030 (72) without a flip surface.
    void SetDisplayDevice(CDisplayDevice* device);
    CDisplayDevice* GetDisplayDevice();
    std::shared_ptr<tessaly::display::Surface> GetTargetSurface();
    // Takes the display's flip surface again after the display made its
    // surfaces anew (a resume, a second start); the clip stays.
    void RetargetSurface();
    // Replaces the display's answers (tests); null puts the device back.
    void SetDisplay(std::shared_ptr<IFrameHostDisplay> display);
    IFrameHostDisplay* GetDisplay() const { return m_pDisplay.get(); }

    tessaly::display::Rect GetClippingRect() const { return m_rcClip; }
    void SetClippingRect(const tessaly::display::Rect& r) { m_rcClip = r; }
    bool IsActive();
    void SetActive(bool active);
    bool IsUpdatePending();
    void SetUpdatePending(bool pending);

    // A new host of this manager, last in drawing order; the caller gets a
    // reference.
    CDisplayFrameHost* CreateHost();
    void RemoveHost(CDisplayFrameHost* host);
    void BringHostToFront(CDisplayFrameHost* host);
    uint32_t GetHostCount() { return m_pHosts ? m_pHosts->GetCount() : 0; }

    // The stimulus update: the rectangle of source at sourcePoint goes to
    // destPoint of the flip surface, composed with the hosts and overlays.
    void UpdateHosts(tessaly::display::Surface* source, int32_t sourceX, int32_t sourceY, int32_t destX,
                     int32_t destY, int32_t width, int32_t height);
    // The per-refresh pass (the display's run-loop step calls it while an
    // update is pending); the reason it ended.
    int32_t OnRefresh();

    // Areas that something over the display (a dialog) holds: no host
    // draws into them while they are covered, so a movie left playing
    // does not paint over what lies on top of it. Each Cover is undone by
    // one Uncover of the same rectangle.
    void Cover(const tessaly::display::Rect& rect);
    void Uncover(const tessaly::display::Rect& rect);
    std::vector<tessaly::display::Rect> GetCovered();

    const std::vector<CUpdateHostInfo>* GetLog() const { return m_pLog.get(); }
    // Writes the log (when it holds a pass) and lets go of everything.
    void Shutdown() override;

protected:
    ~CDisplayFrameHostManager() override;

private:
    using HostLock = std::unique_ptr<std::unique_lock<std::recursive_mutex>>;
    struct PassState
    {
        tessaly::display::Rect dirty{};
        int32_t dirtyCount = 0;
        std::vector<CRtePtr<CDisplayFrame>> notify;
        std::vector<tessaly::display::Rect> excluded;
        std::vector<HostLock> locks;
    };
    uint64_t Now();
    // The overlay's changed bounds, then every host (locked for the pass);
    // only hosts that own their area count when ownersOnly.
    void GatherHosts(PassState& pass, bool ownersOnly, int32_t lockMarker);
    void DrawHosts(const tessaly::display::Rect& rect);
    void DrawOverlays(tessaly::display::Surface* target, const tessaly::display::Rect& rect);
    void Flip(PassState& pass, CUpdateHostInfo* info);
    void CopyExcluding(tessaly::display::Surface* target, tessaly::display::Surface* source,
                       tessaly::display::Rect src, tessaly::display::Rect dst,
                       const std::vector<tessaly::display::Rect>& excluded);
    void WriteLog();

    CRtePtr<CDisplayDevice> m_pDisplayDevice;
    CClock* m_pClock;
    std::shared_ptr<tessaly::display::Surface> m_pTargetSurface;
    CRtePtr<CRteCollection> m_pHosts;
    bool m_bUpdatePending = false;
    bool m_bActive = true;
    tessaly::display::Rect m_rcClip{};
    std::recursive_mutex m_lock;
    // Its own lock: a host asks for it inside a pass, whichever thread
    // holds the manager's.
    std::mutex m_coverLock;
    std::vector<tessaly::display::Rect> m_covered;
    std::unique_ptr<std::vector<CUpdateHostInfo>> m_pLog;
    // The log's context value, and the file name it held when the log was
    // asked for: a run that ends without its context still gets its log.
    std::string m_strLogKey;
    std::string m_strLogFile;
    std::shared_ptr<IFrameHostDisplay> m_pDisplay;
};

// The display device's answers to the passes.
std::shared_ptr<IFrameHostDisplay> MakeDeviceFrameHostDisplay(CDisplayDevice* device);

// The region left of rect after taking out each of the rectangles.
std::vector<tessaly::display::Rect> SubtractRects(const tessaly::display::Rect& rect,
                                                  const std::vector<tessaly::display::Rect>& holes);
