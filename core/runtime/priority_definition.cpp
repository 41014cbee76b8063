/*
 * Builds the lookup table of priority definitions and resolves codes against it. kGroups is
 * expanded once, lazily and under std::call_once, into one CPriorityDefinition per id from 500 to
 * 599, keyed by the id's decimal text. IdOf turns a code into an id, and Find looks that id up.
 * The multi-core question behind code -1 is held in an atomic function pointer that
 * SetMultiCoreQuery can swap at any time.
 */
#include "core/runtime/priority_definition.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/typed_collection.h"

namespace
{

// An inclusive id range sharing one class and thread priority.
struct PriorityGroup
{
    int firstId;
    int lastId;
    uint32_t priorityClass;
    int32_t threadPriority;
};

using P = CPriorityDefinition;

// In id order; the first group has ten ids, every other group three.
constexpr PriorityGroup kGroups[] = {
    {500, 509, P::IdlePriorityClass, P::ThreadPriorityIdle},
    {510, 512, P::IdlePriorityClass, -2},
    {513, 515, P::IdlePriorityClass, -1},
    {516, 518, P::IdlePriorityClass, 0},
    {519, 521, P::IdlePriorityClass, 1},
    {522, 524, P::IdlePriorityClass, 2},
    {525, 527, P::BelowNormalPriorityClass, 1},
    {528, 530, P::NormalPriorityClass, 1},
    {531, 533, P::NormalPriorityClass, 2},
    {534, 536, P::AboveNormalPriorityClass, 0},
    {537, 539, P::AboveNormalPriorityClass, 1},
    {540, 542, P::AboveNormalPriorityClass, 2},
    {543, 545, P::HighPriorityClass, 0},
    {546, 548, P::HighPriorityClass, 1},
    {549, 551, P::HighPriorityClass, 2},
    {552, 554, P::RealtimePriorityClass, P::ThreadPriorityIdle},
    {555, 557, P::RealtimePriorityClass, -7},
    {558, 560, P::RealtimePriorityClass, -6},
    {561, 563, P::RealtimePriorityClass, -5},
    {564, 566, P::RealtimePriorityClass, -4},
    {567, 569, P::RealtimePriorityClass, -3},
    {570, 572, P::RealtimePriorityClass, -2},
    {573, 575, P::RealtimePriorityClass, -1},
    {576, 578, P::RealtimePriorityClass, 0},
    {579, 581, P::RealtimePriorityClass, 1},
    {582, 584, P::RealtimePriorityClass, 2},
    {585, 587, P::RealtimePriorityClass, 3},
    {588, 590, P::RealtimePriorityClass, 4},
    {591, 593, P::RealtimePriorityClass, 5},
    {594, 596, P::RealtimePriorityClass, 6},
    {597, 599, P::RealtimePriorityClass, P::ThreadPriorityTimeCritical},
};

bool DefaultMultiCore()
{
    // hardware_concurrency may return 0 when it cannot tell, which counts as single-core here, so
    // -1 then gives 529.
    return std::thread::hardware_concurrency() > 1;
}

std::atomic<CPriorityDefinition::MultiCoreQuery> g_multiCoreQuery{&DefaultMultiCore};

// Filled once, then only read, so lookups from several threads need no lock.
CTypedCollectionDelete<CPriorityDefinition>& PriorityTable()
{
    static CTypedCollectionDelete<CPriorityDefinition> table;
    static std::once_flag filled;
    std::call_once(filled,
                   []
                   {
                       for (const PriorityGroup& group : kGroups)
                           for (int id = group.firstId; id <= group.lastId; ++id)
                           {
                               // Held in a unique_ptr until Add returns, so a throwing Add frees
                               // the definition; the table keeps it after release.
                               auto definition = std::make_unique<CPriorityDefinition>(group.priorityClass,
                                                                                       group.threadPriority);
                               table.Add(definition.get(), std::to_string(id));
                               definition.release();
                           }
                   });
    return table;
}

} // namespace

int CPriorityDefinition::IdOf(int code)
{
    switch (code)
    {
    case 0:
        return 584;
    case 1:
        return 576;
    case 2:
        return 545;
    case 3:
        return 529;
    case -1:
        // Example on four hardware threads: -1 gives 584, the realtime class with thread priority
        // 2; on one thread it gives 529, the normal class with 1.
        return g_multiCoreQuery.load()() ? 584 : 529;
    default:
        // Any other code, such as 4 or 600, names no id.
        return code < 500 || code > 599 ? 0 : code;
    }
}

CPriorityDefinition* CPriorityDefinition::Find(int code)
{
    auto& table = PriorityTable();
    const int id = IdOf(code);
    // Example: Find(2) looks up "545", the high class at thread priority 0.
    return id == 0 ? nullptr : table.GetItem(std::to_string(id));
}

void CPriorityDefinition::SetMultiCoreQuery(MultiCoreQuery query)
{
    g_multiCoreQuery.store(query ? query : &DefaultMultiCore);
}
