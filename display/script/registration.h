// VisualKit's declarations to the engine and the dispatch of its script
// calls, both made from the one declaration list (registration_list.h).
// The module's Register calls RegisterDisplayPrototypes between opening and
// closing its prototype list; its RuntimeCallback hands every call to
// Dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quill/qzvm.h"

namespace visualkit
{
using BindingFunction = void (*)(qzHTHREAD thread, int32_t count, qzARGS* args);

// Entry 0 holds no binding; 1 to 1006 one each.
inline constexpr int32_t kBindingTableSize = 1007;
inline constexpr int32_t kLastDispatchIndex = 1006;

// What the dispatch knows of one index: its binding, the call's kind (for
// the argument-count rule) and the names that error texts give.
struct DispatchEntry
{
    enum Kind : uint8_t
    {
        None,
        Global,    // count: the script arguments
        Member,    // count: the object and the script arguments
        Setter,    // the object and the value
        Getter,    // the object alone
        LifeCycle, // count: the life-cycle operation
        Cast       // no count rule
    };
    BindingFunction function = nullptr;
    Kind kind = None;
    int8_t minArgs = 0;
    int8_t maxArgs = 0;
    const char* className = nullptr; // null for a global
    const char* name = nullptr;
};
using DispatchTable = std::array<DispatchEntry, kBindingTableSize>;

const DispatchTable& GetDispatchTable();

// Declares the constants, functions, user types and classes in their fixed
// order. counter stands at 1 on entry and one past the last index taken on
// return (1007); the declared indices are the list's, which the counter
// follows.
void RegisterDisplayPrototypes(qzHPROTOLIST list, int32_t* counter);
// The same without a counter.
void DeclarePrototypes(qzHPROTOLIST list);

// Runs one script call through the table. An index outside 1 to 1006 raises
// the fatal 10110; an index whose class this build does not carry raises the
// non-fatal "not available" error; a count outside the registered range
// does nothing; whatever the binding throws becomes one script error, so no
// exception reaches the engine.
void Dispatch(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args) noexcept;

// "Class.Member" (or the global's name) of an index, for messages and tests.
std::string DispatchName(int32_t index);
// Whether the index is still bound to the "not available" entry.
bool IsUnavailable(int32_t index);
} // namespace visualkit
