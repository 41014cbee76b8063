/*
 * Implements one due execution of a task: the constructor binds the task and the firing's data and
 * fixes the target time, PerformTask runs the task between two realtime-clock stamps, and Close,
 * also reached from Shutdown, lets both go.
 */
#include "core/runtime/task_action.h"

#include "core/runtime/clock.h"
#include "core/runtime/event_data.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task.h"

namespace
{

uint64_t NowMicroseconds()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTimeMicrosec() : 0;
}

} // namespace

CTaskAction::CTaskAction(CRteObject* task, uint32_t timeScheduled, CRteObject* eventData)
    : m_nTimeScheduled(timeScheduled), m_nTimeTarget(timeScheduled)
{
    m_pTask = task;
    m_pEventData = eventData;
    if (m_pTask)
        m_nTimeTarget = timeScheduled + m_pTask->GetDelay();
}

CTaskAction::~CTaskAction() = default;

void CTaskAction::PerformTask()
{
    m_nTimeTaskStart_us = NowMicroseconds();
    // Milliseconds by truncation: 1,234,567 microseconds gives 1234; with no clock installed both
    // stamps are 0.
    m_nTimeTaskStart = static_cast<uint32_t>(m_nTimeTaskStart_us / 1000u);
    if (m_pTask)
        m_pTask->Perform(m_pEventData.Get());
    m_nTimeTaskFinish_us = NowMicroseconds();
    m_nTimeTaskFinish = static_cast<uint32_t>(m_nTimeTaskFinish_us / 1000u);
}

void CTaskAction::Close()
{
    m_pTask = nullptr;
    m_pEventData = nullptr;
}

void CTaskAction::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

CTask* CTaskAction::GetTask() const
{
    CTask* task = m_pTask.Get();
    if (task)
        task->AddRef();
    return task;
}

CEventData* CTaskAction::GetEventData() const
{
    CEventData* data = m_pEventData.Get();
    if (data)
        data->AddRef();
    return data;
}
