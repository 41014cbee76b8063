// The experiment advisor end to end: tessaly-run with a small experiment
// whose data section enables the advisor leaves the report and its
// stylesheet beside the data file; the report is valid XML, renders to
// HTML through the stylesheet and holds what the run did; the data file is
// never replaced by it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Contains;
using e2e::Quote;
using e2e::ReadFile;
using e2e::RunCommand;

namespace
{

const fs::path kAdvisorBin = E2E_BIN_DIR;
const fs::path kAdvisorFixtures = fs::path(E2E_SOURCE_DIR) / "tests/e2e";

class AdvisorRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::system("command -v xmllint >/dev/null 2>&1 && command -v xsltproc >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xmllint and xsltproc are needed (scripts/setup.sh installs them)";
        ASSERT_FALSE(m_t.Path().empty());
        m_folder = m_t.Path();
    }

    // Runs the fixture in the test's folder, where the script's relative
    // names resolve.
    int Run(const std::string& fixture, std::string& output)
    {
        return RunCommand("cd " + Quote(m_folder) + " && " + Quote(kAdvisorBin / "tessaly-run") + " " +
                              Quote(kAdvisorFixtures / fixture),
                          output);
    }

    // The text of an XPath expression over the report.
    std::string Query(const std::string& expression) { return Query(Report(), expression); }
    static std::string Query(const fs::path& report, const std::string& expression)
    {
        std::string output;
        EXPECT_EQ(RunCommand("xmllint --xpath " + Quote(expression) + " " + Quote(report), output), 0)
            << expression << "\n"
            << output;
        // Numbers come with a line feed, texts without.
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }

    fs::path Report() const { return m_folder / "AdvisorRun-1-1.xml"; }
    fs::path DataFile() const { return m_folder / "AdvisorRun-1-1.txt"; }

    e2e::TempFolder m_t;
    fs::path m_folder;
};

} // namespace

TEST_F(AdvisorRun, ReportAndStylesheetLieBesideTheDataFile)
{
    std::string output;
    ASSERT_EQ(Run("advisor_run.qzs", output), 0) << output;
    EXPECT_TRUE(Contains(output, "\nRun succeeded.\n")) << output;

    // The data section's settings were applied: no progress display, and
    // the modules' own script members answer.
    EXPECT_TRUE(Contains(output, "Progress display: False\n")) << output;
    EXPECT_FALSE(Contains(output, "Report Progress")) << output;
    EXPECT_TRUE(Contains(output, "Check: Object in experiment does not run\n")) << output;
    EXPECT_TRUE(Contains(output, "Last check is Nothing: False\n")) << output;
    EXPECT_TRUE(Contains(output, "Check past the last is Nothing: True\n")) << output;

    // The attempt to write the report over the data file was refused and
    // logged; the data file is as the script wrote it, and only the real
    // report joined the run's output files.
    EXPECT_TRUE(Contains(output, "'AdvisorRun-1-1.txt' is a file of another kind")) << output;
    EXPECT_EQ(ReadFile(DataFile()), "Subject,Trial,RT\r\n1,1,412\r\n");
    EXPECT_TRUE(Contains(output, "Output files: " + DataFile().string() + ";" + Report().string() + "\n"))
        << output;

    ASSERT_TRUE(fs::exists(Report()));
    ASSERT_TRUE(fs::exists(m_folder / "advisor.xsl"));
    std::string check;
    EXPECT_EQ(RunCommand("xmllint --noout " + Quote(Report()), check), 0) << check;
    ASSERT_EQ(
        RunCommand("cd " + Quote(m_folder) + " && xsltproc advisor.xsl AdvisorRun-1-1.xml > report.html",
                   check),
        0)
        << check;
    EXPECT_EQ(RunCommand("xmllint --html --noout " + Quote(m_folder / "report.html"), check), 0) << check;
    const std::string page = ReadFile(m_folder / "report.html");
    for (const char* expected : {"<title>Experiment Advisor Report</title>", "Task Action Skipped",
                                 "Tessaly Primary Realtime Clock", "Running Applications"})
        EXPECT_TRUE(Contains(page, expected)) << expected;

    // What the run did: its experiment start and finish, its clock, the
    // check the data section disabled and the others enabled.
    EXPECT_TRUE(Contains(Query("string(/Report/ExperimentInfo/ElapsedTime)"), " Minutes, "))
        << "elapsed time";
    EXPECT_EQ(Query("string(/Report/Clock/Property[PropertyName='Description']/PropertyValue)"),
              "Tessaly Primary Realtime Clock");
    EXPECT_EQ(Query("string(/Report/Clock/Property[PropertyName='Guid']/PropertyValue)"),
              "{10343DBD-55BE-45C7-AA62-A5239F6918AB}");
    EXPECT_EQ(Query("string(/Report/AdvisorModules/AdvisorModule[Enabled='0']/DefinitionGuid)"),
              "{7422B841-2129-43E1-8446-1B95B705BF27}");
    EXPECT_EQ(Query("count(/Report/AdvisorModules/AdvisorModule[Enabled='0'])"), "1");
    EXPECT_NE(Query("count(/Report/AdvisorModules/AdvisorModule[Enabled='1'])"), "0");
    // The run itself is among the running programs (other runs may be too).
    EXPECT_NE(Query("count(/Report/RunningApplications/RunningApplication[ImageName='tessaly-run'])"), "0");
}

