// Priority ids: the fixed table that maps the ids 500 to 599 (and a few short
// codes) to a pair of a process priority class and a thread priority, kept
// in their Windows values because scripts and settings name them that way.
#pragma once

#include <cstdint>

#include "platform/export.h"

class TESSALY_EXPORT CPriorityDefinition
{
public:
    // Process priority classes.
    static constexpr uint32_t IdlePriorityClass = 0x40;
    static constexpr uint32_t BelowNormalPriorityClass = 0x4000;
    static constexpr uint32_t NormalPriorityClass = 0x20;
    static constexpr uint32_t AboveNormalPriorityClass = 0x8000;
    static constexpr uint32_t HighPriorityClass = 0x80;
    static constexpr uint32_t RealtimePriorityClass = 0x100;

    // Thread priorities outside the plain -2 to 2 range.
    static constexpr int32_t ThreadPriorityIdle = -15;
    static constexpr int32_t ThreadPriorityTimeCritical = 15;

    CPriorityDefinition(uint32_t priorityClass, int32_t threadPriority)
        : m_nPriorityClass(priorityClass), m_nThreadPriority(threadPriority)
    {
    }
    CPriorityDefinition(const CPriorityDefinition&) = default;
    CPriorityDefinition& operator=(const CPriorityDefinition&) = default;

    uint32_t GetPriorityClass() const { return m_nPriorityClass; }
    int32_t GetThreadPriority() const { return m_nThreadPriority; }

    // The table's definition for a code: 0 → 584, 1 → 576, 2 → 545, 3 → 529,
    // -1 → 584 on a multi-core processor else 529, 500 to 599 → itself; null
    // for any other code. The table owns the result; it lives until the
    // process ends.
    static CPriorityDefinition* Find(int code);
    // The id a code names by the same rule; 0 for a code that names none.
    static int IdOf(int code);

    // Replaces the question Find(-1) asks of the processor information; null
    // restores the default (more than one processor online). For the module
    // that owns the processor information, and for tests.
    using MultiCoreQuery = bool (*)();
    static void SetMultiCoreQuery(MultiCoreQuery query);

private:
    uint32_t m_nPriorityClass;
    int32_t m_nThreadPriority;
};
