// The Rte object and the experiment advisor it hands out, driven through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "core/advisor/experiment_advisor.h"
#include "core/object/rte_version.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/experiment.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/script/module_state.h"
#include "core/script/startup_info.h"
#include "platform/power/keep_awake.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::SetProperty;
using fake_engine::Value;

// SetUp reads Rte.ExperimentAdvisor once and keeps the raw pointer without taking a reference. It
// fails the test unless the object really is a CExperimentAdvisor.
class AdvisorBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
        CallResult r = GetProperty(m_instance, "Rte", nullptr, "ExperimentAdvisor");
        ASSERT_FALSE(r.raised) << r.number << " " << r.text;
        // static_cast only reinterprets the engine's object slot; the dynamic_cast on the next
        // line is what checks the class.
        m_advisor = static_cast<CRteObject*>(r.result.objVal);
        ASSERT_NE(dynamic_cast<CExperimentAdvisor*>(m_advisor), nullptr);
    }
    void TearDown() override
    {
        // The advisor came without a reference: its class is one the
        // engine never counts. The module's Term lets go of the experiment object, before it
        // releases every object, through a registration this program does
        // not link: released here as Term would, so that the next test's
        // instance makes its own (with its events in that instance's event
        // manager) instead of reaching one whose events are gone.
        ReleaseRte();
        QzvmDestroyInstance(m_instance);
    }

    qzHINSTANCE m_instance = nullptr;
    CRteObject* m_advisor = nullptr;
};

// A second read must return the same pointer, so the advisor is a single object that lives as long
// as the module.
TEST_F(AdvisorBindings, RteHandsOutTheOneAdvisor)
{
    CallResult again = GetProperty(m_instance, "Rte", nullptr, "ExperimentAdvisor");
    EXPECT_EQ(again.result.objVal, m_advisor);
}

// The counts a script's reads leave behind: the engine never counts the
// values of these module-wide classes, so a read that handed a reference
// over would leave it on the object for good, and the object, with all it
// holds, would outlive the module's end.
TEST_F(AdvisorBindings, ReadingAnUncountedModuleWideObjectLeavesItsCountAsItWas)
{
    // The count is read as the return value of Release, with the AddRef before it balancing the
    // call. For example, an object at 2 goes to 3 and back, and 2 is returned, so the object is
    // left as it was.
    auto count = [](CRteObject* object)
    {
        object->AddRef();
        return object->Release();
    };
    CallResult modules = GetProperty(m_instance, "ExperimentAdvisor", m_advisor, "Modules");
    ASSERT_FALSE(modules.raised) << modules.text;
    auto* manager = static_cast<CRteObject*>(modules.result.objVal);
    ASSERT_NE(manager, nullptr);
    struct Read
    {
        const char* what;
        CRteObject* object;
        std::function<CallResult()> read;
    };
    // The lambdas capture by reference, so each read runs against this test's instance and
    // advisor.
    const Read reads[] = {
        {"Rte.ExperimentAdvisor", m_advisor,
         [&] { return GetProperty(m_instance, "Rte", nullptr, "ExperimentAdvisor"); }},
        {"ExperimentAdvisor.Modules", manager,
         [&] { return GetProperty(m_instance, "ExperimentAdvisor", m_advisor, "Modules"); }},
    };
    for (const Read& r : reads)
    {
        SCOPED_TRACE(r.what);
        const uint32_t before = count(r.object);
        // Three reads make any stray reference visible: if each read handed one over, the count
        // would end at before + 3.
        for (int i = 0; i < 3; ++i)
        {
            CallResult result = r.read();
            ASSERT_FALSE(result.raised) << result.text;
            EXPECT_EQ(result.result.objVal, r.object);
        }
        EXPECT_EQ(count(r.object), before);
    }
}

// Scripts see booleans as -1 for true and 0 for false, which is why each read is compared with
// value ? -1 : 0.
TEST_F(AdvisorBindings, SwitchesRoundTrip)
{
    for (const char* name : {"Enabled", "ProgressEnabled"})
    {
        SCOPED_TRACE(name);
        for (bool value : {false, true})
        {
            ASSERT_FALSE(
                SetProperty(m_instance, "ExperimentAdvisor", m_advisor, name, Value::Boolean(value)).raised);
            EXPECT_EQ(GetProperty(m_instance, "ExperimentAdvisor", m_advisor, name).result.boolVal,
                      value ? -1 : 0);
        }
    }
    ASSERT_FALSE(
        SetProperty(m_instance, "ExperimentAdvisor", m_advisor, "Filename", Value::String("advice.txt"))
            .raised);
    EXPECT_EQ(GetProperty(m_instance, "ExperimentAdvisor", m_advisor, "Filename").resultText, "advice.txt");
    // The script's write must reach the C++ object itself, not a copy kept by the binding.
    EXPECT_EQ(static_cast<CExperimentAdvisor*>(m_advisor)->GetFilename(), "advice.txt");
}

