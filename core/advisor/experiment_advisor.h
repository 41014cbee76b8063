// The run's experiment advisor: it owns the advisor module manager and the
// report, reads the experiment's advisor settings, hands fired events to
// the modules, collects findings and writes the report when asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/object/rte_object.h"

class CAdvisorModuleFinding;
class CExperimentAdvisorReport;

// The experiment object's data section, which carries the advisor settings.
inline constexpr const char* kExperimentDataSectionGuid = "{D1CEAC34-EA7F-48B9-943D-C34DD79F3AF3}";

class TESSALY_EXPORT CExperimentAdvisor : public CRteObject
{
public:
    CExperimentAdvisor();

    // Reads the settings of the experiment's data section, when there is one
    // (ExperimentObject/AdvisorModuleInstanceManager). 10079 propagates.
    void LoadProperties();
    // Reads the settings from that element directly.
    void LoadProperties(const tessaly::xml::XmlNode& instanceManager);
    // Forwards to the manager when there is one and the advisor is enabled.
    void ProcessEvent(CRteEvent* event, CEventData* data);
    // The report keeps the finding (with a reference); null is ignored.
    void AddFinding(CAdvisorModuleFinding* finding);
    // Writes the report under Filename and registers it as an output file
    // of the run; an empty Filename writes and registers nothing. A report
    // that is not written (or fails) is logged through the debug output,
    // not registered, and raises nothing.
    void GenerateReport();
    // Closes and releases the manager; later calls find none.
    void Close();

    bool GetEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool GetProgressEnabled() const { return m_bProgressEnabled; }
    void SetProgressEnabled(bool enabled) { m_bProgressEnabled = enabled; }
    std::string GetFilename() const { return m_strFilename; }
    void SetFilename(std::string_view filename) { m_strFilename = filename; }
    // With a reference added, or null after Close.
    CAdvisorModuleManager* GetAdvisorModuleManager() const;
    CExperimentAdvisorReport* GetReport() const;

protected:
    ~CExperimentAdvisor() override;
    void Shutdown() override;

private:
    CRtePtr<CAdvisorModuleManager> m_pModules;
    CRtePtr<CExperimentAdvisorReport> m_pReport;
    std::string m_strFilename;
    bool m_bEnabled = true;
    bool m_bProgressEnabled = true;
};

// The run's advisor, created on first call, with a reference for the
// caller; null when it cannot be created.
TESSALY_C_EXPORT CExperimentAdvisor* qzxGetExperimentAdvisor();
// What Term does: closes and releases the advisor.
void ReleaseExperimentAdvisor();
