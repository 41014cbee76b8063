// DesignKit's declarations to the engine and its dispatch table, both made
// from the one declaration list (registration_list.h).
#pragma once

#include <array>
#include <cstdint>

#include "design/script/design_bindings.h"
#include "design/script/registration_list.h"

namespace designkit
{
using BindingFunction = void (*)(qzHTHREAD thread, int32_t count, qzARGS* args);

// Entry 0 holds no binding; 1 to 203 one each.
inline constexpr int32_t kBindingTableSize = 204;
using BindingTable = std::array<BindingFunction, kBindingTableSize>;

const BindingTable& GetBindingTable();

// Declares the constants, functions and classes in registration order.
void DeclarePrototypes(qzHPROTOLIST list);
} // namespace designkit

// Every binding and life-cycle function of the list.
#define DK_DECLARE_FUNCTION(flags, name, index, bind, ...) DESIGNKIT_DECLARE_BINDING(bind)
#define DK_DECLARE_CLASS(ex, name, index, bind, base) DESIGNKIT_DECLARE_BINDING(bind)
#define DK_DECLARE_PROPERTY(name, setIndex, setBind, getIndex, getBind, ...)                                 \
    DESIGNKIT_DECLARE_BINDING(setBind) DESIGNKIT_DECLARE_BINDING(getBind)
#define DK_DECLARE_READ_ONLY(name, getIndex, getBind, ...) DESIGNKIT_DECLARE_BINDING(getBind)
#define DK_DECLARE_CAST(index, function, scriptClass, implementation)                                        \
    DESIGNKIT_DECLARE_BINDING(BindCast##function)
#define DK_DECLARE_NOTHING(...)
DESIGNKIT_DECLARATIONS(DK_DECLARE_NOTHING, DK_DECLARE_FUNCTION, DK_DECLARE_CLASS, DK_DECLARE_FUNCTION,
                       DK_DECLARE_FUNCTION, DK_DECLARE_PROPERTY, DK_DECLARE_READ_ONLY, DK_DECLARE_CAST)
#undef DK_DECLARE_FUNCTION
#undef DK_DECLARE_CLASS
#undef DK_DECLARE_PROPERTY
#undef DK_DECLARE_READ_ONLY
#undef DK_DECLARE_CAST
#undef DK_DECLARE_NOTHING
