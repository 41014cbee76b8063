// The advisor report.
#include "core/advisor/advisor_report.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/persist_xml.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/advisor_progress.h"
#include "core/advisor/advisor_run_info.h"
#include "core/advisor/experiment_advisor.h"
#include "core/advisor/system_info.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/summation.h"
#include "platform/file/replace_file.h"
#include "platform/settings/settings_store.h"
#include "platform/text/format.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Build parses this text into the starting document, so the stylesheet reference and the empty
// Report root come from here. MayReplace also recognises an earlier report by this same prefix, so
// changing these opening lines makes older reports count as files of another kind.
constexpr std::string_view kReportText = "<?xml version=\"1.0\"?>\n"
                                         "<?xml-stylesheet type=\"text/xsl\" href=\"advisor.xsl\"?>\n"
                                         "<Report xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"/>\n";

// Guards g_smbiosFolder, which SetSmbiosFolder may change while a report is being built on another
// thread.
std::mutex g_smbiosLock;
std::filesystem::path g_smbiosFolder = "/sys/firmware/dmi/tables";

// Returns a copy taken under the lock, so SaveBios always gets a whole path even if the folder is
// replaced at the same moment.
std::filesystem::path SmbiosFolder()
{
    std::lock_guard guard(g_smbiosLock);
    return g_smbiosFolder;
}

XmlNode AppendElement(const XmlNode& parent, std::string_view name)
{
    return PersistXML_GetOrCreateChild(parent, name, false);
}

// Folds only ASCII A to Z. Every other byte, including each byte of multibyte UTF-8 text, stays as
// it is, so "ÉCHEC" becomes "Échec". Used for the kind check in Generate and for grouping findings
// by message.
std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Writes one statistics element holding the name, then the expected value (left out when expected
// is null), then the summation's mean, count, population and sample standard deviation, minimum
// and maximum. summation is dereferenced, so callers pass it only after checking it.
void SaveSummation(const XmlNode& parent, std::string_view element, const std::string& name,
                   const std::string* expected, CSummation* summation)
{
    const XmlNode stats = AppendElement(parent, element);
    PersistXML_SetString(stats, "Name", name.c_str(), false);
    if (expected != nullptr)
        PersistXML_SetString(stats, "Expected", expected->c_str(), false);
    PersistXML_SetDouble(stats, "Mean", summation->Mean(), false);
    PersistXML_SetInt(stats, "N", summation->N(), false);
    PersistXML_SetDouble(stats, "StdDevP", summation->StdDevP(), false);
    PersistXML_SetDouble(stats, "StdDevS", summation->StdDevS(), false);
    PersistXML_SetDouble(stats, "Min", summation->Min(), false);
    PersistXML_SetDouble(stats, "Max", summation->Max(), false);
}

// Appends one Property child with a name and a value. With unsignedValue false the bits are
// reinterpreted as signed, so 4294967295 is written as -1.
void AddTypedProperty(const XmlNode& parent, std::string_view name, uint32_t value, bool unsignedValue)
{
    const XmlNode property = AppendElement(parent, "Property");
    PersistXML_SetString(property, "PropertyName", std::string(name).c_str(), false);
    if (unsignedValue)
        PersistXML_SetUInt(property, "PropertyValue", value, false);
    else
        PersistXML_SetInt(property, "PropertyValue", static_cast<int32_t>(value), false);
}

// Writes the text with every line feed as carriage return and line feed,
// through a temporary file that replaces the target when complete.
bool WriteTextFile(const std::filesystem::path& path, std::string_view text)
{
    std::string bytes;
    // Reserves room for one added carriage return per sixteen characters; the string still grows
    // on its own if there are more line feeds.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        // For "a\nb" the bytes become "a\r\nb".
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return tessaly::ReplaceFileContents(path, bytes);
}

// Whether the report may be written under the name: nothing is there yet,
// or an earlier report is. Anything else there (the run's data file above
// all, when the report was given its name) stays untouched.
bool MayReplace(const std::string& filename)
{
    std::error_code ec;
    // symlink_status looks at the name itself rather than what it points to, so a symbolic link
    // shows up as a link and is refused below.
    const std::filesystem::file_status status = std::filesystem::symlink_status(filename, ec);
    // A missing file is the only case accepted without reading anything.
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    // Directories, links, devices and a status that could not be read all refuse the name.
    if (ec || status.type() != std::filesystem::file_type::regular)
        return false;
    std::ifstream in(filename, std::ios::binary);
    // Only the first 512 bytes are read. A shorter file is trimmed to what gcount reports, and an
    // empty file then fails the comparison.
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    // Every report starts with the text it is built from, up to its root.
    const std::string_view start = kReportText.substr(0, kReportText.find("<Report") + 7);
    // The prefix runs through the seven characters of "<Report", so the namespace attribute and
    // everything after it may differ while the file still counts as a report.
    return head.compare(0, start.size(), start) == 0;
}

} // namespace

