// Test support for events, tasks and the schedule: a fake clock installed
// as the realtime clock, a task class that records what it performs, and
// holders for script objects.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/runtime/event.h"
#include "core/runtime/event_data.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/task.h"
#include "core/runtime/task_action.h"
#include "core/runtime/task_schedule_manager.h"
#include "tests/fake_clock/fake_clock.h"

namespace tasktest
{

// Holds the creator's reference of a script object for the test's scope.
template <class T> class Owned
{
public:
    template <class... A> explicit Owned(A&&... args) : m_p(new T(std::forward<A>(args)...)) {}
    ~Owned() { m_p->Release(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p;
};

// Everything a test's tasks performed, in order.
inline std::vector<std::string>& PerformLog()
{
    static std::vector<std::string> log;
    return log;
}

// A task with two actions: "Write" (Long, Integer, Byte, String and
// "String (Hexadecimal)") and "Print" (String). Perform logs the task's
// label, and runs the hook when one is set.
class CRecordingTask : public CTask
{
public:
    explicit CRecordingTask(std::string label = "task") : m_label(std::move(label)) {}

    void Perform(CEventData* data) override
    {
        PerformLog().push_back(m_label);
        m_lastData = data;
        if (m_hook)
            m_hook(data);
    }

    using CTask::GetParameterBinary;
    using CTask::GetParameterInteger;
    using CTask::GetParameterString;
    using CTask::GetParameterStringRepr;

    static const EVENT_PARAMETER_MAP* GetThisParameterMap();

    std::string m_label;
    CEventData* m_lastData = nullptr; // not counted: valid while the action lives
    std::function<void(CEventData*)> m_hook;

protected:
    const EVENT_PARAMETER_MAP* GetParameterMap() const override { return GetThisParameterMap(); }
};

inline const EVENT_PARAMETER_MAP* CRecordingTask::GetThisParameterMap()
{
    static const char* const writeTypes[] = {"Long", "Integer", "Byte", "String", "String (Hexadecimal)"};
    static const char* const printTypes[] = {"String"};
    static const EVENT_PARAMETER write = {"Write", 5, writeTypes};
    static const EVENT_PARAMETER print = {"Print", 1, printTypes};
    static const EVENT_PARAMETER* const own[] = {&write, &print, nullptr};
    static const EVENT_PARAMETER_MAP map = {&CTask::GetThisParameterMap, own};
    return &map;
}

// Attributes by name, one level.
class CFakeContext : public CSimpleContext
{
public:
    std::map<std::string, std::string> attributes;

    bool GetAttrib(const std::string& name, std::string& value, int32_t) override
    {
        auto it = attributes.find(name);
        if (it == attributes.end())
            return false;
        value = it->second;
        return true;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override
    {
        attributes[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return attributes.count(name) != 0; }
};

// Closes every event the module's event manager still lists (armed tasks
// and their event hold each other: closing lets both go), drops the manager
// and the module's schedule. Every test that makes events ends with it: a
// schedule left for a later test would still hold this test's actions.
inline void DropEventsAndSchedule()
{
    CRtePtr<CEventManager> manager;
    manager.Attach(CEventManager::Instance());
    while (manager->GetCount() > 0)
    {
        CRtePtr<CRteEvent> event;
        event.Attach(manager->Get(1));
        event->Close();
    }
    manager = nullptr;
    CEventManager::DeleteInstance();
    CTaskScheduleManager::ReleaseGlobal();
}

// Installs a fake clock at 1000 ms; drops the module's events, schedule and
// the clock again afterwards.
class TaskTest : public ::testing::Test
{
protected:
    // Before any member of a derived fixture is made: its events and
    // schedule start empty, whatever an earlier test left.
    TaskTest()
    {
        DropEventsAndSchedule();
        m_clock.SetMilliseconds(1000);
        qzxSetRealtimeClock(&m_clock);
    }
    void SetUp() override { PerformLog().clear(); }
    void TearDown() override
    {
        DropEventsAndSchedule();
        if (qzxGetManagementMode())
            qzxExitManagementMode();
        qzxSetRealtimeClock(nullptr);
    }

    // A task bound to the event, with the action "Write".
    static void CreateTask(CRecordingTask* task, const std::string& eventName, int32_t delay = 0,
                           const std::string& source = "(custom)", const std::string& custom = "1",
                           const std::string& type = "Long")
    {
        task->Create(nullptr, eventName, delay, "Write", source, custom, type, true);
    }

    tessaly::FakeClock m_clock;
};

} // namespace tasktest
