// BaseKit's binding table and the dispatch of one script call: the dispatch
// index chooses a binding function, and whatever the binding throws becomes
// one script error, so that no exception ever unwinds into the engine.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "quill/qzvm.h"

using BindingFunction = void (*)(qzHTHREAD thread, int32_t count, qzARGS* args);

// Indices 1 to 686 are BaseKit's own; 0 never arrives and 687 onward belong
// to the colour manager.
inline constexpr int32_t kBindingTableSize = 688;
inline constexpr int32_t kFirstColorManagerIndex = 687;

using BindingTable = std::array<BindingFunction, kBindingTableSize>;

// The module's table, fixed at build time from the binding list.
const BindingTable& GetBindingTable();

// Something that claims a range of dispatch indices before the table is
// consulted (the colour manager, which registers its members after BaseKit's).
class IBindingCommandHandler
{
public:
    // Declares its members with indices from firstIndex on, while Register
    // has the prototype list open.
    virtual void DeclarePrototypes(qzHPROTOLIST list, int32_t firstIndex) = 0;
    virtual bool CanHandleCommand(uint16_t index) = 0;
    virtual void HandleCommand(uint16_t index, qzHTHREAD thread, int32_t count, qzARGS* args) = 0;

protected:
    ~IBindingCommandHandler() = default;
};

// Runs one call: the front handler when it claims the index, else the
// table's binding. An index outside the table or an empty entry raises the
// fatal error 10110. Every exception becomes one QzvmRaiseError:
// CRteException (by reference or pointer; a null pointer raises nothing)
// with its number, text and fatal flag; CThreadInterrupt with its number,
// not fatal and without text; CInteger::CIntegerException with its number
// and text, fatal; anything else the fatal error 10110 "Internal Error".
void DispatchBindingCall(std::span<const BindingFunction> table, IBindingCommandHandler* frontHandler,
                         qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args) noexcept;

// The handler that Register lets declare after BaseKit and that
// RuntimeCallback offers each index first; null for none.
void SetBindingFrontHandler(IBindingCommandHandler* handler);
IBindingCommandHandler* GetBindingFrontHandler();

// The fatal "Internal Error" raised for a call that cannot be dispatched.
void RaiseInternalError(qzHTHREAD thread) noexcept;