std::string AdvisorUrlEscape(std::string_view message)
{
    // Indexed by each half of the byte: 0xC3 gives kHex[12] and kHex[3], so "%C3".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (char c : message)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits and - _ . ~ pass through unchanged. So "a b/%" becomes "a%20b%2F%25",
        // and the result fits in one path segment.
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                                byte == '~';
        if (unreserved)
            escaped.push_back(c);
        else
        {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        }
    }
    return escaped;
}

std::string AdvisorElapsedTimeText(uint32_t milliseconds)
{
    // Milliseconds below a full second are dropped. 3725000 gives 3725 seconds and 1 hour; 3725 /
    // 60 = 62, and 62 % 60 = 2 minutes; 3725 % 60 = 5, giving "1 Hours, 2 Minutes, 5 Seconds".
    // 59999 gives "0 Minutes, 59 Seconds".
    const uint32_t seconds = milliseconds / 1000;
    const uint32_t hours = seconds / 3600;
    std::string text;
    if (hours > 0)
        text = std::to_string(hours) + " Hours, ";
    text += std::to_string((seconds / 60) % 60) + " Minutes, " + std::to_string(seconds % 60) + " Seconds";
    return text;
}

// The folder is shared, not held per object, so this changes it for every report built afterwards
// in the process.
void CExperimentAdvisorReport::SetSmbiosFolder(const std::filesystem::path& folder)
{
    std::lock_guard guard(g_smbiosLock);
    g_smbiosFolder = folder;
}

CExperimentAdvisorReport::CExperimentAdvisorReport()
{
    // The collection lives from here until Shutdown, which is why AddFinding and GetFindingCount
    // check m_pFindings first.
    m_pFindings.Attach(new CReferencedCollection<CAdvisorModuleFinding>());
}

CExperimentAdvisorReport::~CExperimentAdvisorReport() = default;

void CExperimentAdvisorReport::Shutdown()
{
    // After the first Shutdown m_pFindings is null, so a repeated call skips this block and only
    // the base shutdown runs again.
    if (m_pFindings)
    {
        m_pFindings->RemoveAll();
        m_pFindings = nullptr;
    }
    CRteObject::Shutdown();
}

void CExperimentAdvisorReport::AddFinding(CAdvisorModuleFinding* finding)
{
    // After Shutdown, findings passed here are dropped without notice.
    if (finding != nullptr && m_pFindings)
        m_pFindings->Add(finding);
}

uint32_t CExperimentAdvisorReport::GetFindingCount() const
{
    // Zero once Shutdown has run.
    return m_pFindings ? m_pFindings->GetCount() : 0;
}

bool CExperimentAdvisorReport::Generate(CExperimentAdvisor* advisor, const std::string& filename,
                                        std::string_view kind)
{
    // Only XML output exists. "XML" and "Xml" pass; an empty name or any other kind returns false
    // with nothing touched.
    if (filename.empty() || LowerCase(kind) != "xml")
        return false;
    // Checked before the document is built, so a refused name costs no build and shows no progress
    // dialog.
    if (!MayReplace(filename))
    {
        qzxDebugPrint("The experiment advisor report was not written: '%s' is a file of another kind, "
                      "which the report never replaces.",
                      filename);
        return false;
    }
    // A document that cannot be built and a save that fails both end here with the same message
    // and false.
    std::optional<XmlDocument> document = Build(advisor);
    if (!document || !document->Save(filename))
    {
        qzxDebugPrint("The experiment advisor report could not be written to '%s'.", filename);
        return false;
    }
    std::error_code ec;
    // absolute is needed because parent_path of a bare "report.xml" is empty. Made absolute, the
    // path names the current folder, which is where the stylesheet then goes.
    const std::filesystem::path report = std::filesystem::absolute(filename, ec);
    // The name advisor.xsl matches the href in kReportText. Generate's result reflects only the
    // report; the stylesheet write does not change it.
    if (!ec)
        WriteTextFile(report.parent_path() / "advisor.xsl", AdvisorStylesheet());
    return true;
}

