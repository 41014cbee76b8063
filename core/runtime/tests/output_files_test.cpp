// The run-wide files and places: the output-file list, the experiments and
// resources folders, the experiment's settings file, the data sections and
// the run-time version record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/object/rte_version.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/output_files.h"
#include "platform/settings/settings_store.h"
#include "platform/xml/xml_document.h"

namespace fs = std::filesystem;
using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// A private home, config and working folder for every test.
class OutputFilesTest : public ::testing::Test
{
protected:
    // Each test gets its own root, named by process id and test name, and leftovers from an
    // earlier run are removed first. HOME and XDG_CONFIG_HOME point inside the root and
    // XDG_DOCUMENTS_DIR is unset, so the default experiments folder becomes home/Documents, as
    // Experiments() expects.
    void SetUp() override
    {
        m_root =
            fs::temp_directory_path() / ("runseq_output_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "work");
        m_previous = fs::current_path();
        // Relative output names and the named experiment's settings file resolve against the
        // current directory, so it is moved into the root.
        fs::current_path(m_root / "work");
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        // Clears module state that an earlier test may have left.
        ReleaseOutputFiles();
        ReleaseRuntimeVersion();
        qzxSetDataSections(nullptr);
    }
    void TearDown() override
    {
        ReleaseOutputFiles();
        ReleaseRuntimeVersion();
        ReleaseDataSections();
        // The working directory is restored before the root is removed, so the folder being
        // removed is no longer the current one.
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }
    // The experiments folder that is expected when no setting applies.
    std::string Experiments() const
    {
        return (m_root / "home" / "Documents" / "My Experiments" / "3.0").string();
    }

    fs::path m_root;
    fs::path m_previous;
};

} // namespace

TEST_F(OutputFilesTest, ListKeepsFirstSpellingAndOrder)
{
    // With no list yet, removing fails and the listing is empty.
    EXPECT_FALSE(qzxRemoveOutputFile("/tmp/none.txt")); // no list yet
    EXPECT_EQ(qzxGetOutputFiles(), "");
    EXPECT_TRUE(qzxAddOutputFile("/data/Run1.edat"));
    // Names are compared without regard to case, so this counts as a duplicate and the first
    // spelling stays listed.
    EXPECT_FALSE(qzxAddOutputFile("/DATA/run1.EDAT"));
    // The backslash is taken as a separator, as the expected rel path shows.
    EXPECT_TRUE(qzxAddOutputFile("rel\\Log.txt")); // resolved against the current directory
    const std::string rel = (m_root / "work" / "rel" / "Log.txt").string();
    // Entries are joined by ';' in the order they were added.
    EXPECT_EQ(qzxGetOutputFiles(), "/data/Run1.edat;" + rel);
    // Removal also ignores case, and a second removal of the same name fails because the entry is
    // gone.
    EXPECT_TRUE(qzxRemoveOutputFile("/data/run1.edat"));
    EXPECT_FALSE(qzxRemoveOutputFile("/data/run1.edat"));
    EXPECT_EQ(qzxGetOutputFiles(), rel);
}

TEST_F(OutputFilesTest, AListedNameIsTheFileItsStepsLeadTo)
{
    const fs::path work = m_root / "work";
    struct Case
    {
        const char* given;
        fs::path listed;
    };
    // '.' steps are dropped and each '..' removes the step before it, whether '/' or '\' separates
    // them. A leading '..' climbs above work to the root.
    const Case cases[] = {
        {"sub/../x.txt", work / "x.txt"},
        {"sub\\..\\y.txt", work / "y.txt"},
        {"./a/./b/../z.txt", work / "a/z.txt"},
        {"../up.txt", m_root / "up.txt"},
        {"/data/s/../w.txt", "/data/w.txt"},
    };
    for (const Case& c : cases)
    {
        // The list is cleared for each case, so the listing holds just that case's file.
        ReleaseOutputFiles();
        EXPECT_TRUE(qzxAddOutputFile(c.given)) << c.given;
        EXPECT_EQ(qzxGetOutputFiles(), c.listed.string()) << c.given;
        EXPECT_TRUE(qzxRemoveOutputFile(c.listed.string())) << c.given;
    }
}

TEST_F(OutputFilesTest, ExperimentsFolderFromSettingsOrDocuments)
{
    std::string folder;
    qzxGetMyExperimentsFolder(folder);
    EXPECT_EQ(folder, Experiments());

    // The setting of the run-time version's editor wins.
    qzxInitRuntimeVersion(3, 1, 0, 0, 0, 0);
    tessaly::SettingsStore store;
    // The value sits under the 3.1 key, and %HOME% in it is expanded from the HOME set in SetUp,
    // which gives home/mine.
    ASSERT_TRUE(store.SetString("Software\\Halvane\\Tessaly\\3.1\\Composa\\Options\\General",
                                "InitialDocPath", "%HOME%/mine"));
    qzxGetMyExperimentsFolder(folder);
    EXPECT_EQ(folder, (m_root / "home" / "mine").string());
    // Another version does not see it.
    qzxInitRuntimeVersion(3, 0, 0, 0, 0, 0);
    qzxGetMyExperimentsFolder(folder);
    EXPECT_EQ(folder, Experiments());
}

