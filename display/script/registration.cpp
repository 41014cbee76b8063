/*
 * Builds the binding dispatch table at compile time from the VISUALKIT_DECLARATIONS list and
 * registers the same list with the script engine as prototypes, so each registered index is the
 * table slot of its binding. When the engine calls in, Dispatch looks the index up, answers
 * unavailable entries with a not-available error, drops calls whose argument count is outside the
 * registered range, and runs the binding. Exceptions a binding throws become script errors here,
 * fatal or not by their kind, and never leave Dispatch. DispatchName and IsUnavailable read the
 * same table.
 */
#include "display/script/registration.h"

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/script/thread_interrupt.h"
#include "display/script/enum_names.h"
#include "display/script/visual_bindings.h"

namespace visualkit
{
namespace
{
// Each declaration macro becomes a put call; constants, types and fields (VK_PUT_NOTHING) take no
// slot. Because the result initializes a constexpr, any throw here stops the build instead of
// running.
constexpr DispatchTable MakeDispatchTable()
{
    DispatchTable table{};
    const char* currentClass = nullptr;
    // Each index carries exactly one entry, and every index from 1 to 1006
    // is declared: a gap or a second use fails the build. Which indices are
    // taken is kept beside the table: a function's address may not be
    // compared in a constant expression when the build keeps null pointer
    // checks (the undefined-behaviour sanitizer).
    std::array<bool, kBindingTableSize> taken{};
    // Checks range and duplicates before storing; argument counts are narrowed to int8_t.
    auto put = [&table, &taken](int32_t index, BindingFunction function, DispatchEntry::Kind kind,
                                int32_t minArgs, int32_t maxArgs, const char* cls, const char* name)
    {
        // Slot 0 is refused, so it stays empty and valid slots run from 1 to kBindingTableSize -
        // 1.
        if (index <= 0 || index >= kBindingTableSize)
            throw "dispatch index outside the table";
        if (taken[index])
            throw "dispatch index declared twice";
        taken[index] = true;
        table[index] = DispatchEntry{
            function, kind, static_cast<int8_t>(minArgs), static_cast<int8_t>(maxArgs), cls, name};
    };
#define VK_PUT_NOTHING(...)
#define VK_PUT_SUB(flags, name, index, bind, minArgs, maxArgs, ...)                                          \
    put(index, &bind, DispatchEntry::Global, minArgs, maxArgs, nullptr, name);
#define VK_PUT_FUNCTION(flags, name, index, bind, type, cls, minArgs, maxArgs, ...)                          \
    put(index, &bind, DispatchEntry::Global, minArgs, maxArgs, nullptr, name);
// Every property and method declared after a class is filed under that class's name until the next
// class, so declaration order decides the qualified names.
#define VK_PUT_CLASS(name, index, bind, base)                                                                \
    currentClass = name;                                                                                     \
    put(index, &bind, DispatchEntry::LifeCycle, 0, 0, name, "(life cycle)");
// A property takes two slots: a setter with exactly one value and a getter with none.
#define VK_PUT_PROPERTY(flags, name, setIndex, setBind, getIndex, getBind, type, cls)                        \
    put(setIndex, &setBind, DispatchEntry::Setter, 1, 1, currentClass, name);                                \
    put(getIndex, &getBind, DispatchEntry::Getter, 0, 0, currentClass, name);
#define VK_PUT_READ_ONLY(flags, name, getIndex, getBind, type, cls)                                          \
    put(getIndex, &getBind, DispatchEntry::Getter, 0, 0, currentClass, name);
#define VK_PUT_METHOD_SUB(flags, name, index, bind, minArgs, maxArgs, ...)                                   \
    put(index, &bind, DispatchEntry::Member, minArgs, maxArgs, currentClass, name);
#define VK_PUT_METHOD_FUNCTION(flags, name, index, bind, type, cls, minArgs, maxArgs, ...)                   \
    put(index, &bind, DispatchEntry::Member, minArgs, maxArgs, currentClass, name);
// Casts are global entries named by their function name, taking one argument.
#define VK_PUT_CAST(index, function, scriptClass, bind)                                                      \
    put(index, &bind, DispatchEntry::Cast, 1, 1, nullptr, function);
    VISUALKIT_DECLARATIONS(VK_PUT_NOTHING, VK_PUT_NOTHING, VK_PUT_NOTHING, VK_PUT_SUB, VK_PUT_FUNCTION,
                           VK_PUT_NOTHING, VK_PUT_NOTHING, VK_PUT_CLASS, VK_PUT_PROPERTY, VK_PUT_READ_ONLY,
                           VK_PUT_METHOD_SUB, VK_PUT_METHOD_FUNCTION, VK_PUT_CAST)
#undef VK_PUT_NOTHING
#undef VK_PUT_SUB
#undef VK_PUT_FUNCTION
#undef VK_PUT_CLASS
#undef VK_PUT_PROPERTY
#undef VK_PUT_READ_ONLY
#undef VK_PUT_METHOD_SUB
#undef VK_PUT_METHOD_FUNCTION
#undef VK_PUT_CAST
    for (int32_t i = 1; i < kBindingTableSize; ++i)
    {
        // Fills nothing in: this last pass only proves no slot was left empty.
        if (!taken[i])
            throw "dispatch index without a binding";
    }
    return table;
}

// Computed once at compile time; the run only reads it.
constexpr DispatchTable kDispatchTable = MakeDispatchTable();

// The registered argument counts: a call outside them does nothing at all.
bool CountFits(const DispatchEntry& entry, int32_t count)
{
    // Counts include the object for member calls: a Member registered as 0 to 1 accepts a count of
    // 1 or 2, and a Setter needs 2, the object plus the value.
    switch (entry.kind)
    {
    case DispatchEntry::Global:
        return count >= entry.minArgs && count <= entry.maxArgs;
    case DispatchEntry::Member:
        return count - 1 >= entry.minArgs && count - 1 <= entry.maxArgs;
    case DispatchEntry::Setter:
        return count == 2;
    case DispatchEntry::Getter:
        return count == 1;
    default:
        // Life-cycle and cast entries are not checked here.
        return true;
    }
}

void RaiseInternalError(qzHTHREAD thread) noexcept
{
    try
    {
        // Fatal (1). Building the text may itself throw, and the literal below keeps the raise
        // from failing.
        QzvmRaiseError(thread, 1, kErrInternal, ScriptText(kErrInternal).c_str());
    }
    catch (...)
    {
        QzvmRaiseError(thread, 1, kErrInternal, "Internal Error");
    }
}

void RaiseException(qzHTHREAD thread, const CRteException& e) noexcept
{
    // The exception decides whether the error is fatal; its own number and message reach the
    // script.
    QzvmRaiseError(thread, e.IsFatal() ? 1 : 0, static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
}

void RaiseNotAvailable(qzHTHREAD thread, int32_t index) noexcept
{
    try
    {
        // The message names the binding as DispatchName gives it, such as Class.Member for a
        // method; if formatting throws, a short literal is raised instead.
        const std::string text = tessaly::Format(ScriptText(kErrNotAvailable), DispatchName(index));
        QzvmRaiseError(thread, 0, kErrNotAvailable, text.c_str());
    }
    catch (...)
    {
        QzvmRaiseError(thread, 0, kErrNotAvailable, "not available");
    }
}
} // namespace

const DispatchTable& GetDispatchTable()
{
    return kDispatchTable;
}

// Registers the same declaration list as the table, one engine call per declaration.
void RegisterDisplayPrototypes(qzHPROTOLIST list, int32_t* counter)
{
    // The engine reports what it refuses itself; a refused item leaves the
    // rest of the surface intact, so no result is checked.
    int32_t taken = 0;
#define VK_CONSTANT(name, type, value) QzvmRegisterConstant(list, name, type, nullptr, (intptr_t)(value));
#define VK_TEXT_CONSTANT(name, text) QzvmRegisterConstant(list, name, VK_S, nullptr, (intptr_t)(text));
#define VK_ENUM_CONSTANT(name, map, value)                                                                   \
    QzvmRegisterConstant(list, name, VK_S, nullptr, (intptr_t)EnumNameText(map, value).c_str());
#define VK_SUB(flags, name, index, bind, minArgs, maxArgs, ...)                                              \
    QzvmRegisterSub(list, flags, name, index, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);                  \
    ++taken;
#define VK_FUNCTION(flags, name, index, bind, type, cls, minArgs, maxArgs, ...)                              \
    QzvmRegisterFunction(list, flags, name, index, type, cls, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);  \
    ++taken;
#define VK_TYPE(name) QzvmRegisterType(list, name);
#define VK_FIELD(name, type) QzvmRegisterTypeField(list, name, type, nullptr);
#define VK_CLASS(name, index, bind, base)                                                                    \
    QzvmRegisterClassEx(list, 0, name, index, base);                                                         \
    ++taken;
#define VK_PROPERTY(flags, name, setIndex, setBind, getIndex, getBind, type, cls)                            \
    QzvmRegisterProperty(list, flags, name, setIndex, getIndex, type, cls);                                  \
    taken += 2;
#define VK_READ_ONLY(flags, name, getIndex, getBind, type, cls)                                              \
    QzvmRegisterProperty(list, flags, name, -1, getIndex, type, cls);                                        \
    ++taken;
#define VK_METHOD_SUB(flags, name, index, bind, minArgs, maxArgs, ...)                                       \
    QzvmRegisterMethodSub(list, flags, name, index, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);            \
    ++taken;
#define VK_METHOD_FUNCTION(flags, name, index, bind, type, cls, minArgs, maxArgs, ...)                       \
    QzvmRegisterMethodFunction(list, flags, name, index, type, cls, minArgs,                                 \
                               maxArgs __VA_OPT__(, ) __VA_ARGS__);                                          \
    ++taken;
// The cast function takes one object of BaseKit.RteObject and returns an object of scriptClass.
#define VK_CAST(index, function, scriptClass, bind)                                                          \
    QzvmRegisterFunction(list, 0, function, index, VK_O, scriptClass, 1, 1, VK_O, "BaseKit.RteObject");      \
    ++taken;
    VISUALKIT_DECLARATIONS(VK_CONSTANT, VK_TEXT_CONSTANT, VK_ENUM_CONSTANT, VK_SUB, VK_FUNCTION, VK_TYPE,
                           VK_FIELD, VK_CLASS, VK_PROPERTY, VK_READ_ONLY, VK_METHOD_SUB, VK_METHOD_FUNCTION,
                           VK_CAST)
#undef VK_CONSTANT
#undef VK_TEXT_CONSTANT
#undef VK_ENUM_CONSTANT
#undef VK_SUB
#undef VK_FUNCTION
#undef VK_TYPE
#undef VK_FIELD
#undef VK_CLASS
#undef VK_PROPERTY
#undef VK_READ_ONLY
#undef VK_METHOD_SUB
#undef VK_METHOD_FUNCTION
#undef VK_CAST
    if (counter)
        *counter += taken;
}

// The engine's entry point for declaring VisualKit's prototypes into list.
void DeclarePrototypes(qzHPROTOLIST list)
{
    int32_t counter = 1;
    RegisterDisplayPrototypes(list, &counter);
}

void Dispatch(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args) noexcept
{
    // Index 0 and indices past kLastDispatchIndex are not bindings: a fatal internal error, not a
    // silent return.
    if (index < 1 || index > kLastDispatchIndex)
    {
        RaiseInternalError(thread);
        return;
    }
    const DispatchEntry& entry = kDispatchTable[index];
    // Comparing addresses is allowed at run time, unlike in the constant table, so unavailable
    // entries are found here.
    if (entry.function == &BindUnavailable)
    {
        RaiseNotAvailable(thread, index);
        return;
    }
    // A wrong count raises no error; the call simply has no effect.
    if (!CountFits(entry, count))
        return;
    try
    {
        entry.function(thread, count, args);
    }
    catch (const CRteException& e)
    {
        RaiseException(thread, e);
    }
    catch (const CRteException* e)
    {
        // An exception thrown by pointer is raised from its object; a null pointer counts as an
        // internal error.
        if (e)
            RaiseException(thread, *e);
        else
            RaiseInternalError(thread);
    }
    catch (const CThreadInterrupt& e)
    {
        // A nested script thread (a procedure the binding ran) ended with
        // an error: it reaches this script with its number.
        QzvmRaiseError(thread, 0, e.GetNumber(), e.GetText().c_str());
    }
    catch (const CInteger::CIntegerException& e)
    {
        // Integer errors end the script (fatal flag 1), unlike interrupts from nested threads.
        QzvmRaiseError(thread, 1, e.GetNumber(), e.GetText().c_str());
    }
    catch (...)
    {
        // Anything else (memory exhaustion, a library's own error) may have
        // left the binding half done: it ends the script, never the run.
        RaiseInternalError(thread);
    }
}

// Globals and casts give their bare name and class members give Class.Name; an index out of range
// gives an empty string.
std::string DispatchName(int32_t index)
{
    if (index < 1 || index > kLastDispatchIndex)
        return std::string();
    const DispatchEntry& entry = kDispatchTable[index];
    if (!entry.className)
        return entry.name;
    return std::string(entry.className) + '.' + entry.name;
}

bool IsUnavailable(int32_t index)
{
    // Checks the range first, so an out-of-range index is never read from the table.
    return index >= 1 && index <= kLastDispatchIndex && kDispatchTable[index].function == &BindUnavailable;
}

// Never runs: Dispatch answers these indices itself, with their names.
void BindUnavailable(qzHTHREAD thread, int32_t, qzARGS*)
{
    // Raised as fatal should the table ever call it directly.
    QzvmRaiseError(thread, 1, kErrInternal, "Internal Error");
}
} // namespace visualkit