std::optional<XmlDocument> CExperimentAdvisorReport::Build(CExperimentAdvisor* advisor)
{
    // Sections read m_pAdvisor (SaveAdvisorModules does), and BuildEnd clears it again when Build
    // returns.
    m_pAdvisor = advisor;
    // A nonzero ProfileExperimentAdvisorReport logs a numbered timestamp per stage: step 1 before
    // the dialog, step 2 after it, then steps 3 to 11 after the nine sections.
    const bool profile = qzxGetContextValueLong("ProfileExperimentAdvisorReport") != 0;
    int32_t step = 1;
    auto profileStep = [&]
    {
        if (!profile)
            return;
        CClock* clock = qzxGetRealtimeClock();
        qzxDebugPrint("GenerateXml %i: %i", step++,
                      clock ? static_cast<int32_t>(clock->GetTimeMillisec()) : 0);
    };
    profileStep();

    CRef<CAdvisorProgressDlg> progress;
    // A dialog is created on every build but shown only under the condition below; Update and
    // Close are called on it either way.
    progress.Attach(new CAdvisorProgressDlg(qzxGetDefaultHWnd(), this));
    const int32_t created = progress->Create();
    // Without a dialog window the steps go to the log instead.
    if (advisor != nullptr && advisor->GetProgressEnabled() &&
        (created == 0 || created == -1 || created == -4))
        progress->Show();
    profileStep();

    // A section that fails still closes the dialog and forgets the advisor.
    struct BuildEnd
    {
        CAdvisorProgressDlg* progress;
        CExperimentAdvisor*& advisor;
        // Runs on every exit from Build, whether a normal return or an exception out of a section.
        // Because end is declared after progress, it is destroyed first, so Close runs while the
        // CRef still holds the dialog.
        ~BuildEnd()
        {
            progress->Close();
            advisor = nullptr;
        }
    } end{progress.Get(), m_pAdvisor};

    std::optional<XmlDocument> result;
    XmlDocument document;
    // If parsing fails or the root is not named Report, result stays empty and Generate writes
    // nothing.
    if (document.LoadText(kReportText))
    {
        const XmlNode report = document.GetDocumentElement();
        if (report && report.GetName() == "Report")
        {
            struct Section
            {
                const char* text;
                // The progress value shown when this section starts; the table lists these values
                // in ascending order from 20 to 98.
                int32_t position;
                void (CExperimentAdvisorReport::*save)(const XmlNode&);
            };
            // Sections run in this order, which is also the order of their elements under Report.
            // SaveThreadPriorities is left out because SaveOperatingSystem calls it. The save
            // functions are virtual, so a subclass override is the one called through these
            // pointers.
            static constexpr Section kSections[] = {
                {"Experiment Info", 20, &CExperimentAdvisorReport::SaveExperimentInfo},
                {"Time Audit Info", 40, &CExperimentAdvisorReport::SaveTimeAuditInfo},
                {"Movie Results", 50, &CExperimentAdvisorReport::SaveMovieResults},
                {"Experiment Advisor Module Info", 70, &CExperimentAdvisorReport::SaveAdvisorModules},
                {"Clock Info", 80, &CExperimentAdvisorReport::SaveClock},
                {"Device Info", 90, &CExperimentAdvisorReport::SaveDevices},
                {"Running Applications", 95, &CExperimentAdvisorReport::SaveApplications},
                {"Operating System", 97, &CExperimentAdvisorReport::SaveOperatingSystem},
                {"BIOS", 98, &CExperimentAdvisorReport::SaveBios},
            };
            for (const Section& section : kSections)
            {
                // Update comes before the section, so the dialog names the work that is under way.
                progress->Update(section.text, section.position);
                (this->*section.save)(report);
                profileStep();
            }
            // The copy is taken only after every section has run. A section that throws leaves
            // Build by exception, never with a partial document.
            result = document;
        }
    }
    return result;
}

