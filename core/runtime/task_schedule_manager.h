// The task schedule: the actions of fired events in order of their target
// time, performed when the clock reaches it (at most one per update, or all
// that are due on a flush), and the bounded history of performed actions.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/object/rte_collection.h"

class CTaskAction;

// Puts a value into a bool when it goes out of scope.
class CAutoResetBool
{
public:
    CAutoResetBool(bool* target, bool value) : m_pTarget(target), m_bValue(value) {}
    virtual ~CAutoResetBool()
    {
        if (m_pTarget)
            *m_pTarget = m_bValue;
    }
    CAutoResetBool(const CAutoResetBool&) = delete;
    CAutoResetBool& operator=(const CAutoResetBool&) = delete;

private:
    bool* m_pTarget;
    bool m_bValue;
};

// The history: scripts can neither add nor remove. It keeps at most
// MaxCount actions, dropping (and closing) the oldest.
class TESSALY_EXPORT CTaskActionManager : public CRteCollection
{
public:
    CTaskActionManager();
    uint32_t GetMaxCount() const { return m_nMaxCount; }
    // Stores the maximum, then trims the history to fewer actions than it
    // (to none for 0).
    void SetMaxCount(uint32_t maxCount);

protected:
    ~CTaskActionManager() override = default;
    // Drops the oldest actions while there are at least MaxCount.
    void CheckMaxCount();
    bool CanAdd(CRteObject* item) override;
    // Drops the oldest actions beyond MaxCount; with a maximum of 0 the new
    // action leaves again at once.
    void OnAdded(CRteObject* item) override;
    void OnRemoving(CRteObject* item) override;

private:
    uint32_t m_nMaxCount = 100;
};

class TESSALY_EXPORT CTaskScheduleManager : public CRteCollection
{
public:
    // Takes the realtime clock installed now; without one it never performs.
    CTaskScheduleManager();

    // Inserts a task action in front of the first one with a later target
    // time (so equal times keep their order); anything else is appended.
    void InternalAdd(CRteObject* item, std::string_view key);
    // Performs the earliest action when it is due; at most one per call.
    void UpdateTasks();
    // Performs every action due by time (0: now), in order.
    void FlushPendingTasks(uint32_t time);
    // Drops every pending action.
    void InternalRemoveAll2() { InternalRemoveAll(); }
    // With a reference added.
    CTaskActionManager* GetActionHistory() const;

    // The module's schedule, created on first use, with a reference for the
    // caller.
    static CTaskScheduleManager* GetGlobal();
    // The module's schedule with a reference for the caller when it exists;
    // null otherwise (nothing is created).
    static CTaskScheduleManager* GetGlobalIfExists();
    // Drops the pending actions of the module's schedule and lets it go.
    static void ReleaseGlobal();
    // FlushPendingTasks(0) of the module's schedule, when there is one.
    static void FlushGlobalPendingTasks();

protected:
    ~CTaskScheduleManager() override;
    void Shutdown() override;

private:
    // Takes the action at a 1-based position out of the schedule, performs
    // it unless management mode is on, and records it in the history.
    void PerformAt(uint32_t position, CTaskAction* action);

    bool m_bBusy = false;
    CTaskActionManager* m_pHistory;
};
