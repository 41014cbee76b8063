// Startup-info files in a temporary folder: loading, items and their types,
// saving only what changed, the transfer into a context and its veto.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/runtime/simple_context.h"
#include "core/script/startup_info.h"

namespace fs = std::filesystem;

namespace
{

// Attributes live in a map; reading a missing name gives false, and setting the name Refused
// throws, so Transfer meets one item the context turns down.
class Context : public CSimpleContext
{
public:
    bool GetAttrib(const std::string& name, std::string& value, int32_t) override
    {
        auto it = attributes.find(name);
        if (it == attributes.end())
        {
            return false;
        }
        value = it->second;
        return true;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override
    {
        if (name == "Refused")
        {
            throw CRteException(1, "refused", false);
        }
        attributes[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return attributes.count(name) != 0; }
    std::map<std::string, std::string> attributes;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class StartupInfoTest : public ::testing::Test
{
protected:
    // Each test gets its own folder named by process id and test name, works from its work
    // subfolder, and has HOME and XDG_CONFIG_HOME pointed inside it, so Global and Local below
    // resolve there.
    void SetUp() override
    {
        m_root =
            fs::temp_directory_path() / ("runseq_startup_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "work");
        m_previous = fs::current_path();
        fs::current_path(m_root / "work");
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        m_context = new Context();
        // The experiment name Stroop gives the local file name Stroop.startupInfo3 in the work
        // folder.
        m_context->attributes["Experiment"] = "Stroop";
        m_info = new CStartupInfo();
    }
    void TearDown() override
    {
        m_info->Shutdown();
        m_info->Release();
        m_context->Release();
        // The working folder is restored before the test folder is removed.
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }
    fs::path Global() const { return m_root / "home/Documents/My Experiments/3.0/Global.startupInfo3"; }
    fs::path Local() const { return m_root / "work/Stroop.startupInfo3"; }

    fs::path m_root;
    fs::path m_previous;
    Context* m_context = nullptr;
    CStartupInfo* m_info = nullptr;
};

// Gives 0 when f returns normally and the number of a thrown CRteException otherwise; any other
// exception passes through.
int32_t ErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

} // namespace

TEST_F(StartupInfoTest, ContextIsRequired)
{
    // Before SetContext both calls fail with 10075; a context lacking the Experiment attribute is
    // refused with 10074.
    EXPECT_EQ(ErrorOf([&] { m_info->Load(); }), 10075);
    EXPECT_EQ(ErrorOf([&] { m_info->GetGlobal(); }), 10075);
    auto* anonymous = new Context();
    EXPECT_EQ(ErrorOf([&] { m_info->SetContext(anonymous); }), 10074);
    anonymous->Release();

    m_info->SetContext(m_context);
    CStartupInfoFile* global = m_info->GetGlobal();
    CStartupInfoFile* local = m_info->GetLocal();
    EXPECT_EQ(global->GetFilename(), Global().string());
    EXPECT_EQ(local->GetFilename(), Local().string());
    // Close drops the context again, so Transfer afterwards fails as it did before one was set.
    m_info->Close();
    EXPECT_EQ(ErrorOf([&] { m_info->Transfer(); }), 10075);
    global->Release();
    local->Release();
}

TEST_F(StartupInfoTest, TransferSetsValidItemsAndSkipsTheRest)
{
    // The global file mixes typed items: Blob's bin.hex value is neither transferred nor readable,
    // the item without a name is left out of the name list, and Refused throws in the context
    // without stopping the items after it.
    WriteFile(Global(), R"(<?xml version="1.0"?>
<StartupInfo xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <StartupInfoItem itemName="Subject" dt:dt="int">12</StartupInfoItem>
  <StartupInfoItem itemName="Rate" dt:dt="r8">2.5</StartupInfoItem>
  <StartupInfoItem itemName="Flag" dt:dt="boolean">1</StartupInfoItem>
  <StartupInfoItem itemName="Blob" dt:dt="bin.hex">0a0b</StartupInfoItem>
  <StartupInfoItem>nameless</StartupInfoItem>
  <StartupInfoItem itemName="Refused">x</StartupInfoItem>
  <StartupInfoItem itemName="Group">A</StartupInfoItem>
</StartupInfo>)");
    WriteFile(Local(), R"(<StartupInfo><StartupInfoItem itemName="Group">B</StartupInfoItem></StartupInfo>)");
    m_info->SetContext(m_context);
    m_info->Load();
    m_info->Transfer();
    EXPECT_EQ(m_context->attributes["Subject"], "12");
    EXPECT_EQ(m_context->attributes["Rate"], "2.5");
    // A boolean item written as 1 reaches the context as the text True.
    EXPECT_EQ(m_context->attributes["Flag"], "True");
    EXPECT_EQ(m_context->attributes.count("Blob"), 0u);
    EXPECT_EQ(m_context->attributes["Group"], "B"); // the local file follows the global one

    CStartupInfoFile* global = m_info->GetGlobal();
    EXPECT_EQ(global->GetProperty("Blob"), "");
    EXPECT_EQ(global->GetProperty("Subject"), "12");
    std::vector<std::string> names;
    global->GetPropertyNames(names);
    // Names come in file order and include Blob and Refused, neither of which reached the context.
    EXPECT_EQ(names, (std::vector<std::string>{"Subject", "Rate", "Flag", "Blob", "Refused", "Group"}));
    // A name from a script is a value, never part of the query.
    EXPECT_FALSE(global->HasProperty("x' or '1'='1"));
    global->Release();
}

TEST_F(StartupInfoTest, ProhibitTransferInTheGlobalFileStopsBoth)
{
    // ProhibitTransfer set in the global file blocks the items of the local file as well.
    WriteFile(Global(), R"(<StartupInfo><StartupInfoItem itemName="ProhibitTransfer">1</StartupInfoItem>
<StartupInfoItem itemName="A">1</StartupInfoItem></StartupInfo>)");
    WriteFile(Local(), R"(<StartupInfo><StartupInfoItem itemName="B">2</StartupInfoItem></StartupInfo>)");
    m_info->SetContext(m_context);
    m_info->Load();
    m_info->Transfer();
    EXPECT_EQ(m_context->attributes.count("A"), 0u);
    EXPECT_EQ(m_context->attributes.count("B"), 0u);
}

TEST_F(StartupInfoTest, SaveWritesOnlyWhatChanged)
{
    m_info->SetContext(m_context);
    m_info->Load(); // neither file exists: empty roots
    CStartupInfoFile* local = m_info->GetLocal();
    // With auto-save off, only the explicit Save calls below write.
    local->SetAutoSave(false);
    // Removing a missing item changes nothing, so the Save after it leaves the file unwritten.
    local->RemoveProperty("Nothing");
    local->Save();
    EXPECT_FALSE(fs::exists(Local())); // not modified: not written

    local->SetProperty("Subject", "7");
    local->SetProperty("Subject", "8"); // replaces
    // An empty name and a null value are taken without throwing; the null value writes no Null
    // item.
    local->SetProperty("", "x");
    local->SetProperty("Null", nullptr);
    EXPECT_TRUE(local->GetModified());
    // The manager reports modified while its local file is.
    EXPECT_TRUE(m_info->GetModified());
    local->Save();
    EXPECT_FALSE(local->GetModified());
    const std::string written = ReadFile(Local());
    EXPECT_NE(written.find("<StartupInfoItem itemName=\"Subject\">8</StartupInfoItem>"), std::string::npos)
        << written;
    // The written file declares the datatypes namespace although no item here has a type.
    EXPECT_NE(written.find("xmlns:dt=\"urn:schemas-microsoft-com:datatypes\""), std::string::npos);
    EXPECT_EQ(written.find("Null"), std::string::npos);

    // The file is removed first so that a write would show; Save right after a save finds nothing
    // modified.
    fs::remove(Local());
    local->Save(); // a second save writes nothing
    EXPECT_FALSE(fs::exists(Local()));

    // Removing alone does not count as a change.
    local->RemoveProperty("Subject");
    EXPECT_FALSE(local->HasProperty("Subject"));
    local->Save();
    EXPECT_FALSE(fs::exists(Local()));
    local->Release();
}

TEST_F(StartupInfoTest, FileWithoutRootStartsEmptyAndCloseAutoSaves)
{
    // A file whose root is not StartupInfo loads with no items, and Save leaves it as it was until
    // something is set.
    WriteFile(Local(), "<Other/>");
    m_info->SetContext(m_context);
    m_info->SetMessagesEnabled(true);
    m_info->Load();
    CStartupInfoFile* local = m_info->GetLocal();
    EXPECT_FALSE(local->HasProperty("x"));
    m_info->Save();
    EXPECT_EQ(ReadFile(Local()), "<Other/>"); // nothing set: left alone
    local->SetProperty("Key", "Value");
    m_info->Close(); // AutoSave on
    // Close saved the new item into that same file, as auto-save was never switched off here.
    EXPECT_NE(ReadFile(Local()).find("itemName=\"Key\""), std::string::npos);
    local->Release();
}

// The launcher names the file after the task, the run after the experiment:
// "stroop.startupInfo3" is the file of the experiment "Stroop" when no file
// of that name in its own case is there.
TEST_F(StartupInfoTest, TheLocalFileIsFoundInAnotherCase)
{
    WriteFile(m_root / "work/stroop.startupInfo3",
              R"(<StartupInfo><StartupInfoItem itemName="Subject">7</StartupInfoItem></StartupInfo>)");
    m_info->SetContext(m_context);
    m_info->Load();
    m_info->Transfer();
    EXPECT_EQ(m_context->attributes["Subject"], "7");
    CStartupInfoFile* local = m_info->GetLocal();
    // GetFilename names the file actually found, in its own case.
    EXPECT_EQ(local->GetFilename(), (m_root / "work/stroop.startupInfo3").string());
    local->Release();
}

TEST_F(StartupInfoTest, ExperimentNameStaysAFileName)
{
    // A name with parent steps must not lead the local file out of the working folder.
    m_context->attributes["Experiment"] = "../../outside";
    m_info->SetContext(m_context);
    CStartupInfoFile* local = m_info->GetLocal();
    // Only the parent folder is checked: whatever the name becomes, the file sits in work.
    EXPECT_EQ(fs::path(local->GetFilename()).parent_path(), m_root / "work");
    local->Release();
}