TEST_F(AdvisorBindings, ModuleManager)
{
    CallResult modules = GetProperty(m_instance, "ExperimentAdvisor", m_advisor, "Modules");
    ASSERT_FALSE(modules.raised) << modules.text;
    auto* manager = static_cast<CRteObject*>(modules.result.objVal);
    ASSERT_NE(dynamic_cast<CAdvisorModuleManager*>(manager), nullptr);
    // Held by the advisor: the read handed no reference over.
    for (bool value : {false, true})
    {
        ASSERT_FALSE(
            SetProperty(m_instance, "AdvisorModuleManager", manager, "Enabled", Value::Boolean(value))
                .raised);
        EXPECT_EQ(GetProperty(m_instance, "AdvisorModuleManager", manager, "Enabled").result.boolVal,
                  value ? -1 : 0);
    }
    // Item with an unknown name returns a null object and raises nothing.
    CallResult absent =
        CallMethod(m_instance, "AdvisorModuleManager", manager, "Item", {Value::String("NoSuchModule")});
    EXPECT_FALSE(absent.raised) << absent.text;
    EXPECT_EQ(absent.result.objVal, nullptr);
}

} // namespace

namespace
{

// RteBindings reuses the advisor fixture unchanged, so every test here also gets the ReleaseRte
// teardown that keeps instances apart.
class RteBindings : public AdvisorBindings
{
};

TEST_F(RteBindings, ModuleWideObjects)
{
    struct Case
    {
        const char* property;
        bool (*isClass)(CRteObject*);
        bool alwaysThere; // created on first use
        bool counted;     // false: a class the engine never counts, read without a reference
    };
    const Case cases[] = {
        {"EventManager", [](CRteObject* o) { return dynamic_cast<CEventManager*>(o) != nullptr; }, true,
         true},
        {"TaskScheduleManager",
         [](CRteObject* o) { return dynamic_cast<CTaskScheduleManager*>(o) != nullptr; }, true, true},
        {"StartupInfo", [](CRteObject* o) { return dynamic_cast<CStartupInfo*>(o) != nullptr; }, true, true},
        {"DeviceManager", [](CRteObject* o) { return dynamic_cast<CDeviceManager*>(o) != nullptr; }, false,
         false},
        {"Version", [](CRteObject* o) { return dynamic_cast<CRteVersion*>(o) != nullptr; }, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        // Both reads happen before any check, so the second read can be compared with the first
        // even when the first one returned null.
        CallResult first = GetProperty(m_instance, "Rte", nullptr, c.property);
        CallResult second = GetProperty(m_instance, "Rte", nullptr, c.property);
        ASSERT_FALSE(first.raised) << first.text;
        auto* object = static_cast<CRteObject*>(first.result.objVal);
        // DeviceManager and Version may read as null. The class check and the identity check apply
        // only when an object came back.
        if (c.alwaysThere)
        {
            ASSERT_NE(object, nullptr);
        }
        if (object)
        {
            EXPECT_TRUE(c.isClass(object));
            // One object of the module, each read with a reference of its
            // own where the engine counts the class.
            EXPECT_EQ(second.result.objVal, object);
            // Only counted classes hand a reference over on each read. That is one Release per
            // read: this one for the first, the one below for the second.
            if (c.counted)
            {
                object->Release();
            }
        }
        if (second.result.objVal && c.counted)
        {
            static_cast<CRteObject*>(second.result.objVal)->Release();
        }
    }
}

TEST_F(RteBindings, YieldLoopSettings)
{
    // The timeout is clamped to 0..500 microseconds.
    const struct
    {
        int32_t set;
        int32_t read;
    } timeouts[] = {{-5, 0}, {250, 250}, {501, 500}, {0x7fffffff, 500}};
    // The clamp works on signed values: -5 reads 0, 250 is kept, and both 501 and 0x7fffffff read
    // 500.
    for (const auto& t : timeouts)
    {
        ASSERT_FALSE(SetProperty(m_instance, "Rte", nullptr, "RteYieldTimeout", Value::Long(t.set)).raised);
        EXPECT_EQ(GetProperty(m_instance, "Rte", nullptr, "RteYieldTimeout").result.lVal, t.read) << t.set;
    }
    ASSERT_FALSE(
        SetProperty(m_instance, "Rte", nullptr, "RteYieldTimestampEnabled", Value::Boolean(true)).raised);
    EXPECT_EQ(GetProperty(m_instance, "Rte", nullptr, "RteYieldTimestampEnabled").result.boolVal, -1);
    // Switching on empties the list; positions outside it read 0.
    EXPECT_EQ(CallMethod(m_instance, "Rte", nullptr, "GetRteYieldTimestampCount", {}).result.lVal, 0);
    EXPECT_EQ(CallMethod(m_instance, "Rte", nullptr, "GetRteYieldTimestamp", {Value::Long(1)}).result.lVal,
              0);
    ASSERT_FALSE(
        SetProperty(m_instance, "Rte", nullptr, "RteYieldTimestampEnabled", Value::Boolean(false)).raised);
    EXPECT_EQ(GetProperty(m_instance, "Rte", nullptr, "RteYieldTimestampEnabled").result.boolVal, 0);
}

TEST_F(RteBindings, AbortExperimentRaisesTheScriptsOwnErrorFatal)
{
    // AbortExperiment raises the number and text the script passed, and marks the error fatal.
    CallResult r = CallMethod(m_instance, "Rte", nullptr, "AbortExperiment",
                              {Value::Long(4242), Value::String("Subject withdrew")});
    EXPECT_TRUE(r.raised);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.number, 4242);
    EXPECT_EQ(r.text, "Subject withdrew");
}

TEST_F(RteBindings, OutputFilesAndExperimentPhases)
{
    // The list is captured before the add, so the test can check that the remove restores exactly
    // the same text.
    const std::string before = CallMethod(m_instance, "Rte", nullptr, "GetOutputFiles", {}).resultText;
    ASSERT_FALSE(
        CallMethod(m_instance, "Rte", nullptr, "AddOutputFile", {Value::String("/tmp/b2_out.txt")}).raised);
    EXPECT_NE(CallMethod(m_instance, "Rte", nullptr, "GetOutputFiles", {}).resultText.find("b2_out.txt"),
              std::string::npos);
    ASSERT_FALSE(
        CallMethod(m_instance, "Rte", nullptr, "RemoveOutputFile", {Value::String("/tmp/b2_out.txt")})
            .raised);
    EXPECT_EQ(CallMethod(m_instance, "Rte", nullptr, "GetOutputFiles", {}).resultText, before);

    // The test only checks that ExperimentStart and ExperimentFinish raise nothing; their effects
    // are not inspected.
    CallResult start = CallMethod(m_instance, "Rte", nullptr, "ExperimentStart", {});
    EXPECT_FALSE(start.raised) << start.text;
    CallResult finish = CallMethod(m_instance, "Rte", nullptr, "ExperimentFinish", {});
    EXPECT_FALSE(finish.raised) << finish.text;
}

// Each switch round-trips through the script and lands in the run-wide
// state that devices, the yield loop and long operations read.
TEST_F(RteBindings, RunWideSwitches)
{
    const struct
    {
        const char* property;
        bool (*state)();
    } cases[] = {
        {"SystemAbortWatchEnabled", [] { return qzxGetSystemAbortWatchEnabled(); }},
        {"SystemAbortPromptEnabled", [] { return qzxGetSystemAbortPromptEnabled(); }},
        {"YieldDuringLongOperationsEnabled", [] { return qzxGetYieldDuringLongOperationsEnabled(); }},
        {"AutoResponseEnabled", [] { return qzxGetAutoResponseEnabled(); }},
        {"PreventSystemIdle",
         [] { return (tessaly::GetExecutionState() & tessaly::kExecutionDisplayRequired) != 0; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.property);
        // The starting value is saved and restored at the end of the loop, so later tests see the
        // run-wide state as it was.
        const int16_t initial = GetProperty(m_instance, "Rte", nullptr, c.property).result.boolVal;
        // The sequence true, false, true moves each switch both ways whatever its starting value
        // was.
        for (bool value : {true, false, true})
        {
            ASSERT_FALSE(SetProperty(m_instance, "Rte", nullptr, c.property, Value::Boolean(value)).raised);
            EXPECT_EQ(c.state(), value);
            CallResult r = GetProperty(m_instance, "Rte", nullptr, c.property);
            ASSERT_FALSE(r.raised) << r.text;
            EXPECT_EQ(r.result.boolVal, value ? -1 : 0);
        }
        SetProperty(m_instance, "Rte", nullptr, c.property, Value::Boolean(initial != 0));
    }
}

TEST_F(RteBindings, RunningApplicationListHoldsThisProgramAsOneField)
{
    CallResult r = CallMethod(m_instance, "Rte", nullptr, "GetRunningApplicationList", {});
    ASSERT_FALSE(r.raised) << r.text;
    // On Linux, /proc/self/exe links to this test binary; its file name must appear as one whole
    // field of the list.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::vector<std::string> names;
    std::istringstream fields(r.resultText);
    // The list is tab-separated. Every field must be non-empty and contain no newline, so a
    // newline-separated list or doubled tabs fail here.
    for (std::string name; std::getline(fields, name, '\t');)
    {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('\n'), std::string::npos);
        names.push_back(name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end()) << r.resultText;
}

} // namespace
