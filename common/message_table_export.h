// The export through which a module hands its numbered messages (the texts of
// the errors its scripts can meet) to the tools that document them:
// GetMessageTable calls visit once for each entry of each of the module's
// tables, in the order the module's own lookup reads them, so that the first
// text given for a number is the one the module uses. A module whose members
// report some failures through an object's last error instead of raising
// them (a data file's conversion) hands those out through GetLastErrorTable,
// under the numbers GetLastErrorNumber gives.
#pragma once

#include <cstdint>

#include "platform/export.h"

extern "C"
{
    typedef void (*TessalyMessageVisitor)(int32_t number, const char* text, void* context);
    typedef int32_t (*TessalyGetMessageTableFn)(TessalyMessageVisitor visit, void* context);
}

namespace tessaly
{

// Hands every entry of the tables (each a range of records with an `id` and a
// `text`) to visit, table by table. Answers the count.
template <class... Tables>
int32_t VisitMessageTables(TessalyMessageVisitor visit, void* context, const Tables&... tables)
{
    int32_t count = 0;
    (
        [&](const auto& table)
        {
            for (const auto& entry : table)
            {
                visit(static_cast<int32_t>(entry.id), entry.text ? entry.text : "", context);
                ++count;
            }
        }(tables),
        ...);
    return count;
}

} // namespace tessaly

// Defines the module's GetMessageTable (or, with the second macro, its
// GetLastErrorTable): the expression, over `visit` and `context`, hands out
// the module's tables and answers the count. No exception leaves it: -1 when
// one is thrown.
#define TESSALY_DEFINE_TABLE_EXPORT(exportName, ...)                                                         \
    TESSALY_C_EXPORT int32_t exportName(TessalyMessageVisitor visit, void* context)                          \
    {                                                                                                        \
        try                                                                                                  \
        {                                                                                                    \
            return __VA_ARGS__;                                                                              \
        }                                                                                                    \
        catch (...)                                                                                          \
        {                                                                                                    \
            return -1;                                                                                       \
        }                                                                                                    \
    }
#define TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(...) TESSALY_DEFINE_TABLE_EXPORT(GetMessageTable, __VA_ARGS__)
#define TESSALY_DEFINE_LAST_ERROR_TABLE_EXPORT(...) TESSALY_DEFINE_TABLE_EXPORT(GetLastErrorTable, __VA_ARGS__)
