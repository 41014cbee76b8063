// One presentation of a display's back buffer: when it was asked for, when
// the presenting call returned, when the engine first saw it done and when
// the frame counts as shown, with the refresh times around it. Listeners
// (display frames) learn each step.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/referenced_collection.h"
#include "common/referenced_object.h"
#include "core/object/rte_object.h"

class CDisplayFrame;
class CFlipRequest;

class CFlipRequestNotifyBase : public CReferencedObject
{
public:
    virtual void OnFlipRequest(CFlipRequest* request, int32_t state) = 0;
};

class CFlipRequest : public CReferencedObject
{
public:
    // The states passed to the listeners.
    enum State : int32_t
    {
        StateCompleted = 0,
        StateRequested = 1,
        StateExecuted = 2,
        StateAcknowledged = 3,
    };
    // Why a completed request's times cannot be trusted.
    enum Suspicion : int32_t
    {
        SuspectNone = 0,
        // The target could not see the frame on screen (occluded, failed,
        // late) and said so.
        SuspectTarget = 1,
        // Nothing reported the frame shown within the flip deadline.
        SuspectDeadline = 2,
    };

    CFlipRequest();

    void AddListener(CFlipRequestNotifyBase* listener);
    // The first listener that is this one, from the first item on.
    void RemoveListener(CFlipRequestNotifyBase* listener);
    // Every listener there is when it starts, in order.
    void Notify(int32_t state);
    uint32_t GetListenerCount() const { return m_pListeners->GetCount(); }

    // Realtime-clock microseconds; 0 until set.
    uint64_t m_tRequested = 0;
    uint64_t m_tExecuted = 0;
    uint64_t m_tAcknowledged = 0;
    uint64_t m_tCompleted = 0;
    uint64_t m_tNextTargetRefresh = 0;
    uint64_t m_tLastRefresh = 0;
    int32_t m_nSuspicion = SuspectNone;
    // When the frame came on screen: the time of the blank it was shown at,
    // as the display measured it; 0 when nothing measured it (the request
    // failed or completed at its deadline). An estimate when the display
    // stamps no time on its frames.
    uint64_t m_tShown = 0;
    bool m_bShownEstimated = false;

    bool IsTimingSuspect() const { return m_nSuspicion != SuspectNone; }

private:
    CRef<CReferencedCollection<CFlipRequestNotifyBase>> m_pListeners;
};

// Gives a display frame the time its flip completed, then lets go. The
// request holds its listeners, so a listener knows its request only by its
// address: a request that never completes (its display closed while it was
// pending) then still goes with its last holder, and takes the listener and
// its hold on the frame with it.
class CFlipRequestNotifyDisplayFrame : public CFlipRequestNotifyBase
{
public:
    // The object is kept only when it is a display frame.
    CFlipRequestNotifyDisplayFrame(CRteObject* object, CFlipRequest* request);
    ~CFlipRequestNotifyDisplayFrame() override;
    void OnFlipRequest(CFlipRequest* request, int32_t state) override;
    CDisplayFrame* GetFrame() const { return m_pFrame; }

private:
    CDisplayFrame* m_pFrame = nullptr;
    const CFlipRequest* m_pRequest = nullptr;
};