TEST_F(OutputFilesTest, ResourcesFolderBesideTheProgramFolder)
{
    // The resources folder is the Resources folder in the parent of the program's folder:
    // /opt/P/Bin/TrialPlayer gives /opt/P/Bin, then /opt/P, then /opt/P/Resources.
    SetResourcesFolderProgramPath("/opt/P/Bin/TrialPlayer");
    EXPECT_EQ(qzxGetResourcesFolder(), "/opt/P/Resources");
    // Resets the program path so other tests do not see it.
    SetResourcesFolderProgramPath("");
}

TEST_F(OutputFilesTest, DataSectionsNameTheExperiment)
{
    std::string ini;
    qzxSetDataSections(nullptr);
    // Without data sections the experiment is named "Unknown" and its settings file lies in the
    // experiments folder.
    EXPECT_EQ(GetExperimentName(), "Unknown");
    qzxExperimentIniGetPath(ini);
    EXPECT_EQ(ini, Experiments() + "/Unknown.ini");
    EXPECT_FALSE(qzxGetDataSection("{A}"));

    XmlDocument doc;
    ASSERT_TRUE(doc.LoadText(R"(<DataSections>
  <DataSection Guid="{A}"><ExperimentObject><Name>Stroop</Name></ExperimentObject></DataSection>
  <DataSection><Guid>{B}</Guid><TextDisplay/></DataSection>
  <DataSection Guid="{d1ceac34-ea7f-48b9-943d-c34dd79f3af3}"><Lower/></DataSection>
  <DataSection><Guid>{0A1B2C3D-AAAA-4BBB-8CCC-0123456789EF}</Guid><Upper/></DataSection>
</DataSections>)"));
    XmlNode root = doc.GetDocumentElement();
    qzxSetDataSections(&root);
    EXPECT_EQ(GetExperimentName(), "Stroop");
    qzxExperimentIniGetPath(ini);
    // Once the experiment has a name, its settings file lies in the current directory instead.
    EXPECT_EQ(ini, (m_root / "work" / "Stroop.ini").string());
    // A section's Guid may be an attribute or a child element, and both are found.
    EXPECT_EQ(qzxGetDataSection("{A}").GetAttribute("Guid").value_or(""), "{A}");
    EXPECT_TRUE(qzxGetDataSection("{B}").SelectSingleNode("TextDisplay"));
    EXPECT_FALSE(qzxGetDataSection("{C}"));
    // Hex digits match whatever their case on either side.
    EXPECT_TRUE(qzxGetDataSection("{D1CEAC34-EA7F-48B9-943D-C34DD79F3AF3}").SelectSingleNode("Lower"));
    EXPECT_TRUE(qzxGetDataSection("{0a1b2c3d-aaaa-4bbb-8ccc-0123456789ef}").SelectSingleNode("Upper"));
    // A GUID text is a value, never part of the query.
    EXPECT_FALSE(qzxGetDataSection("{C}' or '1'='1"));

    // A node of another name is not held.
    XmlNode section = root.SelectSingleNode("DataSection");
    // Passing a DataSection node in place of DataSections clears what was held, so the name and
    // lookups fall back to nothing found.
    qzxSetDataSections(&section);
    EXPECT_EQ(GetExperimentName(), "Unknown");
    EXPECT_FALSE(qzxGetDataSection("{A}"));
}

TEST_F(OutputFilesTest, ExperimentNameNeverLeavesItsFolder)
{
    // Separators become '_', so the name stays one file name in the folder. A name of '..' or an
    // empty name falls back to "Unknown".
    const struct
    {
        const char* name;
        const char* file;
    } cases[] = {
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "Unknown"},
        {"a\\b", "a_b"},
        {"", "Unknown"},
        {"Plain Name", "Plain Name"},
    };
    for (const auto& c : cases)
    {
        XmlDocument doc;
        // A fresh document is made for each case, and the name is set as text after loading, so it
        // is never parsed as XML.
        ASSERT_TRUE(doc.LoadText("<DataSections><DataSection><ExperimentObject><Name/></ExperimentObject>"
                                 "</DataSection></DataSections>"));
        doc.GetDocumentElement().SelectSingleNode("DataSection/ExperimentObject/Name").SetText(c.name);
        XmlNode root = doc.GetDocumentElement();
        qzxSetDataSections(&root);
        EXPECT_EQ(GetExperimentName(), c.file) << c.name;
        std::string ini;
        qzxExperimentIniGetPath(ini);
        EXPECT_EQ(fs::path(ini).filename().string(), std::string(c.file) + ".ini") << c.name;
    }
}

