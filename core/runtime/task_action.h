// One due execution of a task: made when the task's event fires, kept in the
// task schedule until its target time, then performed and kept in the
// action history.
#pragma once

#include <cstdint>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"

class CEventData;
class CTask;

class TESSALY_EXPORT CTaskAction : public CRteObject
{
public:
    // Takes references on the task and the data (a null or mistyped object
    // leaves that member empty); the target time is the scheduled time plus
    // the task's delay.
    CTaskAction(CRteObject* task, uint32_t timeScheduled, CRteObject* eventData);

    // Performs the task with the firing's data, stamped before and after
    // from the realtime clock. DidRun is left to the schedule.
    void PerformTask();
    // Lets go of the task and the data.
    void Close();

    // With a reference added, or null.
    CTask* GetTask() const;
    CEventData* GetEventData() const;
    uint32_t GetTimeScheduled() const { return m_nTimeScheduled; }
    uint32_t GetTimeTarget() const { return m_nTimeTarget; }
    uint32_t GetTimeTaskStart() const { return m_nTimeTaskStart; }
    uint32_t GetTimeTaskFinish() const { return m_nTimeTaskFinish; }
    uint64_t GetTimeTaskStart_us() const { return m_nTimeTaskStart_us; }
    uint64_t GetTimeTaskFinish_us() const { return m_nTimeTaskFinish_us; }
    bool GetDidRun() const { return m_bDidRun; }
    void SetDidRun(bool didRun) { m_bDidRun = didRun; }

protected:
    ~CTaskAction() override;
    void Shutdown() override;

private:
    CRtePtr<CTask> m_pTask;
    CRtePtr<CEventData> m_pEventData;
    uint32_t m_nTimeScheduled;
    uint32_t m_nTimeTarget;
    uint32_t m_nTimeTaskStart = 0;
    uint32_t m_nTimeTaskFinish = 0;
    uint64_t m_nTimeTaskStart_us = 0;
    uint64_t m_nTimeTaskFinish_us = 0;
    bool m_bDidRun = false;
};
