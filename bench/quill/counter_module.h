// A small in-process module for the speed programs: the class `Counter` with a Long property `Value`
// and a method `Add`, registered through the engine's C interface like any extension module.
#pragma once

#include "quill/engine.h"

#include <cstdint>

namespace quillbench
{

// The object behind a script's Counter.
struct Counter
{
    int32_t refs = 1;
    int32_t value = 0;
};

// The module's dispatch indices.
enum CounterIndex : uint16_t
{
    kCounterLife = 1,
    kCounterValueGet,
    kCounterValueLet,
    kCounterAdd,
};

// The module's entry points, for quill::CreateInstanceWithModules.
quill::InProcessModule CounterModule();

// Objects of the class still alive (zero once every script released its counters).
int32_t LiveCounters();

} // namespace quillbench
