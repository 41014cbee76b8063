// TempraKit's module entry points (the extension contract) in a namespace,
// so that tests can load the module beside BaseKit in one program; the
// built module exports them under their fixed names.
#pragma once

#include <cstdint>
#include <span>

#include "devices/common/device_dispatch.h"
#include "quill/qzvm.h"

namespace temprakit
{

int32_t Init(qzHINSTANCE instance);
qzHMODULE Register();
void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
int32_t Term(int32_t reserved);

// The script thread of the call being dispatched; null outside one.
qzHTHREAD CurrentThread();

// One dispatch entry: its binding and the argument counts (object
// included) it accepts; a negative minimum takes any count.
struct DispatchEntry
{
    devices::DeviceBinding binding = nullptr;
    int16_t minCount = -1;
    int16_t maxCount = -1;
};
constexpr int kDispatchCount = 295;
// The table by dispatch index, entry 0 empty.
std::span<const DispatchEntry> DispatchTable();
// The number of constants Register declares.
int RegisteredConstantCount();

// The realtime clock's time in microseconds; 0 without a clock.
uint64_t GetTessalyTime();
void PrintDebugObject(const char* text);

} // namespace temprakit
