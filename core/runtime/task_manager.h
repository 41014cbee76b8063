// The tasks of a runnable object: a collection of tasks, and the manager
// that arms them when the object runs and disarms or terminates them when
// it ends, taking in the custom tasks a script added beforehand.
#pragma once

#include <vector>

#include "core/object/rte_collection.h"

class CTask;

// Holds tasks only.
class TESSALY_EXPORT CTaskCollection : public CRteCollection
{
public:
    CTaskCollection() : CRteCollection(true, true, true) {}

protected:
    ~CTaskCollection() override = default;
    bool CanAdd(CRteObject* item) override;
};

class TESSALY_EXPORT CTaskManager : public CRteCollection
{
public:
    CTaskManager();

    // Moves the custom tasks in (once), then arms every task in order.
    void Arm();
    void Disarm();
    // Terminates the armed tasks.
    void Terminate();
    // Disarms, then removes (and so closes) every task.
    void Reset();
    // Reset, then empties the custom tasks.
    void Close();
    // With a reference added.
    CTaskCollection* GetCustomTasks() const;

protected:
    ~CTaskManager() override;
    void Shutdown() override;
    // A task that leaves the manager is closed.
    void OnRemoving(CRteObject* item) override;

private:
    // The tasks in order, each with a reference, so that what a task does
    // while armed or disarmed cannot pull an item from under the loop.
    std::vector<CRtePtr<CTask>> Snapshot();

    CRtePtr<CTaskCollection> m_pCustomTasks;
};
