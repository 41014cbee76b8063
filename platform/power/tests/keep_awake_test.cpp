// The lasting execution state and the screen-saver hook, with and without
// a display session.
#include <gtest/gtest.h>

#include "tests/support/environment_variable.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/power/keep_awake.h"

namespace
{

// Every value the hook received, in order: true to keep the display on, false to let it sleep.
std::vector<bool> g_calls;

void RecordInhibit(bool inhibit)
{
    g_calls.push_back(inhibit);
}

class KeepAwake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only DISPLAY is left to decide HasDisplaySession, and each test sets or unsets it
        // itself.
        m_wayland.Unset();
        g_calls.clear();
        // The state is process-wide; setting it to not awake before the hook is installed means
        // installing it does not call the hook with true.
        tessaly::SetExecutionState(tessaly::kExecutionContinuous);
        tessaly::SetScreenSaverInhibitor(&RecordInhibit);
    }
    void TearDown() override
    {
        // The hook goes first, so the reset after it never reaches RecordInhibit.
        tessaly::SetScreenSaverInhibitor(nullptr);
        tessaly::SetExecutionState(tessaly::kExecutionContinuous);
    }
    EnvironmentVariable m_display{"DISPLAY"};
    EnvironmentVariable m_wayland{"WAYLAND_DISPLAY"};
};

constexpr uint32_t kAwake =
    tessaly::kExecutionContinuous | tessaly::kExecutionSystemRequired | tessaly::kExecutionDisplayRequired;

TEST_F(KeepAwake, StateAndScreenSaverFollowTheLastingRequests)
{
    m_display.Set(":0");
    g_calls.clear();
    EXPECT_EQ(tessaly::SetExecutionState(kAwake), tessaly::kExecutionContinuous);
    EXPECT_EQ(tessaly::GetExecutionState(), kAwake);
    // Asking again, or a one-time request without the lasting flag, changes
    // nothing and does not call the hook again.
    EXPECT_EQ(tessaly::SetExecutionState(kAwake), kAwake);
    // Without kExecutionContinuous the call only returns the state and leaves it as it was.
    EXPECT_EQ(tessaly::SetExecutionState(tessaly::kExecutionSystemRequired), kAwake);
    EXPECT_EQ(tessaly::GetExecutionState(), kAwake);
    // kExecutionContinuous alone drops both keep-awake flags, so the change from awake reaches the
    // hook as false.
    EXPECT_EQ(tessaly::SetExecutionState(tessaly::kExecutionContinuous), kAwake);
    EXPECT_EQ(tessaly::GetExecutionState(), tessaly::kExecutionContinuous);
    EXPECT_EQ(g_calls, (std::vector<bool>{true, false}));
}

TEST_F(KeepAwake, HeadlessOnlyRecords)
{
    m_display.Unset();
    g_calls.clear();
    tessaly::SetExecutionState(kAwake);
    EXPECT_EQ(tessaly::GetExecutionState(), kAwake);
    tessaly::SetExecutionState(tessaly::kExecutionContinuous);
    // With no display session the changes are recorded but never passed to the hook.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(tessaly::HasDisplaySession());
    m_wayland.Set("wayland-0");
    EXPECT_TRUE(tessaly::HasDisplaySession());
}

TEST_F(KeepAwake, AHookInstalledLateTakesOverAnAwakeState)
{
    m_display.Set(":1");
    // No hook while the state turns awake, so the only call expected is the one made when the hook
    // is installed.
    tessaly::SetScreenSaverInhibitor(nullptr);
    tessaly::SetExecutionState(kAwake);
    g_calls.clear();
    tessaly::SetScreenSaverInhibitor(&RecordInhibit);
    EXPECT_EQ(g_calls, (std::vector<bool>{true}));
}

} // namespace
