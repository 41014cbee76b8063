/*
 * Builds BaseKit's dispatch table at compile time from the binding list, and runs each script call
 * through it so that every exception ends as one engine error. MakeBindingTable fills an array of
 * function pointers indexed by dispatch number. GetBindingTable hands out that constant.
 * DispatchBindingCall offers the index to an optional front handler first, then to the table, and
 * maps each exception kind to QzvmRaiseError. RaiseInternalError supplies the fatal 10110 for
 * calls that cannot be dispatched and for unknown exceptions.
 */
#include "core/script/binding_table.h"

#include <exception>

#include "common/integer.h"
#include "common/resource_strings.h"
#include "common/rte_exception.h"
#include "core/object/basekit_strings.h"
#include "core/script/binding_list.h"
#include "core/script/thread_interrupt.h"

namespace
{

// Serves both as the error number raised and as the resource id of its text.
constexpr int32_t kInternalError = 10110;

constexpr BindingTable MakeBindingTable()
{
    BindingTable table{};
// MakeBindingTable is evaluated as a constant expression for kBindingTable, so reaching the throw
// on a duplicate index stops the build instead of failing at run time. Indices never listed stay
// nullptr from the value-initialised array.
#define BASEKIT_BINDING_ENTRY(index, function)                                                                     \
    static_assert((index) > 0 && (index) < kFirstColorManagerIndex, "dispatch index outside BaseKit's range");      \
    if (table[(index)] != nullptr)                                                                                 \
        throw "dispatch index bound twice";                                                                        \
    table[(index)] = &(function);
    BASEKIT_BINDINGS(BASEKIT_BINDING_ENTRY)
#undef BASEKIT_BINDING_ENTRY
    return table;
}

constexpr BindingTable kBindingTable = MakeBindingTable();

void RaiseException(qzHTHREAD thread, const CRteException& e) noexcept
{
    QzvmRaiseError(thread, e.IsFatal() ? 1 : 0, static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
}

} // namespace

const BindingTable& GetBindingTable()
{
    return kBindingTable;
}

void RaiseInternalError(qzHTHREAD thread) noexcept
{
    try
    {
        EnsureBaseKitStrings();
        const std::string text = LoadResourceString(kInternalError);
        QzvmRaiseError(thread, 1, kInternalError, text.c_str());
    }
    catch (...)
    {
        // Not even the text could be made (out of memory): the number alone
        // still ends the script.
        QzvmRaiseError(thread, 1, kInternalError, "Internal Error");
    }
}

void DispatchBindingCall(std::span<const BindingFunction> table, IBindingCommandHandler* frontHandler,
                         qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args) noexcept
{
    try
    {
        // The handler is asked before the table, so an index it claims is never looked up in the
        // table.
        if (frontHandler && frontHandler->CanHandleCommand(index))
        {
            frontHandler->HandleCommand(index, thread, count, args);
            return;
        }
        // The index is unsigned, so only the upper bound needs checking; gaps in the list, and
        // index 0, are null entries.
        if (index >= table.size() || !table[index])
        {
            RaiseInternalError(thread);
            return;
        }
        table[index](thread, count, args);
    }
    catch (const CRteException& e)
    {
        RaiseException(thread, e);
    }
    catch (const CRteException* e)
    {
        if (e)
        {
            RaiseException(thread, *e);
        }
    }
    catch (const CThreadInterrupt& e)
    {
        QzvmRaiseError(thread, 0, e.GetNumber(), e.GetText().c_str());
    }
    catch (const CInteger::CIntegerException& e)
    {
        QzvmRaiseError(thread, 1, e.GetNumber(), e.GetText().c_str());
    }
    catch (...)
    {
        RaiseInternalError(thread);
    }
}
