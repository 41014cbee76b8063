// The real engine loaded into the test's own process, run and unloaded, and
// then all of it once more, as a test program or a host that runs several
// sessions does: the second load must find nothing of the first in its way.
// Text drawn with pango registers GLib types, which GLib keeps for the life
// of the process, so pango must outlive the display module; and whatever
// the modules started (present and blank threads, frame writers, timers)
// must have ended before their code is unmapped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <link.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/in_process_engine.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kModuleUnloadBin = E2E_BIN_DIR;

// A display opened, a text shown on it, and the display closed by the
// engine's end.
std::string TextScript()
{
    return e2e::Sectioned("Sub Main()\r\n" + e2e::OpenDisplayLines() +
                          "    Dim txt As New TextDisplay\r\n"
                          "    Set txt.DisplayDevice = d\r\n"
                          "    txt.Text = \"Hello\"\r\n"
                          "    txt.Duration = 50\r\n"
                          "    txt.Run\r\n"
                          "    Print \"shown\"\r\n"
                          "End Sub\r\n");
}

// The file names of the shared objects loaded now.
std::set<std::string> LoadedObjects()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                static_cast<std::set<std::string>*>(data)->insert(fs::path(info->dlpi_name).filename());
            return 0;
        },
        &names);
    return names;
}

bool IsLoaded(const std::set<std::string>& loaded, const std::string& part)
{
    for (const std::string& name : loaded)
        if (name.find(part) != std::string::npos)
            return true;
    return false;
}

size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The names of the process's threads, for a failure's message.
std::string ThreadNames()
{
    std::string names;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += entry.path().filename().string() + ":" + name + " ";
    }
    return names;
}

class ModuleUnload : public ::testing::Test
{
protected:
    void SetUp() override { m_before = fs::current_path(); }
    void TearDown() override { fs::current_path(m_before); }

    // Loads the engine, runs the script to its end and unloads it all.
    void RunOnce(const std::string& script)
    {
        std::string output;
        {
            e2e::InProcessEngine engine;
            std::string why;
            ASSERT_TRUE(engine.Open(kModuleUnloadBin / "TrialCore.so", why)) << why;
            fs::current_path(m_t.Path());
            int32_t line = 0;
            int32_t number = 0;
            std::string error;
            std::string files;
            tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
            ::testing::internal::CaptureStdout();
            engine.Engine()->Run(script.c_str(), &line, &number, &error, &files, &succeeded);
            output = engine.DebugOutput() + ::testing::internal::GetCapturedStdout();
            fs::current_path(m_before);
            ASSERT_EQ(succeeded, tessaly::VariantTrue) << number << " " << error << "\n" << output;
            EXPECT_TRUE(e2e::Contains(output, "shown")) << output;
        }
        m_loaded = LoadedObjects();
    }

    e2e::TempFolder m_t;
    fs::path m_before;
    std::set<std::string> m_loaded;
};

} // namespace

TEST_F(ModuleUnload, TheEngineRunsAgainAfterItsModulesWereUnloaded)
{
    const size_t threads = ThreadCount();
    const std::string script = TextScript();
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(RunOnce(script));
        // The modules are gone, and every thread they started ends. A
        // presentation target that takes longer than its close allows (on a
        // loaded machine) ends its threads later, its library kept loaded
        // for them: they are given a while.
        EXPECT_FALSE(IsLoaded(m_loaded, "VisualKit.qzn"));
        for (int wait = 0; wait < 1000 && ThreadCount() != threads; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ThreadCount(), threads) << ThreadNames();
        // The text library whose types GLib keeps stays.
        EXPECT_TRUE(IsLoaded(m_loaded, "libpangocairo")) << "pango was unloaded with the display module";
    }
}