void CExperimentAdvisorReport::SaveExperimentInfo(const XmlNode& report)
{
    // ElapsedTime is added only when run info supplies both times. For example, start 1000 and
    // finish 61000 give 60000 ms, written as "1 Minutes, 0 Seconds".
    const XmlNode info = AppendElement(report, "ExperimentInfo");
    PersistXML_SetString(info, "ExperimentName", qzxGetContextValue("Experiment").c_str(), false);
    PersistXML_SetString(info, "SessionDate", qzxGetContextValue("SessionDate").c_str(), false);
    PersistXML_SetString(info, "SessionTime", qzxGetContextValue("SessionTime").c_str(), false);
    PersistXML_SetInt(info, "Subject", qzxGetContextValueLong("Subject"), false);
    PersistXML_SetInt(info, "Session", qzxGetContextValueLong("Session"), false);
    PersistXML_SetInt(info, "Group", qzxGetContextValueLong("Group"), false);
    uint32_t start = 0;
    uint32_t finish = 0;
    if (IAdvisorRunInfo* run = GetAdvisorRunInfo(); run != nullptr && run->GetExperimentTimes(start, finish))
        PersistXML_SetString(info, "ElapsedTime", AdvisorElapsedTimeText(finish - start).c_str(), false);
}

void CExperimentAdvisorReport::SaveTimeAuditInfo(const XmlNode& report)
{
    // Both wrapper elements are created before any object is examined, so a run with no input
    // objects still yields an empty TimeAuditObjects.
    const XmlNode objects = AppendElement(AppendElement(report, "TimeAuditInfo"), "TimeAuditObjects");
    IAdvisorRunInfo* run = GetAdvisorRunInfo();
    if (run == nullptr)
        return;
    std::vector<AdvisorRunnable> runnables;
    run->ListRunnables(runnables);
    for (const AdvisorRunnable& runnable : runnables)
    {
        AdvisorTimeAudit audit;
        // GetTimeAudit refuses objects that are not runnable input objects, and those get no
        // element at all.
        if (!run->GetTimeAudit(runnable.object, audit))
            continue;
        const XmlNode object = AppendElement(objects, "TimeAuditObject");
        PersistXML_SetString(object, "Name", runnable.name.c_str(), false);
        // Each statistic is written only when its own logging is enabled, so an object element can
        // end up holding just its Name.
        if (audit.onsetToOnset && audit.onsetToOnset->GetLogEnabled())
        {
            const XmlNode stats = AppendElement(object, "OnsetToOnsetStats");
            // Items are numbered from 1 to GetCount. An item that is not a CSummation is skipped,
            // and each stat that is written takes the item's key as Expected, or an empty string
            // when there is none.
            for (uint32_t i = 1; i <= audit.onsetToOnset->GetCount(); ++i)
            {
                CRtePtr<CSummation> summation;
                summation.Attach(dynamic_cast<CSummation*>(audit.onsetToOnset->RequestItem(i)));
                if (!summation)
                    continue;
                const std::string expected = audit.onsetToOnset->GetKey(i).value_or(std::string());
                SaveSummation(stats, "OnsetToOnsetStat", runnable.name, &expected, summation);
            }
        }
        if (audit.onsetDelay && audit.onsetDelay->GetLogEnabled())
            SaveSummation(object, "OnsetDelayStats", runnable.name, nullptr, audit.onsetDelay);
        if (audit.loadTime && audit.loadTime->GetLogEnabled())
            SaveSummation(object, "LoadTimeStats", runnable.name, nullptr, audit.loadTime);
    }
}

void CExperimentAdvisorReport::SaveMovieResults(const XmlNode& /*report*/) {}