TEST_F(AdvisorRun, TimeAuditAndFindingsShowWhichObjectsRan)
{
    std::string output;
    ASSERT_EQ(Run("advisor_objects.qzs", output), 0) << output;
    EXPECT_FALSE(Contains(output, "Report Progress")) << output;
    const fs::path report = m_folder / "AdvisorObjects-1-1.xml";
    ASSERT_TRUE(fs::exists(m_folder / "AdvisorObjects-1-1.txt"));
    ASSERT_TRUE(fs::exists(report)) << output;
    ASSERT_TRUE(fs::exists(m_folder / "advisor.xsl"));
    std::string check;
    EXPECT_EQ(RunCommand("xmllint --noout " + Quote(report), check), 0) << check;

    // Both waits by name; only the one that ran logged its onset delays.
    const std::string objects = "/Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject";
    EXPECT_EQ(Query(report, "count(" + objects + ")"), "2");
    EXPECT_EQ(Query(report, "string(" + objects + "[1]/Name)"), "Fixation");
    EXPECT_EQ(Query(report, "string(" + objects + "[1]/OnsetDelayStats/N)"), "2");
    EXPECT_EQ(Query(report, "string(" + objects + "[2]/Name)"), "NeverRun");
    EXPECT_EQ(Query(report, "count(" + objects + "[2]/*)"), "1");

    // The one that never ran is the run's only finding, counted once.
    const std::string findings = "/Report/AdvisorModuleFindings/AdvisorModuleFinding";
    EXPECT_EQ(Query(report, "count(" + findings + ")"), "1");
    EXPECT_EQ(Query(report, "string(" + findings + "/Message)"),
              "The 'NeverRun' did not run during the experiment session.");
    EXPECT_EQ(Query(report, "string(" + findings + "/MessageCount)"), "1");
    EXPECT_EQ(Query(report, "string(" + findings + "/Category)"), "Design");
}

TEST_F(AdvisorRun, StimulusDisplaysOfARunGetTheDisplaysFindingsAndNoFalseOne)
{
    e2e::WriteBmp(m_folder / "square.bmp", 16, 16);
    std::string output;
    ASSERT_EQ(Run("advisor_stimuli.qzs", output), 0) << output;
    const fs::path report = m_folder / "AdvisorStimuli-1-1.xml";
    ASSERT_TRUE(fs::exists(report)) << output;
    const std::string findings = "/Report/AdvisorModuleFindings/AdvisorModuleFinding";
    auto count = [&](const std::string& condition)
    { return Query(report, "count(" + findings + "[" + condition + "])"); };

    // The text and image displays synced to the blank draw on the screen:
    // only the wait is a non-visual object using the sync.
    EXPECT_EQ(count("contains(Message, 'usually unnecessary')"), "1") << output;
    EXPECT_EQ(
        count("contains(Message, \"'BlankWait' object has its OnsetSync property set to (vertical blank) "
              "which is usually unnecessary\")"),
        "1");
    EXPECT_EQ(count("contains(Message, \"The 'Fixation' object has its ClearAfter property set to Yes\")"),
              "1");
    EXPECT_EQ(count("contains(Message, 'ClearAfter')"), "1");
    EXPECT_EQ(count("contains(Message, \"The 'Picture' object has its Stretch property set to Yes\")"), "1");
    EXPECT_EQ(count("contains(Message, 'Stretch property')"), "1");
    // The feedback ran while its input object still collected responses,
    // and the display's canvas drew on the screen.
    EXPECT_EQ(count("contains(Message, \"The 'Target' object is still collecting responses when 'Feedback' "
                    "runs.\")"),
              "1");
    EXPECT_EQ(count("contains(Message, \"Quill script for 'Display' has called Canvas operations\")"), "1");
    // The script's two vertical-blank waits while the display flipped, and
    // none of the objects' own.
    EXPECT_EQ(count("Message = \"Quill script for the 'Display' device has called WaitForVerticalBlank 2 times "
                    "while its FlippingEnabled property is set to Yes. Drawing operations will wait for the "
                    "vertical blank when flipping is enabled. Waiting for an additional refresh cycle may "
                    "introduce timing concerns.\" and Category = 'Timing'"),
              "1");
    EXPECT_EQ(count("contains(Message, 'WaitForVerticalBlank')"), "1");

    // The display's own entry among the devices: its properties in their
    // order, with what the run opened and measured.
    const std::string display =
        "/Report/Devices/Device[Property[PropertyName='Type']/PropertyValue='DisplayDevice']";
    ASSERT_EQ(Query(report, "count(" + display + ")"), "1") << output;
    const std::pair<const char*, const char*> properties[] = {{"Name", "Display"},
                                                              {"Type", "DisplayDevice"},
                                                              {"DisplayIndex", "1"},
                                                              {"XRes", "320"},
                                                              {"YRes", "240"},
                                                              {"ColorDepth", "32"},
                                                              {"RefreshRateRequested", "0"},
                                                              {"RefreshRateCalculated", nullptr},
                                                              {"RefreshAlignment", "25%"},
                                                              {"FlippingEnabled", "1"},
                                                              {"DisplayDriverDescription", nullptr},
                                                              {"DisplayDeviceDescription", nullptr}};
    EXPECT_EQ(Query(report, "count(" + display + "/Property)"), std::to_string(std::size(properties)));
    for (size_t i = 0; i < std::size(properties); ++i)
    {
        const std::string property = display + "/Property[" + std::to_string(i + 1) + "]";
        EXPECT_EQ(Query(report, "string(" + property + "/PropertyName)"), properties[i].first);
        if (properties[i].second)
        {
            EXPECT_EQ(Query(report, "string(" + property + "/PropertyValue)"), properties[i].second)
                << properties[i].first;
        }
    }
    // The measured refresh of the offscreen display's 60 Hz.
    EXPECT_EQ(Query(report,
                    "boolean(" + display +
                        "/Property[PropertyName='RefreshRateCalculated']/PropertyValue[. > 59 and . < 61])"),
              "true");
}
