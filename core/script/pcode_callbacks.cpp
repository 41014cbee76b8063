/*
 * Keeps a fixed table of 254 callback slots. Registering takes the lowest free slot and raises the
 * highest-slot mark. Unregistering clears its slot. RunPcodeCallbacks walks slots 1 up to that
 * mark, which is never lowered.
 */
#include "core/script/pcode_callbacks.h"

namespace
{

struct PcodeSlot
{
    int32_t inUse = 0;
    RtePcodeCallback callback = nullptr;
    void* context = nullptr;
};

// Index 0 is never used, so that slot numbers index the table directly.
PcodeSlot g_slots[kPcodeCallbackSlots + 1];
int32_t g_highestSlot = 0;

} // namespace

int32_t RteRegisterPcodeCallback(RtePcodeCallback callback, void* context)
{
    for (int32_t slot = 1; slot <= kPcodeCallbackSlots; ++slot)
    {
        PcodeSlot& entry = g_slots[slot];
        if (entry.inUse != 1)
        {
            entry.inUse = 1;
            entry.callback = callback;
            entry.context = context;
            if (slot > g_highestSlot)
            {
                g_highestSlot = slot;
            }
            return slot;
        }
    }
    return 0;
}

int32_t RteUnRegisterPcodeCallback(int32_t slot)
{
    if (slot < 1 || slot > kPcodeCallbackSlots || g_slots[slot].inUse != 1)
    {
        return 1;
    }
    // Resetting the entry clears inUse, so the next registration can reuse this slot;
    // g_highestSlot keeps its value.
    g_slots[slot] = PcodeSlot{};
    return 0;
}

void RunPcodeCallbacks()
{
    for (int32_t slot = 1; slot <= g_highestSlot && slot <= kPcodeCallbackSlots; ++slot)
    {
        // A copy, so a callback that frees or reuses its own slot still runs with the values it
        // was registered with.
        const PcodeSlot entry = g_slots[slot];
        if (entry.inUse == 1 && entry.callback)
        {
            entry.callback(slot, entry.context);
        }
    }
}

int32_t GetHighestPcodeSlot()
{
    return g_highestSlot;
}