TEST_F(OutputFilesTest, RectanglesRoundTripAndSmallSizesKeepTheDefault)
{
    fs::create_directories(Experiments()); // the settings file of "Unknown" lives there
    // The four values are left, top, right and bottom, as the checks below read them.
    RteRect rect{10, 20, 410, 320};
    qzxExperimentIniReadRect("Windows", "Main", &rect); // no file: unchanged
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 320);

    const RteRect stored{5, 6, 805, 606};
    qzxExperimentIniWriteRect("Windows", "Main", &stored);
    RteRect read{0, 0, 100, 100};
    qzxExperimentIniReadRect("Windows", "Main", &read);
    EXPECT_EQ(read.left, 5);
    EXPECT_EQ(read.top, 6);
    EXPECT_EQ(read.right, 805);
    EXPECT_EQ(read.bottom, 606);

    // The width and height are each one below the minimum. Reading keeps the given rect's size of
    // 300 by 200 but moves it to the stored position (1, 2), so right = 1 + 300 = 301 and bottom =
    // 2 + 200 = 202.
    const RteRect tiny{1, 2, 1 + kMinTrackWidth - 1, 2 + kMinTrackHeight - 1};
    qzxExperimentIniWriteRect("Windows", "Main", &tiny);
    RteRect kept{0, 0, 300, 200};
    qzxExperimentIniReadRect("Windows", "Main", &kept);
    EXPECT_EQ(kept.left, 1);
    EXPECT_EQ(kept.right, 301);
    EXPECT_EQ(kept.bottom, 202);
}

// An unset edge (the most negative value, as the display module passes when
// nothing is saved) and positions or sizes at the limits of the settings
// file: the far edges are the exact sum where it fits and saturate where
// it does not, never a wrapped value.
TEST_F(OutputFilesTest, RectangleEdgesAtTheLimitsNeitherOverflowNorWrap)
{
    fs::create_directories(Experiments());
    constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    struct RectLimitCase
    {
        const char* name;
        const char* stored; // the settings file's section, or nothing
        RteRect given;
        RteRect expected;
    };
    // In "far right", X = 2147483637 is kHighest - 10, and X + 500 would overflow, so right
    // saturates at kHighest while bottom = 0 + 400 fits. In "far left", kLowest + 500 fits
    // exactly. In the unset cases the given rect comes back unchanged, whether or not a small size
    // is saved.
    const RectLimitCase cases[] = {
        {"unset edges, nothing saved", nullptr, {kLowest, kLowest, 0, 0}, {kLowest, kLowest, 0, 0}},
        {"far right position",
         "MainX=2147483637\nMainY=0\nMainW=500\nMainH=400\n",
         {0, 0, 10, 10},
         {kHighest - 10, 0, kHighest, 400}},
        {"far left position",
         "MainX=-2147483648\nMainY=-2147483648\nMainW=500\nMainH=400\n",
         {0, 0, 10, 10},
         {kLowest, kLowest, kLowest + 500, kLowest + 400}},
        {"unset edges, a small size saved",
         "MainW=5\nMainH=5\n",
         {kLowest, kLowest, 0, 0},
         {kLowest, kLowest, 0, 0}},
    };
    for (const RectLimitCase& c : cases)
    {
        std::string ini;
        qzxExperimentIniGetPath(ini);
        // The file is deleted for each case, so no earlier case's section carries over.
        fs::remove(ini);
        // What another program may have left in the file.
        if (c.stored)
            std::ofstream(ini) << "[Windows]\n" << c.stored;
        RteRect rect = c.given;
        qzxExperimentIniReadRect("Windows", "Main", &rect);
        EXPECT_EQ(rect.left, c.expected.left) << c.name;
        EXPECT_EQ(rect.top, c.expected.top) << c.name;
        EXPECT_EQ(rect.right, c.expected.right) << c.name;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.name;
    }
}

TEST_F(OutputFilesTest, RuntimeVersionRecord)
{
    // SetUp released the record, so there is none yet.
    EXPECT_EQ(qzxGetRuntimeVersion(), nullptr);
    qzxInitRuntimeVersion(3, 2, 7, 1234, 'b', 1);
    CRteVersion* version = qzxGetRuntimeVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetMajor(), 3u);
    EXPECT_EQ(version->GetMinor(), 2u);
    EXPECT_EQ(version->GetInternal(), 7u);
    EXPECT_EQ(version->GetBuild(), 1234u);
    // The patch is a UTF-16 character, compared with u'b'.
    EXPECT_EQ(version->GetPatch(), u'b');
    EXPECT_EQ(version->GetServicePack(), 1u);
    // A caller's reference outlives the module's.
    ReleaseRuntimeVersion();
    EXPECT_EQ(qzxGetRuntimeVersion(), nullptr);
    EXPECT_EQ(version->GetMajor(), 3u);
    // qzxGetRuntimeVersion hands out a reference of its own, and this Release drops the last one.
    version->Release();
}