void CExperimentAdvisorReport::SaveAdvisorModules(const XmlNode& report)
{
    CRtePtr<CAdvisorModuleManager> manager;
    if (m_pAdvisor != nullptr)
        manager.Attach(m_pAdvisor->GetAdvisorModuleManager());
    // Without an advisor or a module manager the count is zero and no AdvisorModules element is
    // created, so the loop never touches the default node.
    const uint32_t moduleCount = manager ? manager->GetCount() : 0;
    const XmlNode modules = manager ? AppendElement(report, "AdvisorModules") : XmlNode();
    for (uint32_t i = 1; i <= moduleCount; ++i)
    {
        CRtePtr<CAdvisorModule> module;
        module.Attach(dynamic_cast<CAdvisorModule*>(manager->RequestItem(i)));
        // A present module is listed only if it raised runtime events; a module that is not
        // present is listed either way.
        if (!module || (module->IsPresent() && module->GetRuntimeEventCount() == 0))
            continue;
        const XmlNode element = AppendElement(modules, "AdvisorModule");
        PersistXML_SetBool(element, "Present", module->IsPresent(), false);
        PersistXML_SetBool(element, "Enabled", module->GetEnabled(), false);
        PersistXML_SetString(element, "Caption", module->GetCaption().c_str(), false);
        PersistXML_SetString(element, "Description", module->GetDescription().c_str(), false);
        PersistXML_SetString(element, "DefinitionGuid",
                             module->GetDefinitionGuid().ToString("B", true).c_str(), false);
    }
    // The findings element is written whenever the collection exists, even if it holds no
    // findings.
    if (!m_pFindings)
        return;
    const XmlNode findings = AppendElement(report, "AdvisorModuleFindings");
    // Each distinct message (letter case ignored) once, where it first
    // occurred, with how often it occurred.
    std::map<std::string, int32_t> counts;
    // The first pass counts each folded message. The second pass writes a finding only while its
    // folded message is still in the map, then erases it, so later duplicates find nothing. For
    // "Low memory", "Disk full", "LOW MEMORY" this writes two elements: "Low memory" with count 2
    // and "Disk full" with 1. Empty messages are never counted, so they are never written.
    const uint32_t count = m_pFindings->GetCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRef<CAdvisorModuleFinding> finding;
        finding.Attach(m_pFindings->GetItem(i));
        if (finding && !finding->GetMessageW().empty())
            ++counts[LowerCase(finding->GetMessageW())];
    }
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRef<CAdvisorModuleFinding> finding;
        finding.Attach(m_pFindings->GetItem(i));
        if (!finding)
            continue;
        auto it = counts.find(LowerCase(finding->GetMessageW()));
        if (it == counts.end() || it->second <= 0)
            continue;
        const XmlNode element = AppendElement(findings, "AdvisorModuleFinding");
        CRtePtr<CAdvisorModule> module;
        module.Attach(finding->GetAdvisorModule());
        if (module)
        {
            PersistXML_SetString(element, "AdvisorModuleCaption", module->GetCaption().c_str(), false);
            PersistXML_SetString(element, "AdvisorModuleDefinitionGuid",
                                 module->GetDefinitionGuid().ToString("B", true).c_str(), false);
        }
        PersistXML_SetString(element, "Category", AdvisorFindingCategoryText(finding->GetCategory()), false);
        // The message text keeps the letter case of its first occurrence, and the escaped copy
        // gives the stylesheet a link target.
        PersistXML_SetString(element, "Message", finding->GetMessageW().c_str(), false);
        PersistXML_SetString(element, "MessageUrlEscape", AdvisorUrlEscape(finding->GetMessageW()).c_str(),
                             false);
        PersistXML_SetInt(element, "MessageCount", it->second, false);
        counts.erase(it);
    }
}

void CExperimentAdvisorReport::SaveDevices(const XmlNode& report)
{
    const XmlNode devices = AppendElement(report, "Devices");
    // Devices are numbered from 1. A null entry is skipped, and each device appends its own
    // children under Devices.
    const uint32_t count = CDevice::GetDeviceCount();
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CDevice> device;
        device.Attach(CDevice::GetDeviceAt(i));
        if (device)
            device->SaveDeviceInfo(&devices);
    }
}

void CExperimentAdvisorReport::SaveClock(const XmlNode& report)
{
    const XmlNode clock = AppendElement(report, "Clock");
    // Without a realtime clock the Clock element stays empty.
    if (CClock* realtime = qzxGetRealtimeClock())
        realtime->SaveClockInfo(clock);
}

void CExperimentAdvisorReport::SaveApplications(const XmlNode& report)
{
    const XmlNode applications = AppendElement(report, "RunningApplications");
    // Each field is written from its own value, so a comma in a path
    // cannot shift the fields after it.
    for (const RunningProcess& process : ListUserProcesses())
    {
        const XmlNode element = AppendElement(applications, "RunningApplication");
        PersistXML_SetString(element, "ImageName", process.imageName.c_str(), false);
        PersistXML_SetString(element, "ProcessID", process.processId.c_str(), false);
        PersistXML_SetString(element, "WorkingSetSizeKB", process.workingSetKB.c_str(), false);
        PersistXML_SetString(element, "ImageFullName", process.imageFullName.c_str(), false);
        PersistXML_SetString(element, "ImageSize", process.imageSize.c_str(), false);
        PersistXML_SetString(element, "FileVersion", process.fileVersion.c_str(), false);
        PersistXML_SetString(element, "LastModifiedDateTime", process.lastModified.c_str(), false);
    }
}

