// The experiment object: start and finish times from the realtime clock,
// the clock-scale and response-time adjustment warnings in the first
// context, the events it owns, the run-wide switches it forwards and the
// list of running applications.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/runtime/device.h"
#include "core/runtime/event.h"
#include "core/runtime/experiment.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "platform/power/keep_awake.h"
#include "tests/fake_clock/fake_clock.h"

using tessaly::FakeClock;

namespace
{

// Stores attributes in a map so a test can read the warnings the experiment writes; the trailing
// integer argument of each override is ignored.
class ExperimentContext : public CSimpleContext
{
public:
    bool GetAttrib(const std::string& name, std::string& value, int32_t) override
    {
        auto it = attributes.find(name);
        if (it == attributes.end())
            return false;
        value = it->second;
        return true;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override
    {
        attributes[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return attributes.count(name) != 0; }
    std::map<std::string, std::string> attributes;
};

class ExperimentTest : public ::testing::Test
{
protected:
    // Each test gets a fresh fake clock installed as the realtime clock. TearDown releases the
    // run-time object, the device manager and every remaining object before uninstalling the
    // clock, so nothing carries into the next test.
    void SetUp() override
    {
        m_clock.Init();
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        ReleaseRte();
        CDevice::ReleaseDeviceManager();
        CRteObject::ReleaseAll();
        qzxSetRealtimeClock(nullptr);
    }
    FakeClock m_clock;
};

} // namespace

TEST_F(ExperimentTest, NoContextNoClockNothingFails)
{
    // Without a clock, start and finish both run and the start time stays 0.
    qzxSetRealtimeClock(nullptr);
    CRte* rte = qzxGetRte();
    EXPECT_TRUE(RteExists());
    rte->ExperimentStart();
    rte->ExperimentFinish();
    EXPECT_EQ(rte->GetExperimentStartTime(), 0u);
    qzxSetRealtimeClock(&m_clock);
    m_clock.SetScale(1.5);
    rte->ExperimentFinish(); // no context registered: nothing written
    // The reference qzxGetRte handed out is dropped before ReleaseRte, after which RteExists
    // reports false.
    CReferencedObject::DropReference(rte);
    ReleaseRte();
    EXPECT_FALSE(RteExists());
}

TEST_F(ExperimentTest, WarningsGoToTheFirstContext)
{
    // The only context registered, so it is the first one and receives every warning written
    // below.
    auto* context = new ExperimentContext();
    CRte* rte = qzxGetRte();
    EXPECT_EQ(rte->GetExperimentStartEvent()->GetName(), "ExperimentStart");

    m_clock.SetMilliseconds(1000);
    // The start time comes from the clock's 1000 ms; with no device or object adjusting RT, no
    // warning is written.
    rte->ExperimentStart();
    EXPECT_EQ(rte->GetExperimentStartTime(), 1000u);
    EXPECT_EQ(context->attributes.count("AWarningRTAdjustment"), 0u);

    // Any device, or else any runnable input object, with an adjustment
    // other than 0 brings the warning; one of 0 does not.
    const std::string warning =
        "WARNING: At least one Device/Object is using RTAdjustment.  RT values logged "
        "will be affected by this setting.";
    auto* device = new CDevice();
    auto* input = new CRteRunnableInputObject();
    const struct
    {
        int32_t deviceAdjustment;
        int32_t objectAdjustment;
        bool warned;
    } adjustments[] = {{0, 0, false}, {5, 0, true}, {0, 7, true}, {-3, 0, true}, {0, 0, false}};
    for (const auto& a : adjustments)
    {
        context->attributes.erase("AWarningRTAdjustment");
        device->SetRTAdjustment(a.deviceAdjustment);
        input->SetRTAdjustment(a.objectAdjustment);
        rte->ExperimentStart();
        if (a.warned)
            EXPECT_EQ(context->attributes["AWarningRTAdjustment"], warning)
                << a.deviceAdjustment << " " << a.objectAdjustment;
        else
            EXPECT_EQ(context->attributes.count("AWarningRTAdjustment"), 0u)
                << a.deviceAdjustment << " " << a.objectAdjustment;
    }

    const struct
    {
        double scale;
        const char* text; // null: no warning
    } cases[] = {{1.0, nullptr}, {1.0000000001, nullptr}, {1.5, "1.500000000"}, {0.999, "0.999000000"}};
    for (const auto& c : cases)
    {
        context->attributes.erase("Clock.Scale");
        m_clock.SetScale(c.scale);
        m_clock.SetMilliseconds(5000);
        // The finish time also comes from the clock: 5000 in every case.
        rte->ExperimentFinish();
        EXPECT_EQ(rte->GetExperimentFinishTime(), 5000u);
        if (c.text)
            EXPECT_EQ(context->attributes["Clock.Scale"], c.text) << c.scale;
        else
            EXPECT_EQ(context->attributes.count("Clock.Scale"), 0u) << c.scale;
    }
    // Drops the test's reference to the run-time object and the context's creation reference.
    CReferencedObject::DropReference(rte);
    context->Release();
}

namespace
{

// A process folder laid out as /proc, in a temporary folder of its own.
class ProcessFolder
{
public:
    // The folder name joins the process id and the test name, so separate runs and tests use
    // separate folders; anything already there is removed first.
    ProcessFolder()
        : m_root(std::filesystem::temp_directory_path() /
                 ("tessaly_proc_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    ~ProcessFolder() { std::filesystem::remove_all(m_root); }

    // A process whose executable link points at exe (none when empty) and
    // whose comm file holds comm (none when null).
    void Add(const std::string& id, const std::string& exe, const char* comm = nullptr)
    {
        const auto folder = m_root / id;
        std::filesystem::create_directories(folder);
        if (!exe.empty())
            std::filesystem::create_symlink(exe, folder / "exe");
        if (comm)
            std::ofstream(folder / "comm", std::ios::binary) << comm;
    }
    const std::filesystem::path& Root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

} // namespace

TEST(RunningApplications, OneFieldPerProcessInIdOrder)
{
    ProcessFolder proc;
    // The effective user id of this process, which owns every folder the test creates, so all of
    // them qualify.
    const auto me = static_cast<uint32_t>(::geteuid());
    proc.Add("200", "/usr/bin/second");
    proc.Add("31", "/opt/My Tools/first, with comma.bin");
    proc.Add("1000", "/usr/lib/tab\there");
    proc.Add("4000", "/usr/bin/edited (deleted)");
    proc.Add("4001", "/usr/bin/caf\xc3\xa9-\xff"); // not UTF-8 after the e-acute
    proc.Add("450", "", "from-comm\n");            // executable not readable: its comm name
    proc.Add("451", "", "line\nbreak\n");          // a line break inside a name
    proc.Add("452", "", "");                       // no name at all: left out
    proc.Add("self", "/usr/bin/not-a-process");
    proc.Add("12x", "/usr/bin/not-a-process-either");
    // Order follows the numeric id: 31, 200, 450, 451, 1000, 4000, 4001. Each name is the
    // executable's base name, or the comm text when there is no link. A trailing line break is
    // dropped, while an inner one and a tab each become a space. The " (deleted)" suffix is cut,
    // and a byte that is not UTF-8 becomes the replacement character. Fields are joined by tabs,
    // and the empty comm (452) and the non-numeric folders are left out.
    EXPECT_EQ(
        ListRunningApplications(proc.Root(), me),
        "first, with comma.bin\tsecond\tfrom-comm\tline break\ttab here\tedited\tcaf\xc3\xa9-\xef\xbf\xbd");
}

TEST(RunningApplications, OtherUsersAndMissingFolders)
{
    ProcessFolder proc;
    proc.Add("7", "/usr/bin/theirs");
    // Every folder here is ours; another owner sees none of it.
    EXPECT_EQ(ListRunningApplications(proc.Root(), static_cast<uint32_t>(::geteuid()) + 1), "");
    // A root that does not exist gives an empty list rather than failing.
    EXPECT_EQ(ListRunningApplications(proc.Root() / "absent", static_cast<uint32_t>(::geteuid())), "");
}

TEST_F(ExperimentTest, SwitchesReachTheRunWideState)
{
    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    const struct
    {
        // Each row pairs a CRte getter and setter with the run-wide function that reads the same
        // switch.
        bool (CRte::*get)() const;
        void (CRte::*set)(bool);
        bool (*state)();
    } cases[] = {
        {&CRte::GetSystemAbortWatchEnabled, &CRte::SetSystemAbortWatchEnabled,
         &qzxGetSystemAbortWatchEnabled},
        {&CRte::GetSystemAbortPromptEnabled, &CRte::SetSystemAbortPromptEnabled,
         &qzxGetSystemAbortPromptEnabled},
        {&CRte::GetYieldDuringLongOperationsEnabled, &CRte::SetYieldDuringLongOperationsEnabled,
         &qzxGetYieldDuringLongOperationsEnabled},
        {&CRte::GetAutoResponseEnabled, &CRte::SetAutoResponseEnabled, &qzxGetAutoResponseEnabled},
    };
    for (const auto& c : cases)
    {
        const bool initial = c.state();
        // Each switch is flipped and then put back to its initial value. After each set, both the
        // run-wide state and the CRte getter must report the new value, and the state is left as
        // it was found.
        for (bool value : {!initial, initial})
        {
            ((*rte).*c.set)(value);
            EXPECT_EQ(c.state(), value);
            EXPECT_EQ(((*rte).*c.get)(), value);
        }
    }
}

TEST_F(ExperimentTest, PreventSystemIdleKeepsSystemAndDisplayAwake)
{
    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    EXPECT_FALSE(rte->GetPreventSystemIdle());
    // Turning it on asks for continuous execution with system and display required; turning it off
    // leaves continuous alone.
    rte->SetPreventSystemIdle(true);
    EXPECT_EQ(tessaly::GetExecutionState(), tessaly::kExecutionContinuous |
                                                tessaly::kExecutionSystemRequired |
                                                tessaly::kExecutionDisplayRequired);
    // Reading leaves the state as it is.
    EXPECT_TRUE(rte->GetPreventSystemIdle());
    EXPECT_TRUE(rte->GetPreventSystemIdle());
    rte->SetPreventSystemIdle(false);
    EXPECT_EQ(tessaly::GetExecutionState(), tessaly::kExecutionContinuous);
    EXPECT_FALSE(rte->GetPreventSystemIdle());
}
