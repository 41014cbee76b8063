// The advisor module manager: one advisor module per definition the run can
// use, the listener modules that attach code to them, the index of modules
// by event through which fired events reach their listeners, and the
// experiment's per-module settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/guid.h"
#include "common/rte_ptr.h"
#include "core/advisor/advisor_module.h"
#include "core/object/rte_collection.h"
#include "platform/module/module.h"

class CExperimentAdvisor;

// The export of a listener module: registers its listeners with the
// advisor's manager; above 0 keeps the module loaded until the manager
// closes.
using RegisterExperimentAdvisorModuleListenersFunction = int32_t (*)(CExperimentAdvisor*);

class TESSALY_EXPORT CAdvisorModuleManager : public CRteCollection
{
public:
    explicit CAdvisorModuleManager(CRteObject* advisor);

    // Each with a reference added, or null. The index form raises 10041 for
    // a position outside 1 to the count.
    CAdvisorModule* GetAdvisorModule(const GUID& definition);
    CAdvisorModule* GetAdvisorModule(std::string_view key);
    CAdvisorModule* GetAdvisorModule(uint32_t index);
    bool HasAdvisorModule(std::string_view key);
    // The modules that listen to the event, with a reference added; null
    // when none does or the manager is closed.
    CRteCollection* GetAdvisorModulesWithEvent(const GUID& event);

    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }

    // Files the module under its definition's GUID key (null: nothing); a
    // key in use raises 10033.
    void InternalAdd2(CAdvisorModule* module);
    // The module of the definition registers the listener for the event; a
    // missing module or a refusal is ignored.
    void RegisterListener(CAdvisorModuleListener* listener, const GUID& definition, const GUID& event);
    // Hands the firing to every module that listens to its event.
    void ProcessEvent(CRteEvent* event, CEventData* data);

    // Rebuilds the modules from the definitions found, loads the listener
    // modules and applies the experiment's instance settings below node
    // (AdvisorModuleInstanceManager). 10079 from enabling a missing module
    // propagates.
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // Removes (and closes) every module, drops the event index, then frees
    // the listener modules that asked to stay loaded.
    void Close();

protected:
    ~CAdvisorModuleManager() override;
    void Shutdown() override;
    // Loads every listener module of the folder.
    void Load(const std::filesystem::path& folder);
    bool CanAdd(CRteObject* item) override;
    // Lists the module under each of its events in the event index and
    // subscribes it to the events of those GUIDs that exist already.
    void OnAdding(CRteObject* item) override;
    void OnRemoving(CRteObject* item) override;

private:
    CRteObject* m_pAdvisor = nullptr;
    CRtePtr<CRteCollection> m_pEventIndex;
    std::vector<tessaly::Module> m_libraries;
    bool m_bEnabled = true;
};
