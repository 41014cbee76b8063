// CRte: the experiment as a whole, behind the script's Rte object. It owns
// the experiment-level events, records when the experiment started and
// finished, and at those moments warns in the experiment context when the
// run's timing is not what it seems (a scaled clock, response-time
// adjustments in force).
#pragma once

#include <cstdint>
#include <ctime>

#include "common/date_time.h"
#include "common/referenced_object.h"
#include "platform/export.h"

class CRteEvent;

class TESSALY_EXPORT CRte : public CReferencedObject
{
public:
    CRte();
    ~CRte() override;

    void ExperimentStart();
    void ExperimentFinish();
    uint32_t GetExperimentStartTime() const { return m_nStartTime; }
    uint32_t GetExperimentFinishTime() const { return m_nFinishTime; }
    const CDateTime& GetExperimentStartDateTime() const { return m_startDateTime; }
    const CDateTime& GetExperimentFinishDateTime() const { return m_finishDateTime; }

    CRteEvent* GetExperimentStartEvent() const { return m_pExperimentStart; }
    CRteEvent* GetExperimentFinishEvent() const { return m_pExperimentFinish; }
    CRteEvent* GetNeverEvent() const { return m_pNever; }

    // What decides whether a response-time adjustment is in force; none
    // installed means none is.
    using AdjustmentProbe = bool (*)();
    static void SetRTAdjustmentProbe(AdjustmentProbe probe);

private:
    uint32_t m_nStartTime = 0;
    uint32_t m_nFinishTime = 0;
    CDateTime m_startDateTime;
    CDateTime m_finishDateTime;
    CRteEvent* m_pExperimentStart = nullptr;
    CRteEvent* m_pExperimentFinish = nullptr;
    CRteEvent* m_pNever = nullptr;
};

// The experiment object, created on first use, with one count added.
TESSALY_C_EXPORT CRte* qzxGetRte();
// Whether it exists (the yield loop asks).
bool RteExists();
// What Term does: drops the module's count.
void ReleaseRte();
