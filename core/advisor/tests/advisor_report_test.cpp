// The advisor report: findings aggregation, texts, the BIOS section from
// fixture SMBIOS tables, running processes, the timing audit, and a whole
// report checked by xmllint and rendered by xsltproc.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>

#include "core/advisor/system_info.h"
#include "core/advisor/tests/support/advisor_test_support.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/priority_definition.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/summation.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Fixture folder holding sets of SMBIOS tables; the tests point the report at its "full" and
// "no_type2" subfolders.
const std::filesystem::path kSmbios = std::filesystem::path(TESSALY_TEST_DIR) / "fixture" / "smbios";

class AdvisorReportTest : public advisortest::AdvisorTest
{
protected:
    void SetUp() override
    {
        AdvisorTest::SetUp();
        // An empty program folder means no modules are discovered unless a test adds them.
        SetAdvisorProgramFolder(m_empty.Path());
        Advisor()->SetProgressEnabled(false);
        // XDG_CONFIG_HOME is redirected to a temporary folder so that the settings.ini the report
        // reads is the one a test writes into m_config; the old value is saved first.
        m_oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    }
    void TearDown() override
    {
        // An unset variable and one set to an empty string are both saved as "", so either case is
        // restored as unset.
        if (m_oldConfig.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        // The SMBIOS folder is static state, so it is put back to the system tables path here;
        // otherwise a fixture folder would leak into later tests.
        CExperimentAdvisorReport::SetSmbiosFolder("/sys/firmware/dmi/tables");
        AdvisorTest::TearDown();
    }

    // The module may be null; such findings carry no module caption or GUID.
    void AddFinding(CAdvisorModule* module, AdvisorModuleFindingCategoryEnum category,
                    const std::string& message)
    {
        CRef<CAdvisorModuleFinding> finding;
        finding.Attach(new CAdvisorModuleFinding(module, category, message));
        Advisor()->AddFinding(finding.Get());
    }

    // Returns each Property child of the given path as "Name=Value" in document order, or an empty
    // vector when the path matches nothing.
    static std::vector<std::string> Properties(const XmlDocument& report, const std::string& path)
    {
        std::vector<std::string> properties;
        for (const XmlNode& node : report.AsNode().SelectNodes(path + "/Property"))
            properties.push_back(node.SelectSingleNode("PropertyName").GetText() + "=" +
                                 node.SelectSingleNode("PropertyValue").GetText());
        return properties;
    }

    advisortest::TempFolder m_empty;
    advisortest::TempFolder m_config;
    std::string m_oldConfig;
};

// Run info whose answers the test sets directly: runnables are copied out as given, time audits
// exist only for objects in the map, pending input masks are never reported, and experiment times
// are written out but count only when hasTimes is set.
class AdvisorReportFakeRunInfo : public IAdvisorRunInfo
{
public:
    std::vector<AdvisorRunnable> runnables;
    // Keyed by raw pointer; the test holds the objects in CRtePtr values for as long as the report
    // is built.
    std::map<CRteObject*, AdvisorTimeAudit> audits;
    bool hasTimes = false;
    uint32_t start = 0;
    uint32_t finish = 0;

    void ListRunnables(std::vector<AdvisorRunnable>& out) override { out = runnables; }
    bool GetTimeAudit(CRteObject* object, AdvisorTimeAudit& out) override
    {
        auto it = audits.find(object);
        if (it == audits.end())
            return false;
        out = it->second;
        return true;
    }
    bool GetPendingInputMasks(CRteObject*, std::string&, int32_t&) override { return false; }
    bool GetExperimentTimes(uint32_t& s, uint32_t& f) override
    {
        s = start;
        f = finish;
        return hasTimes;
    }
};

} // namespace

TEST(AdvisorReportTexts, ElapsedTimeShowsHoursOnlyWhenThereAreAny)
{
    // (59 * 60 + 59) * 1000 + 999 = 3599999 ms stays below one hour, so no hours are shown and the
    // leftover 999 ms are dropped.
    EXPECT_EQ(AdvisorElapsedTimeText((59 * 60 + 59) * 1000 + 999), "59 Minutes, 59 Seconds");
    // Exactly 3600000 ms is enough to add the hours part, even though minutes and seconds are
    // zero.
    EXPECT_EQ(AdvisorElapsedTimeText(3600 * 1000), "1 Hours, 0 Minutes, 0 Seconds");
    EXPECT_EQ(AdvisorElapsedTimeText(0), "0 Minutes, 0 Seconds");
}

TEST(AdvisorReportTexts, UrlEscapeKeepsOneSegmentAndEscapesPercentAndUtf8)
{
    // Slash and question mark are escaped as well as space and percent, so the whole text stays
    // one URL segment.
    EXPECT_EQ(AdvisorUrlEscape("50% of a/b?"), "50%25%20of%20a%2Fb%3F");
    // Each UTF-8 byte of the accented letter is escaped on its own, in uppercase hex.
    EXPECT_EQ(AdvisorUrlEscape("caf\xC3\xA9"), "caf%C3%A9");
}

