// One advisor check at run time (CAdvisorModule, built from its definition),
// the listeners that modules attach to it per event, and the findings that
// listeners report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/guid.h"
#include "common/referenced_collection.h"
#include "common/referenced_object.h"
#include "core/advisor/advisor_module_definition.h"
#include "core/object/rte_object.h"

class CAdvisorModule;
class CEventData;
class CRteEvent;

// How the report names a finding's category.
enum AdvisorModuleFindingCategoryEnum : int32_t
{
    AdvisorModuleFindingCategoryMisc = 1,
    AdvisorModuleFindingCategoryTiming = 2,
    AdvisorModuleFindingCategoryAnalysis = 3,
    AdvisorModuleFindingCategoryDesign = 4,
    AdvisorModuleFindingCategoryBestPractice = 5,
};
// "Misc", "Timing", "Analysis", "Design", "BestPractice"; empty otherwise.
TESSALY_EXPORT const char* AdvisorFindingCategoryText(int32_t category);

class TESSALY_EXPORT CAdvisorModuleFinding : public CReferencedObject
{
public:
    // The module is kept (with a reference) when it is a CAdvisorModule.
    CAdvisorModuleFinding(CRteObject* module, AdvisorModuleFindingCategoryEnum category,
                          std::string_view message);
    ~CAdvisorModuleFinding() override;

    // With a reference added, or null.
    CAdvisorModule* GetAdvisorModule() const;
    AdvisorModuleFindingCategoryEnum GetCategory() const { return m_category; }
    const std::string& GetMessageW() const { return m_strMessage; }

private:
    CAdvisorModule* m_pModule = nullptr;
    AdvisorModuleFindingCategoryEnum m_category;
    std::string m_strMessage;
};

// The definition and the event a listener serves; a table of them ends
// with an entry whose pointers are null.
struct ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY
{
    const GUID* definition;
    const GUID* event;
};

class TESSALY_EXPORT CAdvisorModuleListener : public CReferencedObject
{
public:
    CAdvisorModuleListener() = default;
    ~CAdvisorModuleListener() override = default;
    virtual void OnEvent(CRteEvent* event, CEventData* data) = 0;
    // Null: the listener registers nothing.
    virtual const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* GetRegisterMappings() const
    {
        return nullptr;
    }
};

class TESSALY_EXPORT CAdvisorModule : public CRteObject
{
public:
    explicit CAdvisorModule(CAdvisorModuleDefinition* definition);

    std::string GetCaption() const;
    std::string GetDescription() const;
    CGuid GetDefinitionGuid() const;
    uint32_t GetRuntimeEventCount() const;
    CGuid GetRuntimeEvent(uint32_t index) const;
    uint32_t GetComposaEventCount() const;
    CGuid GetComposaEvent(uint32_t index) const;
    bool IsPresent() const;
    void* GetImageSmall() const;

    bool GetEnabled() const { return m_bEnabled; }
    // A change calls OnEnabledChanged, which refuses to enable a module
    // whose definition is not present (10079, Enabled back to false).
    void SetEnabled(bool enabled);

    // 0, or -1 closed, -2 null listener, -3 no definition, -4 event not
    // among the definition's run-time events, -5 no list for the event.
    int32_t RegisterListener(CAdvisorModuleListener* listener, const GUID& event);
    // Every listener of the event's GUID, in registration order, when the
    // module is enabled and open and both arguments are given.
    void ProcessEvent(CRteEvent* event, CEventData* data);
    // Releases the listeners and the definition; further listeners are
    // refused.
    void Close();

protected:
    ~CAdvisorModule() override;
    void Shutdown() override;
    virtual void OnEnabledChanged();

private:
    using ListenerList = CReferencedCollection<CAdvisorModuleListener>;

    bool m_bEnabled = true;
    CRef<CAdvisorModuleDefinition> m_pDefinition;
    CRef<CReferencedCollection<ListenerList>> m_pListeners;
};
