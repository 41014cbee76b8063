// Run-time events: named points of the run at which armed tasks get a
// scheduled action and subscribed advisor modules get the firing with its
// data. Runnable objects, procedures, the experiment, devices and input
// masks own events; scripts make their own script events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/guid.h"
#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/object/rte_weak_ptr.h"
#include "core/runtime/event_data.h"

class CClock;
class CTask;
class CTaskScheduleManager;

// What events use of the experiment advisor; the advisor installs it. A
// null member is skipped.
struct EventAdvisorServices
{
    // The experiment advisor with a reference for the caller, or null.
    CRteObject* (*acquireAdvisor)() = nullptr;
    // Subscribes every advisor module that listens to the event's GUID.
    void (*subscribeModules)(CRteObject* advisor, class CRteEvent* event) = nullptr;
    // Hands a firing that has subscribers to the advisor.
    void (*processEvent)(CRteObject* advisor, class CRteEvent* event, CEventData* data) = nullptr;
};
TESSALY_EXPORT void SetEventAdvisorServices(const EventAdvisorServices& services);

// The GUID of the experiment's event that never fires.
inline constexpr GUID kNeverEventGuid = {
    0x054EE299, 0x84D8, 0x4CCA, {0xB3, 0x7C, 0x2C, 0xE7, 0xA6, 0x26, 0x3A, 0xFB}};

class TESSALY_EXPORT CRteEvent : public CRteObject
{
public:
    // Lists the event in the event manager and subscribes the advisor
    // modules that listen to its GUID. parent may be null. The event does
    // not keep its parent alive: parents own their events (they make them
    // and close them when they go), and a counted reference back would keep
    // both forever; once the parent went, GetParent gives null.
    CRteEvent(const GUID& eventGuid, std::string_view prefix, std::string_view name, CRteObject* parent);

    // New data for one firing, with one reference for the caller.
    virtual CEventData* AllocateNewEventData();
    // Makes one task action per armed task, due at the clock's time plus the
    // task's delay, and hands the data to the advisor when anyone
    // subscribed. Nothing happens while nobody listens unless FireBlanks.
    virtual void Fire(int32_t timestamp);
    // Unlists the event and drops everything it holds.
    virtual void Close();

    void AddTask(CTask* task);
    void RemoveTask(CTask* task);
    uint32_t GetArmedTaskCount();
    // Adds the object unless it is already subscribed.
    void Subscribe(CRteObject* subscriber);
    void Unsubscribe(CRteObject* subscriber);
    uint32_t GetSubscriberCount();

    // Whether the event's data has a parameter of that name (and type).
    bool Supports(std::string_view name);
    bool Supports(std::string_view name, std::string_view type);
    // Armed tasks or subscribers, or else FireBlanks.
    bool IsLoaded();

    std::string GetName() const { return m_strName; }
    // The events of many objects share one name ("Go", "OnsetTime"), kept
    // to the event rather than as its object name: unnamed as an object, it
    // answers with its own.
    std::string GetScriptName() const override
    {
        const std::string objectName = CRteObject::GetName();
        return objectName.empty() ? m_strName : objectName;
    }
    std::string GetPrefix() const { return m_strPrefix; }
    std::string GetFullName() const { return m_strFullName; }
    const GUID& GetEventGuid() const { return m_guidEvent; }
    bool GetFireBlanks() const { return m_bFireBlanks; }
    void SetFireBlanks(bool fireBlanks) { m_bFireBlanks = fireBlanks; }
    // Each with a reference added, or null.
    CRteObject* GetParent() const;
    CTaskScheduleManager* GetTaskScheduleManager() const;
    CRteObject* GetExperimentAdvisor() const;
    CClock* GetClock() const { return m_pClock; }

protected:
    ~CRteEvent() override;
    void Shutdown() override;
    // Data for the parameter prototype; by default new data of the firing's
    // kind. Events whose data takes over a stored object override it so
    // that asking about parameters never uses up that object.
    virtual CEventData* AllocatePrototypeEventData() { return AllocateNewEventData(); }
    // Schedules the actions of one firing and informs the advisor.
    void OnFireEvent(CEventData* data);

private:
    CClock* m_pClock;
    std::string m_strPrefix;
    std::string m_strName;
    std::string m_strFullName;
    CRteWeakPtr<CRteObject> m_pParent;
    CRtePtr<CRteCollection> m_pArmedTasks;
    CRtePtr<CRteCollection> m_pSubscribers;
    GUID m_guidEvent;
    bool m_bFireBlanks = true;
    CRtePtr<CTaskScheduleManager> m_pTaskScheduleManager;
    CRtePtr<CRteObject> m_pAdvisor;
    CRtePtr<CEventData> m_pPrototype;
};

// An event that scripts create and fire, with a number or a text. Its
// parent is any object the script names, which does not own it: the event
// keeps it alive until it closes.
class TESSALY_EXPORT CScriptEvent : public CRteEvent
{
public:
    CScriptEvent(std::string_view name, CRteObject* parent);
    void Close() override;

    CEventData* AllocateNewEventData() override;
    // Fire at the clock's time: with plain data, with a number (and its
    // decimal text), or with a text (and the number read from it). Nothing
    // happens without a clock.
    void FireEvent();
    void FireEvent(int32_t parameter);
    void FireEvent(std::string_view parameter);

protected:
    ~CScriptEvent() override = default;

private:
    void FireData(CEventData* data);

    CRtePtr<CRteObject> m_pHeldParent;
};

// An event whose firing delivers one stored object (an input mask or a
// response); each stored object goes with exactly one firing.
class TESSALY_EXPORT CRteEventWithSource : public CRteEvent
{
public:
    using CRteEvent::CRteEvent;
    void Close() override;

protected:
    ~CRteEventWithSource() override = default;
    // Keeps the object (null clears) and takes its device's FireBlanks.
    void StoreSource(CRteObject* source);
    CRteObject* AcquireSource() const;
    // The stored object, handed over to the caller with its reference.
    CRteObject* TakeSource() { return m_pSource.Detach(); }

private:
    CRtePtr<CRteObject> m_pSource;
};

class TESSALY_EXPORT CRteEventInputMask : public CRteEventWithSource
{
public:
    CRteEventInputMask(const GUID& eventGuid, std::string_view prefix, std::string_view name,
                       CRteObject* parent);
    void SetInputMask(CRteObject* mask) { StoreSource(mask); }
    CRteObject* GetInputMask() const { return AcquireSource(); }
    // Data that carries the stored mask; the event lets go of it.
    CEventData* AllocateNewEventData() override;

protected:
    ~CRteEventInputMask() override = default;
    CEventData* AllocatePrototypeEventData() override;
};

class TESSALY_EXPORT CRteEventResponseData : public CRteEventWithSource
{
public:
    CRteEventResponseData(const GUID& eventGuid, std::string_view prefix, std::string_view name,
                          CRteObject* parent);
    void SetResponseData(CRteObject* response) { StoreSource(response); }
    CRteObject* GetResponseData() const { return AcquireSource(); }
    CEventData* AllocateNewEventData() override;

protected:
    ~CRteEventResponseData() override = default;
    CEventData* AllocatePrototypeEventData() override;
};