TEST_F(AdvisorReportTest, EqualMessagesInAnyCaseAreWrittenOnceWithTheirCount)
{
    CAdvisorModule* a = AddModule("{A0000000-0000-0000-0000-00000000000A}", "Check A",
                                  {"{8979AB53-D481-4d27-945F-C74FDF00DF39}"});
    AddFinding(a, AdvisorModuleFindingCategoryDesign, "Late onset");
    AddFinding(nullptr, AdvisorModuleFindingCategoryTiming, "other");
    // These four differ from the first message only in case, so all five are counted in one row,
    // which keeps the first finding's category, spelling and module.
    for (const char* text : {"LATE ONSET", "late onset", "Late Onset", "late ONSET"})
        AddFinding(nullptr, AdvisorModuleFindingCategoryMisc, text);
    // An empty message produces no row at all.
    AddFinding(nullptr, AdvisorModuleFindingCategoryMisc, "");
    // The category value 9 has no name here, so its row is written with an empty category.
    AddFinding(nullptr, static_cast<AdvisorModuleFindingCategoryEnum>(9), "odd");
    const XmlDocument report = BuildReport();
    // Rows come in the order their first finding was added: Design with count 5, then Timing, then
    // the unnamed category.
    EXPECT_EQ(FindingsOf(report),
              (std::vector<std::string>{"Design|Late onset|5", "Timing|other|1", "|odd|1"}));
    const XmlNode first =
        report.AsNode().SelectSingleNode("Report/AdvisorModuleFindings/AdvisorModuleFinding");
    EXPECT_EQ(first.SelectSingleNode("AdvisorModuleCaption").GetText(), "Check A");
    EXPECT_EQ(first.SelectSingleNode("AdvisorModuleDefinitionGuid").GetText(),
              "{A0000000-0000-0000-0000-00000000000A}");
    EXPECT_EQ(first.SelectSingleNode("MessageUrlEscape").GetText(), "Late%20onset");

    // The module list skips nothing that listens at run time.
    const auto modules = report.AsNode().SelectNodes("Report/AdvisorModules/AdvisorModule");
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].SelectSingleNode("Enabled").GetText(), "1");

    // A second report still holds the earlier findings.
    EXPECT_EQ(FindingsOf(BuildReport()).size(), 3u);
}

TEST_F(AdvisorReportTest, BiosSectionLeavesSerialNumbersOutUnlessAsked)
{
    CExperimentAdvisorReport::SetSmbiosFolder(kSmbios / "full");
    XmlDocument report = BuildReport();
    // Without the setting, none of these types lists a serial number.
    EXPECT_EQ(Properties(report, "Report/BIOS/Type0"),
              (std::vector<std::string>{"Vendor=Tessaly Test BIOS", "BIOSVersion=1.2.*",
                                        "BIOSReleaseDate=01/02/2024"}));
    EXPECT_EQ(Properties(report, "Report/BIOS/Type1"),
              (std::vector<std::string>{"Manufacture=Maker", "ProductName=Model X", "Version=v1"}));
    EXPECT_EQ(Properties(report, "Report/BIOS/Type3"),
              (std::vector<std::string>{"Manufacture=Case Maker", "Version=C1"}));

    // The file goes under the XDG_CONFIG_HOME that SetUp pointed at m_config; the section and key
    // must match exactly as written.
    std::filesystem::create_directories(m_config.Path() / "Tessaly");
    std::ofstream(m_config.Path() / "Tessaly" / "settings.ini")
        << "[Software\\Halvane\\General]\nAdvisorReportIncludeSerialNumbers=1\n";
    // The setting is read again when this report is built, so the second build includes Type2's
    // serial number and asset tag.
    report = BuildReport();
    EXPECT_EQ(Properties(report, "Report/BIOS/Type2"),
              (std::vector<std::string>{"Manufacture=Board Maker", "ProductName=Board", "Version=B1",
                                        "SerialNumber=SN-BOARD-456", "AssetTag=ASSET-789"}));
}

