// Opening a display: the first one opened owns the engine's dialogs, the
// settings store may map a display index to another adapter, the target's
// threads take the experiment's priority override, and the target draws
// into the port window that the script's start-up made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/runtime/priority_definition.h"
#include "core/tests/engine_stub/engine_stub.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_settings.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/engine/tests/support/fake_target.h"
#include "platform/settings/settings_store.h"
#include "platform/window/window_table.h"
#include "tests/support/environment_variable.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Each test opens displays through the fixture. The teardown clears the engine instance source
// before the fixture's own teardown, so no later test finds the handle that one of these tests
// installs.
class DisplayOpenTest : public DisplayTest
{
protected:
    void TearDown() override
    {
        SetDisplayEngineInstanceSource(nullptr);
        DisplayTest::TearDown();
    }
    // Searches the stub engine's recorded control calls for one that set the dialog window to this
    // window's handle. The order of the calls does not matter, only that such a pair was recorded.
    static bool DialogOwnerWasSet(tessaly::WindowId window)
    {
        const auto& controls = basekit_test::Stub().controls;
        return std::find(controls.begin(), controls.end(),
                         std::pair<int32_t, intptr_t>{QZCI_SET_DIALOG_WINDOW,
                                                      reinterpret_cast<intptr_t>(window)}) != controls.end();
    }
};

TEST_F(DisplayOpenTest, TheFirstDisplayOpenedOwnsTheDialogs)
{
    // Static, because the lambda captures nothing and can only return an address that outlives it.
    // That address is the engine instance handle the displays find.
    static int instance = 0;
    SetDisplayEngineInstanceSource([]() -> qzHINSTANCE { return reinterpret_cast<qzHINSTANCE>(&instance); });
    // Cleared after the instance source is set, so only the two opens below count.
    basekit_test::ResetStub();
    UseTopology(DisplayTopology::Dual());
    TestDisplay* left = OpenDevice("Left", 1);
    TestDisplay* right = OpenDevice("Right", 2);
    ASSERT_EQ(left->GetState(), CDevice::StateOpen);
    ASSERT_EQ(right->GetState(), CDevice::StateOpen);
    EXPECT_TRUE(DialogOwnerWasSet(left->GetWindow()));
    EXPECT_FALSE(DialogOwnerWasSet(right->GetWindow())) << "a second display does not take them";
}

TEST_F(DisplayOpenTest, TheSettingsStoreMapsADisplayIndexToAnotherAdapter)
{
    // mkdtemp fills in the X's of the array itself, so folder names the directory it made.
    // Pointing XDG_CONFIG_HOME at it gives the settings store a folder of the test's own.
    char folder[] = "/tmp/tessaly-open-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    EnvironmentVariable config("XDG_CONFIG_HOME");
    config.Set(folder);
    const char* key = "Software\\Halvane\\Tessaly\\3.0\\Stagor";
    tessaly::SettingsStore settings;
    // Display1 is mapped to adapter 2, Display2 is stored as 0, and Display3 is not stored at all.
    ASSERT_TRUE(settings.SetValue32(key, "Display1", 2));
    ASSERT_TRUE(settings.SetValue32(key, "Display2", 0));
    struct Row
    {
        int32_t index, adapter;
    };
    // Traced: index 1 reads 2 from the store. Index 2 reads a stored 0 and index 3 finds nothing,
    // and both keep their own index, so a 0 means no override.
    for (const Row& r : {Row{1, 2}, Row{2, 2}, Row{3, 3}})
        EXPECT_EQ(ReadDisplayIndexOverride(r.index), r.adapter) << r.index;

    // Display index 1 opens on the second monitor.
    UseTopology(DisplayTopology::Dual());
    // With index 1 mapped to adapter 2, the display opens on the dual topology's second monitor,
    // whose rectangle starts at x = 1920, right of the first.
    TestDisplay* d = OpenDevice("Display", 1);
    ASSERT_EQ(d->GetState(), CDevice::StateOpen);
    EXPECT_EQ(d->GetMonitorRect().left, 1920);
    std::filesystem::remove_all(folder);
}

// FakeTargetScope puts the fake target in place for the test, and FakeTarget::last is the newest
// target made, holding the priority its threads were given.
TEST_F(DisplayOpenTest, TheTargetThreadsTakeThePriorityOverride)
{
    FakeTargetScope fake;
    const int32_t fromTable = CPriorityDefinition::Find(1)->GetThreadPriority();
    struct Row
    {
        const char* value;
        int32_t priority;
    };
    // Rows: with no override, or with "0" or "7", the threads keep priority 2. Only "1" takes the
    // priority that definition 1 of the table gives.
    for (const Row& r : {Row{nullptr, 2}, Row{"0", 2}, Row{"1", fromTable}, Row{"7", 2}})
    {
        SCOPED_TRACE(r.value ? r.value : "(none)");
        // The values are cleared each row so that one row's override does not reach the next. The
        // display API then has to be set again.
        m_context->values.clear();
        if (r.value)
            SetValue("SetOSThreadPriority.Override", r.value);
        SetValue("Display.API", "DX11");
        TestDisplay* d = OpenDevice("Display", 1);
        ASSERT_EQ(d->GetState(), CDevice::StateOpen);
        ASSERT_NE(FakeTarget::last, nullptr);
        EXPECT_EQ(FakeTarget::last->priority, r.priority);
        d->Close();
    }
}

TEST_F(DisplayOpenTest, TheTargetDrawsIntoThePortWindowOfTheStartUp)
{
    FakeTargetScope fake;
    SetValue("Display.API", "DX11");
    // A window titled DisplayPort1 is made before the open, as the start-up would make it, and the
    // display takes it as its own window.
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId port = windows.Create("DisplayPort1", tessaly::WindowRect{0, 0, 10, 10},
                                                  [](const tessaly::WindowMessage&) {});
    TestDisplay* d = OpenDevice("Display", 1);
    ASSERT_EQ(d->GetState(), CDevice::StateOpen);
    EXPECT_EQ(d->GetWindow(), port);
    EXPECT_EQ(FakeTarget::last->window, port);
    tessaly::WindowRect placed;
    ASSERT_TRUE(windows.GetRect(port, placed));
    EXPECT_EQ(placed, (tessaly::WindowRect{0, 0, 1920, 1080})) << "moved over the display";
    EXPECT_TRUE(windows.IsVisible(port));
    d->Close();
    EXPECT_TRUE(windows.Exists(port)) << "the start-up's window stays for the next open";
    // Destroyed before the next open, so the Own display finds no port and has to make one.
    windows.Destroy(port);

    // Without the start-up the display makes a port of its own and takes
    // it away again.
    SetValue("Own.API", "DX11");
    TestDisplay* own = OpenDevice("Own", 1);
    ASSERT_EQ(own->GetState(), CDevice::StateOpen);
    const tessaly::WindowId made = own->GetWindow();
    EXPECT_EQ(windows.GetTitle(made), "DisplayPort1");
    own->Close();
    // The port the display made goes with the close, unlike the start-up's.
    EXPECT_FALSE(windows.Exists(made));
}

} // namespace
