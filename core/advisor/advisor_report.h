// The advisor report: the findings collected during the run and the XML
// document written on request (experiment, timing audit, advisor modules
// and findings, clock, devices, running processes, operating system and
// BIOS), with the stylesheet that renders it beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/referenced_collection.h"
#include "common/rte_ptr.h"
#include "core/advisor/advisor_module.h"
#include "core/object/rte_object.h"
#include "platform/xml/xml_document.h"

class CExperimentAdvisor;

// The stylesheet written beside every report.
TESSALY_EXPORT std::string_view AdvisorStylesheet();

// The message escaped for one URL path segment: unreserved characters stay,
// every other byte of the UTF-8 text (the percent sign too) becomes %XX.
TESSALY_EXPORT std::string AdvisorUrlEscape(std::string_view message);
// "H Hours, M Minutes, S Seconds" for a span in milliseconds; the hours
// only when there is at least one.
TESSALY_EXPORT std::string AdvisorElapsedTimeText(uint32_t milliseconds);

class TESSALY_EXPORT CExperimentAdvisorReport : public CRteObject
{
public:
    CExperimentAdvisorReport();

    // Keeps the finding with a reference; null is ignored.
    void AddFinding(CAdvisorModuleFinding* finding);
    uint32_t GetFindingCount() const;

    // Builds the document and saves it under the file name, then writes the
    // stylesheet into the file's folder. kind must be "xml" (any case).
    // False when nothing was written; a file under that name that is not an
    // earlier report (the run's data file) is never replaced.
    bool Generate(CExperimentAdvisor* advisor, const std::string& filename, std::string_view kind);
    // The report document; none when it cannot be built.
    std::optional<tessaly::xml::XmlDocument> Build(CExperimentAdvisor* advisor);

    // Where the BIOS section reads the SMBIOS tables (tests).
    static void SetSmbiosFolder(const std::filesystem::path& folder);

    virtual void SaveExperimentInfo(const tessaly::xml::XmlNode& report);
    virtual void SaveTimeAuditInfo(const tessaly::xml::XmlNode& report);
    virtual void SaveMovieResults(const tessaly::xml::XmlNode& report);
    virtual void SaveAdvisorModules(const tessaly::xml::XmlNode& report);
    virtual void SaveDevices(const tessaly::xml::XmlNode& report);
    virtual void SaveClock(const tessaly::xml::XmlNode& report);
    virtual void SaveApplications(const tessaly::xml::XmlNode& report);
    virtual void SaveBios(const tessaly::xml::XmlNode& report);
    virtual void SaveOperatingSystem(const tessaly::xml::XmlNode& report);
    // Which scheduling each thread the run's onsets depend on got.
    void SaveThreadPriorities(const tessaly::xml::XmlNode& report);

protected:
    ~CExperimentAdvisorReport() override;
    void Shutdown() override;

private:
    CRef<CReferencedCollection<CAdvisorModuleFinding>> m_pFindings;
    // The advisor of the report being built.
    CExperimentAdvisor* m_pAdvisor = nullptr;
};