TEST_F(AdvisorReportTest, ThreadPrioritiesSayWhatEachThreadGot)
{
    ClearThreadPriorityRecords();
    RecordThreadPriority({"Script", 584, CPriorityDefinition::RealtimePriorityClass, 2, {SCHED_FIFO, 11, 0}});
    // Realtime class was asked for, but the record says SCHED_OTHER with nice -20, and the report
    // shows what was obtained.
    RecordThreadPriority(
        {"Display vertical blank", 0, CPriorityDefinition::RealtimePriorityClass, 15, {SCHED_OTHER, 0, -20}});
    // A thread recorded again keeps its place with what it has now.
    RecordThreadPriority({"Script", 529, CPriorityDefinition::NormalPriorityClass, 1, {SCHED_OTHER, 0, -5}});
    XmlDocument report = BuildReport();
    // Thread records are shared state, so they are cleared again right after the build.
    ClearThreadPriorityRecords();
    std::vector<std::string> rows;
    for (const XmlNode& node : report.AsNode().SelectNodes("Report/ThreadPriorities/ThreadPriority"))
        rows.push_back(node.SelectSingleNode("Thread").GetText() + "|" +
                       node.SelectSingleNode("PriorityId").GetText() + "|" +
                       node.SelectSingleNode("Scheduling").GetText());
    // Script keeps the first row, now with 529 and SCHED_OTHER nice -5; the nice value is shown
    // for SCHED_OTHER.
    EXPECT_EQ(rows, (std::vector<std::string>{"Script|529|SCHED_OTHER nice -5",
                                              "Display vertical blank|0|SCHED_OTHER nice -20"}));
}

TEST_F(AdvisorReportTest, BiosSectionEndsAtTheFirstMissingType)
{
    CExperimentAdvisorReport::SetSmbiosFolder(kSmbios / "no_type2");
    const XmlDocument report = BuildReport();
    // Type2 is missing from these tables, so its element is written but left empty.
    EXPECT_TRUE(report.AsNode().SelectSingleNode("Report/BIOS/Type2"));
    EXPECT_TRUE(report.AsNode().SelectNodes("Report/BIOS/Type2/*").empty());
    // Nothing after the first missing type is written, so Type3 is absent.
    EXPECT_FALSE(report.AsNode().SelectSingleNode("Report/BIOS/Type3"));

    CExperimentAdvisorReport::SetSmbiosFolder(m_empty.Path());
    const XmlDocument none = BuildReport();
    // With no tables at all, the BIOS element is still written, only without children.
    EXPECT_TRUE(none.AsNode().SelectSingleNode("Report/BIOS"));
    EXPECT_TRUE(none.AsNode().SelectNodes("Report/BIOS/*").empty());
}

