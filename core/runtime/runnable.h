// The objects a script runs: CRteAuditObject carries the four time stamps
// that audit one execution; CRteRunnableObject adds duration and target
// times, the run counter, the conditional-exit rule, the object's tasks and
// its StartTime and FinishTime events, the loading of its properties from
// the object definitions, and the process-wide registry of runnable objects
// by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/object/rte_object.h"
#include "platform/export.h"
#include "platform/xml/xml_document.h"

class CRteEvent;
class CTaskManager;

class TESSALY_EXPORT CRteAuditObject : public CRteObject
{
public:
    virtual uint32_t GetStartTime() const { return m_nStartTime; }
    virtual void SetStartTime(uint32_t time) { m_nStartTime = time; }
    virtual uint32_t GetOnsetTime() const { return m_nOnsetTime; }
    virtual void SetOnsetTime(uint32_t time) { m_nOnsetTime = time; }
    virtual uint32_t GetOffsetTime() const { return m_nOffsetTime; }
    virtual void SetOffsetTime(uint32_t time) { m_nOffsetTime = time; }
    virtual uint32_t GetFinishTime() const { return m_nFinishTime; }
    virtual void SetFinishTime(uint32_t time) { m_nFinishTime = time; }
    virtual void ResetLoggingProperties();

protected:
    ~CRteAuditObject() override = default;

private:
    uint32_t m_nStartTime = 0;
    uint32_t m_nOnsetTime = 0;
    uint32_t m_nOffsetTime = 0;
    uint32_t m_nFinishTime = 0;
};

class TESSALY_EXPORT CRteRunnableObject : public CRteAuditObject
{
public:
    // Names compared without regard to case; plain pointers.
    struct NameLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using RegistryMap = std::map<std::string, CRteRunnableObject*, NameLess>;
    class TESSALY_EXPORT Registry
    {
    public:
        static RegistryMap::const_iterator Begin();
        static RegistryMap::const_iterator End();
        static int32_t Count();
        // The object with a reference added, or null.
        static CRteRunnableObject* Get(std::string_view name);
    };

    CRteRunnableObject();

    // Increments the run count and arms the tasks.
    virtual void Run(CRteObject* context);
    virtual void OnLoadProperties(const tessaly::xml::XmlNode& node);
    // Disarms the tasks.
    virtual void EndOfProcedure();

    void ResetLoggingProperties() override;
    void OnNameSet() override;
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // Reads the definition of the object's GUID from the data sections.
    void LoadProperties();

    int32_t GetDuration() const { return m_nDuration; }
    void SetDuration(int32_t duration) { m_nDuration = duration; }
    uint32_t GetTargetOnsetTime() const { return m_nTargetOnsetTime; }
    void SetTargetOnsetTime(uint32_t time) { m_nTargetOnsetTime = time; }
    uint32_t GetTargetOffsetTime() const { return m_nTargetOffsetTime; }
    void SetTargetOffsetTime(uint32_t time) { m_nTargetOffsetTime = time; }
    uint32_t GetActionTime() const { return m_nActionTime; }
    void SetActionTime(uint32_t time) { m_nActionTime = time; }
    int32_t GetActionDelay() const { return m_nActionDelay; }
    void SetActionDelay(int32_t delay) { m_nActionDelay = delay; }
    bool GetHandlesConditionalExit() const { return m_bHandlesConditionalExit; }
    void SetHandlesConditionalExit(bool handles) { m_bHandlesConditionalExit = handles; }
    int32_t GetRunCount() const { return m_nRunCount; }
    void IncrementRunCount() { ++m_nRunCount; }
    // With a reference added, or null.
    CTaskManager* GetTaskManager() const;
    CRteEvent* GetStartTimeEvent() const { return m_pStartTimeEvent; }
    CRteEvent* GetFinishTimeEvent() const { return m_pFinishTimeEvent; }

protected:
    ~CRteRunnableObject() override;
    void Shutdown() override;
    bool ShouldConditionalExit() const;
    // Forgets an event the object holds and releases it; closed first unless
    // the object is only being destroyed.
    static void DropEvent(CRteEvent*& event, bool close = true);

private:
    CRteEvent* m_pStartTimeEvent = nullptr;
    CRteEvent* m_pFinishTimeEvent = nullptr;
    bool m_bHandlesConditionalExit = true;
    int32_t m_nDuration = 0;
    uint32_t m_nTargetOnsetTime = 0;
    uint32_t m_nTargetOffsetTime = 0;
    uint32_t m_nActionTime = 0;
    int32_t m_nActionDelay = 0;
    int32_t m_nRunCount = 0;
    CTaskManager* m_pTaskManager = nullptr;
};
