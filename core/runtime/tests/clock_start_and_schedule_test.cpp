// Int64's start time read from the installed clock's reserved values, and a
// yield pass that updates the module's task schedule only when it exists.
#include <gtest/gtest.h>

#include "core/object/basekit_strings.h"
#include "core/object/int64.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "tests/fake_clock/fake_clock.h"

TEST(ClockStartTime, Int64ReadsTheInstalledClocksReservedStamp)
{
    EnsureBaseKitStrings();
    tessaly::FakeClock clock;
    qzxSetRealtimeClock(&clock);
    auto* value = new CInt64();

    // A clock that stores nothing under the two indices gives 0.
    value->Assign(5, 5);
    value->AssignFromStartTimeNative();
    EXPECT_EQ(value->GetValueInt64(), 0);

    clock.SetReservedValue(1001, static_cast<int32_t>(0xE8A1B2C3u));
    clock.SetReservedValue(1002, 0x40000000);
    value->AssignFromStartTimeNative();
    EXPECT_EQ(static_cast<uint64_t>(value->GetValueInt64()), 0xE8A1B2C340000000ull);

    qzxSetRealtimeClock(nullptr);
    value->AssignFromStartTimeNative();
    EXPECT_EQ(value->GetValueInt64(), 0) << "no clock";
    value->Release();
}

TEST(YieldTaskHook, APassDoesNotCreateTheSchedule)
{
    EnsureBaseKitStrings();
    CTaskScheduleManager::ReleaseGlobal();
    SetRteYieldHooks(RteYieldHooks{});
    RteYield_Poll();
    EXPECT_EQ(CTaskScheduleManager::GetGlobalIfExists(), nullptr);

    CTaskScheduleManager* made = CTaskScheduleManager::GetGlobal();
    CTaskScheduleManager* found = CTaskScheduleManager::GetGlobalIfExists();
    EXPECT_EQ(found, made);
    found->Release();
    made->Release();
    RteYield_Poll();
    CTaskScheduleManager::ReleaseGlobal();
    EXPECT_EQ(CTaskScheduleManager::GetGlobalIfExists(), nullptr);
    ResetRteYieldState();
}
