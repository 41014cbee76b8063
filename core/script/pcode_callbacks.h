// The table of p-code callbacks: functions that modules register to be run
// by the yield loop on every poll, each in its own numbered slot.
#pragma once

#include <cstdint>

#include "platform/export.h"

using RtePcodeCallback = void (*)(int32_t slot, void* context);

inline constexpr int32_t kPcodeCallbackSlots = 254;

// The first free slot from 1, or 0 when all 254 are in use.
TESSALY_C_EXPORT int32_t RteRegisterPcodeCallback(RtePcodeCallback callback, void* context);
// 0 when the slot was in use and is now free; 1 for a slot number outside 1
// to 254 or a slot that was free.
TESSALY_C_EXPORT int32_t RteUnRegisterPcodeCallback(int32_t slot);

// Runs every slot in use, from 1 up to the highest slot ever handed out, in
// slot order. A callback may register or free slots while this runs: the
// highest slot is read again after each call.
void RunPcodeCallbacks();

// The highest slot number ever handed out (0 before the first); never lowered.
int32_t GetHighestPcodeSlot();