TEST_F(AdvisorReportTest, ProcessFieldsStayInPlaceWhenThePathHoldsCommas)
{
    // Both the folder and the program name contain commas, so a listing that split its fields on
    // commas would shift them.
    const std::filesystem::path folder = m_empty.Path() / "a,b";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "sl,eep";
    std::filesystem::copy_file("/bin/sleep", program);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execl(program.c_str(), "sl,eep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    std::vector<RunningProcess> processes;
    // Polls up to 200 times at 10 ms intervals, because right after fork the child may still show
    // the parent's image rather than the copied program.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        processes = ListUserProcesses();
        auto it = std::find_if(processes.begin(), processes.end(),
                               [&](const RunningProcess& p) { return p.processId == std::to_string(child); });
        if (it != processes.end() && it->imageName == "sl,eep" && it->imageFullName == program.string())
            break;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto it = std::find_if(processes.begin(), processes.end(),
                           [&](const RunningProcess& p) { return p.processId == std::to_string(child); });
    ASSERT_NE(it, processes.end());
    EXPECT_EQ(it->imageName, "sl,eep");
    EXPECT_EQ(it->imageFullName, program.string());
    EXPECT_EQ(it->imageSize, std::to_string(std::filesystem::file_size(program)));
    // A file without version data is expected to report a single space as its version.
    EXPECT_EQ(it->fileVersion, " ");
    EXPECT_EQ(it->lastModified.size(), 19u);
}

TEST_F(AdvisorReportTest, TimingAuditAndElapsedTimeComeFromTheRunInfo)
{
    AdvisorReportFakeRunInfo run;
    run.hasTimes = true;
    // The start is 4096 ms below the 32-bit wrap, so finish wraps to 56904; unsigned subtraction
    // still gives 61000 ms, shown as 1 Minutes, 1 Seconds.
    run.start = 0xFFFFF000u;
    run.finish = 0xFFFFF000u + 61000; // across the counter's wrap
    CRtePtr<CLoggableSummationCollection> onsets;
    onsets.Attach(new CLoggableSummationCollection());
    CRtePtr<CLoggableSummation> onset;
    onset.Attach(new CLoggableSummation());
    onset->AddObservation(16);
    onset->AddObservation(18);
    // The key "16.67" is written as Expected; the two observations give N 2 and mean (16 + 18) / 2
    // = 17.
    onsets->InternalAdd(onset, "16.67");
    CRtePtr<CLoggableSummation> delay;
    delay.Attach(new CLoggableSummation());
    delay->AddObservation(1);
    CRtePtr<CLoggableSummation> load;
    load.Attach(new CLoggableSummation());
    // With logging off, the load statistics are left out of the report, while the delay statistics
    // are still written.
    load->SetLogEnabled(false);
    CRtePtr<CRteObject> stimulus;
    stimulus.Attach(new CRteObject());
    CRtePtr<CRteObject> plain;
    plain.Attach(new CRteObject());
    // "Wait" has no audit entry, so only one TimeAuditObject is written.
    run.runnables = {{"Stimulus", 1, stimulus}, {"Wait", 0, plain}};
    run.audits[stimulus] = {onsets, delay, load};
    // The run info lives on this test's stack, so it must stay in place until the report below is
    // built.
    SetAdvisorRunInfo(&run);

    const XmlDocument report = BuildReport();
    EXPECT_EQ(report.AsNode().SelectSingleNode("Report/ExperimentInfo/ElapsedTime").GetText(),
              "1 Minutes, 1 Seconds");
    const auto objects = report.AsNode().SelectNodes("Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject");
    ASSERT_EQ(objects.size(), 1u);
    const XmlNode stat = objects[0].SelectSingleNode("OnsetToOnsetStats/OnsetToOnsetStat");
    EXPECT_EQ(stat.SelectSingleNode("Name").GetText(), "Stimulus");
    EXPECT_EQ(stat.SelectSingleNode("Expected").GetText(), "16.67");
    EXPECT_EQ(stat.SelectSingleNode("N").GetText(), "2");
    EXPECT_EQ(stat.SelectSingleNode("Mean").GetText(), "17");
    EXPECT_TRUE(objects[0].SelectSingleNode("OnsetDelayStats"));
    EXPECT_FALSE(objects[0].SelectSingleNode("LoadTimeStats"));
}

TEST_F(AdvisorReportTest, WholeReportIsValidXmlAndRendersAsHtml)
{
    // The test is skipped, not failed, when either tool is missing from PATH.
    if (std::system("command -v xmllint >/dev/null 2>&1 && command -v xsltproc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint and xsltproc are needed (scripts/setup.sh installs them)";
    CExperimentAdvisorReport::SetSmbiosFolder(kSmbios / "full");
    m_clock.SetDescription("Fake clock & co");
    // The caption is given as entity text, and the page is expected to show that same text.
    CAdvisorModule* a = AddModule("{A0000000-0000-0000-0000-00000000000A}", "Check &lt;A&gt;",
                                  {"{8979AB53-D481-4d27-945F-C74FDF00DF39}"});
    // The message holds &, <, > and %, which the page must show escaped as HTML and escaped again
    // inside its link.
    AddFinding(a, AdvisorModuleFindingCategoryTiming, "Onset 100% late & <early>");
    advisortest::TempFolder out;
    const std::string path = (out.Path() / "report.xml").string();
    Advisor()->SetFilename(path);
    Advisor()->GenerateReport();
    qzxRemoveOutputFile(path);
    const std::string folder = out.Path().string();
    ASSERT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    // xsltproc runs inside the output folder with a relative advisor.xsl, so the stylesheet is
    // expected to sit beside report.xml.
    ASSERT_EQ(std::system(("cd '" + folder + "' && xsltproc advisor.xsl report.xml > report.html").c_str()),
              0);
    ASSERT_EQ(std::system(("xmllint --html --noout '" + folder + "/report.html'").c_str()), 0);
    std::ifstream html(out.Path() / "report.html");
    const std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    for (const char* expected :
         {"<title>Experiment Advisor Report</title>", "Onset 100% late &amp; &lt;early&gt;",
          "Onset%20100%25%20late", "Check &lt;A&gt;", "Tessaly Test BIOS", "Fake clock &amp; co",
          "Running Applications", "Operating System Info"})
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
}

namespace
{

// Records every text it is handed, in order, and always reports output as enabled.
class CapturedOutput : public IHostDebugOutput
{
public:
    std::vector<std::string> lines;
    bool IsOutputEnabled() override { return true; }
    void OutputText(const std::string& text) override { lines.push_back(text); }
};

} // namespace

TEST_F(AdvisorReportTest, ProfilingPrintsEachStepWithTheClockTime)
{
    CapturedOutput output;
    qzxSetHostDebugOutput(&output);
    SetContextValues({{"ProfileExperimentAdvisorReport", "1"}});
    // The fake clock is fixed, so every profiling line carries the same 4321 ms.
    m_clock.SetMilliseconds(4321);
    BuildReport();
    // The debug output is reset before the assertions, so a failure cannot leave this stack object
    // installed.
    qzxSetHostDebugOutput(nullptr);
    ASSERT_EQ(output.lines.size(), 11u);
    // Each line must begin with "GenerateXml N: 4321", with steps numbered from 1 through 11.
    for (size_t i = 0; i < output.lines.size(); ++i)
        EXPECT_EQ(output.lines[i].find("GenerateXml " + std::to_string(i + 1) + ": 4321"), 0u)
            << output.lines[i];
}
