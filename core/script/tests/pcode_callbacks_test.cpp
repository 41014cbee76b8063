// The p-code callback table: slot allocation, freeing, the highest slot and
// the order in which the yield loop runs the callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "core/script/pcode_callbacks.h"

namespace
{

// Slots in the order the run reached them; it is filled by the callbacks and emptied by FreeAll.
std::vector<int32_t> g_ran;

void Record(int32_t slot, void* context)
{
    g_ran.push_back(slot);
    // Each slot is registered with ContextFor(slot), so a callback handed another slot's context
    // fails here. For example, slot 3 must get the pointer value 30.
    EXPECT_EQ(context, reinterpret_cast<void*>(static_cast<intptr_t>(slot * 10)));
}

void* ContextFor(int32_t slot)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(slot * 10));
}

// The table is module-wide: each test frees what it took.
void FreeAll()
{
    // The loop starts at 1 because slot numbers run from 1 to kPcodeCallbackSlots. Freeing a slot
    // that is already free is harmless: it just returns 1.
    for (int32_t slot = 1; slot <= kPcodeCallbackSlots; ++slot)
    {
        RteUnRegisterPcodeCallback(slot);
    }
    g_ran.clear();
}

} // namespace

TEST(PcodeCallbacks, FreedSlotIsReusedAndHighestNeverDrops)
{
    FreeAll();
    EXPECT_EQ(RteRegisterPcodeCallback(&Record, ContextFor(1)), 1);
    EXPECT_EQ(RteRegisterPcodeCallback(&Record, ContextFor(2)), 2);
    EXPECT_EQ(RteRegisterPcodeCallback(&Record, ContextFor(3)), 3);
    // Unregister answers 0 when it freed a slot and 1 when it did not.
    EXPECT_EQ(RteUnRegisterPcodeCallback(2), 0);
    EXPECT_EQ(RteUnRegisterPcodeCallback(2), 1) << "a free slot";
    // Freeing slot 2 leaves slot 3 as the highest in use.
    EXPECT_EQ(GetHighestPcodeSlot(), 3);

    RunPcodeCallbacks();
    // The freed slot 2 is skipped, and the others run in ascending slot order.
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 3}));

    // The lowest free slot is handed out again before any new one.
    EXPECT_EQ(RteRegisterPcodeCallback(&Record, ContextFor(2)), 2);
    EXPECT_EQ(RteUnRegisterPcodeCallback(3), 0);
    // Even after slot 3 is freed, the highest slot stays at 3: it never goes down.
    EXPECT_EQ(GetHighestPcodeSlot(), 3);
    FreeAll();
}

TEST(PcodeCallbacks, FullTableAndBadSlotNumbers)
{
    FreeAll();
    for (int32_t slot = 1; slot <= kPcodeCallbackSlots; ++slot)
    {
        ASSERT_EQ(RteRegisterPcodeCallback(&Record, ContextFor(slot)), slot);
    }
    // Registration answers 0 once every slot is taken; the message calls that the 255th
    // registration.
    EXPECT_EQ(RteRegisterPcodeCallback(&Record, nullptr), 0) << "the 255th registration";
    // Each number is outside the table's range, so each is refused as if it were a free slot.
    for (int32_t bad : {0, 255, -1, 100000})
    {
        EXPECT_EQ(RteUnRegisterPcodeCallback(bad), 1) << bad;
    }
    EXPECT_EQ(GetHighestPcodeSlot(), kPcodeCallbackSlots);
    FreeAll();
}

namespace
{

int32_t g_lateSlot = 0;

void RecordAny(int32_t slot, void*)
{
    g_ran.push_back(slot);
}

void RegistersAnother(int32_t slot, void*)
{
    g_ran.push_back(slot);
    g_lateSlot = RteRegisterPcodeCallback(&RecordAny, nullptr);
    RteUnRegisterPcodeCallback(slot);
}

} // namespace

TEST(PcodeCallbacks, CallbackRegisteredDuringARunIsRunInTheSamePass)
{
    FreeAll();
    RteRegisterPcodeCallback(&RecordAny, nullptr);
    RteRegisterPcodeCallback(&RegistersAnother, nullptr);
    RunPcodeCallbacks();
    // Slots 1 and 2 are taken when the callback registers, and it frees its own slot only
    // afterwards, so the new one gets slot 3.
    ASSERT_EQ(g_lateSlot, 3);
    // The pass reaches slot 3, which appeared during the pass, in the same run.
    EXPECT_EQ(g_ran, (std::vector<int32_t>{1, 2, 3}));
    FreeAll();
}
