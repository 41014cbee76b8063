// Display frames: one picture a producer (a movie player, a display echo
// client) rendered into a pooled surface and hands to a frame host to be
// shown, with the audit record of its life (each status with its time and
// CPU load); and the ordered collection of a producer's frames with the
// statistics the movie objects publish.
#pragma once

#include <cstdint>

#include "common/referenced_object.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "platform/display/surface.h"

class CCanvas;
class CSurfaceBuffer;

class CDisplayFrame : public CRteObject
{
public:
    enum Status : int32_t
    {
        StatusNew = 0,
        StatusRendered = 1,
        StatusScheduled = 2,
        StatusDisplayed = 3,
        StatusDropped = 4,
        StatusStopped = 5,
    };
    // Why a frame was dropped: a newer one was scheduled on its host first.
    static constexpr int32_t kReasonReplaced = 2;

    CDisplayFrame() = default;
    std::string GetTypeName() const override { return "DisplayFrame"; }
    // The low 32 bits of the copy time.
    int32_t GetReserved1() const override { return static_cast<int32_t>(m_tCopy); }

    // With a reference added, or null.
    CSurfaceBuffer* GetSurfaceBuffer() const;
    // The buffer held before goes back to its pool first.
    void SetSurfaceBuffer(CSurfaceBuffer* buffer);

    int32_t GetStatus() const { return m_nStatus; }
    // Every status change goes through here: stores the status, the CPU load
    // that belongs to it, then tells OnStatusChanged the status before.
    void SetState(int32_t status);
    int32_t GetReasonDropped() const { return m_nReasonDropped; }
    void SetReasonDropped(int32_t reason) { m_nReasonDropped = reason; }
    int32_t GetFrameNumber() const { return m_nFrameNumber; }
    void SetFrameNumber(int32_t number) { m_nFrameNumber = number; }

    // Realtime-clock microseconds; 0 = not reached.
    uint64_t GetTimeRendered() const { return m_tRendered; }
    uint64_t GetCopyTime() const { return m_tCopy; }
    uint64_t GetTimeDisplayed() const { return m_tDisplayed; }
    uint64_t GetTimeScheduled() const { return m_tScheduled; }
    uint64_t GetTimeDropped() const { return m_tDropped; }
    uint64_t GetTimeStopped() const { return m_tStopped; }
    void SetTimeRendered(uint64_t t) { m_tRendered = t; }
    // Also keeps the milliseconds as the object's fourth reserved value.
    void SetCopyTime(uint64_t t);
    void SetTimeDisplayed(uint64_t t) { m_tDisplayed = t; }
    void SetTimeScheduled(uint64_t t) { m_tScheduled = t; }
    void SetTimeDropped(uint64_t t) { m_tDropped = t; }
    void SetTimeStopped(uint64_t t) { m_tStopped = t; }
    // The script's views: milliseconds cut to 32 bits, and the low 32 bits
    // of the microseconds.
    static int32_t Millis(uint64_t micro) { return static_cast<int32_t>(micro / 1000); }
    static int32_t MicroLow(uint64_t micro) { return static_cast<int32_t>(micro); }

    int32_t GetCpuLoadRendered() const { return m_nCpuLoad[0]; }
    int32_t GetCpuLoadDisplayed() const { return m_nCpuLoad[1]; }
    int32_t GetCpuLoadScheduled() const { return m_nCpuLoad[2]; }
    int32_t GetCpuLoadDropped() const { return m_nCpuLoad[3]; }
    int32_t GetCpuLoadStopped() const { return m_nCpuLoad[4]; }

    // The picture inside the frame's surface, and where it goes on the display.
    tessaly::display::Rect GetContentRect() const { return m_rcContent; }
    void SetContentRect(const tessaly::display::Rect& r) { m_rcContent = r; }
    tessaly::display::Rect GetDisplayRect() const { return m_rcDisplay; }
    void SetDisplayRect(const tessaly::display::Rect& r) { m_rcDisplay = r; }
    int32_t GetWidth() const { return m_rcContent.Width(); }
    int32_t GetHeight() const { return m_rcContent.Height(); }

    // Copies part of a canvas into the frame's surface. Effect flags: 1
    // mirror up-down, 2 mirror left-right, 4 the canvas's source colour key.
    // Raises 11109 (with the failing step), 11005, 11006 or 11007.
    void Copy(CCanvas* source, const tessaly::display::Rect* sourceRect,
              const tessaly::display::Rect* destRect, int32_t effectFlags);
    // Copies the frame onto a canvas; raises 11109.
    void Draw(CCanvas* target);

    // Hands the buffer back to its pool.
    void Shutdown() override;

protected:
    ~CDisplayFrame() override;
    // After every status change, with the status before; movie frames act on it.
    virtual void OnStatusChanged(int32_t previous) { (void)previous; }

private:
    int32_t m_nStatus = StatusNew;
    int32_t m_nReasonDropped = 0;
    uint64_t m_tRendered = 0;
    uint64_t m_tCopy = 0;
    uint64_t m_tDisplayed = 0;
    uint64_t m_tScheduled = 0;
    uint64_t m_tDropped = 0;
    uint64_t m_tStopped = 0;
    // rendered, displayed, scheduled, dropped, stopped
    int32_t m_nCpuLoad[5] = {};
    tessaly::display::Rect m_rcContent{};
    tessaly::display::Rect m_rcDisplay{};
    CSurfaceBuffer* m_pSurfaceBuffer = nullptr;
    int32_t m_nFrameNumber = 1;
};

class CDisplayFrameManager : public CRteCollection
{
public:
    CDisplayFrameManager() : CRteCollection(true, true, true) {}
    std::string GetTypeName() const override { return "DisplayFrameManager"; }

    // Milliseconds of the first displayed frame; 0 when none.
    int32_t GetFirstDisplayedTime();
    // Displayed frames per second times 1000; 0 below two displayed frames.
    double GetDisplayedFrameRate();
    int32_t GetDisplayedCount();
    int32_t GetDroppedCount();
    // Rendered frames at the end, counted back to the first that is not.
    int32_t GetTrailingRenderedCount();

protected:
    // A collection whose adding and removing scripts may or may not use.
    CDisplayFrameManager(bool add, bool remove, bool removeAll) : CRteCollection(add, remove, removeAll) {}
    ~CDisplayFrameManager() override = default;
    // A frame that leaves hands its buffer back to the pool.
    void OnRemoving(CRteObject* object) override;

private:
    // The item at the index when it is a frame; other items are skipped.
    CRtePtr<CDisplayFrame> FrameAt(uint32_t index);
    template <class F> void ForEachFrame(F&& visit);
};