void CExperimentAdvisorReport::SaveThreadPriorities(const XmlNode& report)
{
    const XmlNode threads = AppendElement(report, "ThreadPriorities");
    // One element per record. PriorityClass is cast to int32_t, and Scheduling holds the text
    // DescribeThreadScheduling gives for the scheduling the thread got.
    for (const ThreadPriorityRecord& record : GetThreadPriorityRecords())
    {
        const XmlNode element = AppendElement(threads, "ThreadPriority");
        PersistXML_SetString(element, "Thread", record.thread.c_str(), false);
        PersistXML_SetInt(element, "PriorityId", record.priorityId, false);
        PersistXML_SetInt(element, "PriorityClass", static_cast<int32_t>(record.priorityClass), false);
        PersistXML_SetInt(element, "ThreadPriority", record.threadPriority, false);
        PersistXML_SetString(element, "Scheduling", DescribeThreadScheduling(record.got).c_str(), false);
    }
}

void CExperimentAdvisorReport::SaveOperatingSystem(const XmlNode& report)
{
    const XmlNode system = AppendElement(report, "OperatingSystem");
    // Version, build and platform numbers are written unsigned and the other numeric fields
    // signed. Each becomes one Property child with a name and a value, the shape the stylesheet's
    // property table reads.
    const COSVersionRecord record = COSVersionRecord::Read();
    PersistXML_AddStringProperty(system, "Description", record.description.c_str());
    AddTypedProperty(system, "VersionMajor", record.major, true);
    AddTypedProperty(system, "VersionMinor", record.minor, true);
    AddTypedProperty(system, "BuildNumber", record.build, true);
    AddTypedProperty(system, "PlatformNumber", record.platform, true);
    PersistXML_AddStringProperty(system, "VersionExtra", record.versionExtra.c_str());
    AddTypedProperty(system, "ServicePackMajor", record.servicePackMajor, false);
    AddTypedProperty(system, "ServicePackMinor", record.servicePackMinor, false);
    AddTypedProperty(system, "SuiteMask", record.suiteMask, false);
    AddTypedProperty(system, "ProductType", record.productType, false);
    AddTypedProperty(system, "Reserved", record.reserved, false);
    // Beside the system: how it scheduled the run's threads.
    SaveThreadPriorities(report);
}

void CExperimentAdvisorReport::SaveBios(const XmlNode& report)
{
    const XmlNode bios = AppendElement(report, "BIOS");
    CSmbiosRecord smbios;
    // If the tables cannot be read, the BIOS element stays empty and no type element is written.
    if (!smbios.Read(SmbiosFolder()))
        return;
    // The report travels with the research data: serial numbers and asset
    // tags identify the machine, so they are written only on request.
    const tessaly::SettingsStore settings;
    // A missing setting reads as 0, so identifying fields are left out by default.
    const bool identifying =
        settings.GetValue32("Software\\Halvane\\General", "AdvisorReportIncludeSerialNumbers", 0) != 0;
    struct Field
    {
        const char* name;
        // Passed with the structure to SmbiosStringAt, which picks this field's string.
        size_t offset;
        bool identifying;
    };
    struct Type
    {
        const char* element;
        uint8_t type;
        std::vector<Field> fields;
    };
    const Type kTypes[] = {
        {"Type0", 0, {{"Vendor", 4, false}, {"BIOSVersion", 5, false}, {"BIOSReleaseDate", 8, false}}},
        {"Type1",
         1,
         {{"Manufacture", 4, false},
          {"ProductName", 5, false},
          {"Version", 6, false},
          {"SerialNumber", 7, true}}},
        {"Type2",
         2,
         {{"Manufacture", 4, false},
          {"ProductName", 5, false},
          {"Version", 6, false},
          {"SerialNumber", 7, true},
          {"AssetTag", 8, true}}},
        {"Type3",
         3,
         {{"Manufacture", 4, false},
          {"Version", 6, false},
          {"SerialNumber", 7, true},
          {"AssetTag", 8, true}}},
    };
    for (const Type& type : kTypes)
    {
        // The type element is added before its structure is looked up. When a structure is
        // missing, that empty element stays, the section stops there, and the later types are
        // absent.
        const XmlNode element = AppendElement(bios, type.element);
        const auto structure = smbios.FindStructure(type.type);
        if (!structure)
            return;
        // An identifying field is written only when the setting asks for it; every other field is
        // always written.
        for (const Field& field : type.fields)
            if (!field.identifying || identifying)
                PersistXML_AddStringProperty(element, field.name,
                                             SmbiosStringAt(*structure, field.offset).c_str());
    }
}
