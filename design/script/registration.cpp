/*
 * Turns the one declaration list into two things: a dispatch table built at compile time and the
 * engine's registration calls. The list is expanded once per use, each time with different item
 * macros, and the cast bindings are first generated from the cast list. MakeBindingTable checks
 * that each index is in range, is bound once or again to the same name, and that none from 1 to
 * 203 is left empty. A failed check throws during the constant evaluation of kBindingTable, so the
 * build stops. GetBindingTable hands that table to dispatch, and DeclarePrototypes registers the
 * list's items in list order.
 */
#include "design/script/registration.h"

#include "design/datafile/data_file.h"
#include "design/lists/context.h"
#include "design/lists/deletion.h"
#include "design/lists/factor.h"
#include "design/lists/factor_table.h"
#include "design/lists/interactive_order.h"
#include "design/lists/order.h"
#include "design/script/factor_introspect.h"

// The typed casts: the object when it is of the implementing class (or one
// derived from it), else Nothing; references stay balanced.
#define DK_DEFINE_CAST(index, function, scriptClass, implementation)                                         \
    void BindCast##function(qzHTHREAD thread, int32_t, qzARGS* args)                                         \
    {                                                                                                        \
        Cast<implementation>(thread, args);                                                                  \
    }
// Expands to 28 functions, BindCastCFactorSpace through BindCastCFactorLevelCollection, at global
// scope, which is where registration.h declares them from the same list.
DESIGNKIT_CAST_LIST(DK_DEFINE_CAST)
#undef DK_DEFINE_CAST

namespace designkit
{
namespace
{
// Two binding names spelled alike.
constexpr bool SameName(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b)
    {
        ++a;
        ++b;
    }
    // True only when both strings end together: for "BindA" against "BindAB" the loop stops at a's
    // terminator while b still points at 'B', so the result is false.
    return *a == *b;
}

constexpr BindingTable MakeBindingTable()
{
    // Every entry starts null, and entry 0 is never filled.
    BindingTable table{};
    // Each index carries one binding; a second declaration of an index
    // (Context's Depth and GetLevel) must name the same one. Which indices
    // are bound is kept by name beside the table: a function's address may
    // not be compared in a constant expression when the build keeps null
    // pointer checks (the undefined-behaviour sanitizer).
    std::array<const char*, kBindingTableSize> bound{};
    auto put = [&table, &bound](int32_t index, BindingFunction function, const char* name)
    {
        // Index 0 is reserved, so the valid indices run from 1 to 203.
        if (index <= 0 || index >= kBindingTableSize)
            throw "dispatch index outside the table";
        // Index 122 is put twice with BindContextGetLevel, for Depth and for GetLevel, so the
        // names match and the second put only rewrites the same entry.
        if (bound[index] != nullptr && !SameName(bound[index], name))
            throw "dispatch index bound twice";
        table[index] = function;
        bound[index] = name;
    };
// FUNCTION, METHOD_FUNCTION and METHOD_SUB all share this macro, because each carries its index
// and binding in the third and fourth places.
#define DK_PUT_FUNCTION(flags, name, index, bind, ...) put(index, &bind, #bind);
#define DK_PUT_CLASS(ex, name, index, bind, base) put(index, &bind, #bind);
#define DK_PUT_PROPERTY(name, setIndex, setBind, getIndex, getBind, ...)                                     \
    put(setIndex, &setBind, #setBind);                                                                       \
    put(getIndex, &getBind, #getBind);
// A read-only property has no setter, so only its getter takes a slot.
#define DK_PUT_READ_ONLY(name, getIndex, getBind, ...) put(getIndex, &getBind, #getBind);
// String-literal concatenation gives the generated function's name, as in "BindCastCFactor".
#define DK_PUT_CAST(index, function, scriptClass, implementation)                                            \
    put(index, &BindCast##function, "BindCast" #function);
// Constants have no index and no binding.
#define DK_PUT_NOTHING(...)
    DESIGNKIT_DECLARATIONS(DK_PUT_NOTHING, DK_PUT_FUNCTION, DK_PUT_CLASS, DK_PUT_FUNCTION, DK_PUT_FUNCTION,
                           DK_PUT_PROPERTY, DK_PUT_READ_ONLY, DK_PUT_CAST)
#undef DK_PUT_FUNCTION
#undef DK_PUT_CLASS
#undef DK_PUT_PROPERTY
#undef DK_PUT_READ_ONLY
#undef DK_PUT_CAST
#undef DK_PUT_NOTHING
    for (int32_t i = 1; i < kBindingTableSize; ++i)
    {
        // Adding a list item above 203 needs kBindingTableSize raised, and skipping an index fails
        // the build here.
        if (bound[i] == nullptr)
            throw "dispatch index without a binding";
    }
    return table;
}

constexpr BindingTable kBindingTable = MakeBindingTable();
} // namespace

const BindingTable& GetBindingTable()
{
    return kBindingTable;
}

void DeclarePrototypes(qzHPROTOLIST list)
{
    // A refused item leaves the rest of the surface intact; the engine
    // reports what it refused itself.
#define DK_CONSTANT(name, value) QzvmRegisterConstant(list, name, QZVT_LONG, nullptr, (value));
// __VA_OPT__ adds the comma only when argument types follow, so a zero-argument item such as
// InteractiveOrder ends its call at maxArgs.
#define DK_FUNCTION(flags, name, index, bind, type, cls, minArgs, maxArgs, ...)                              \
    QzvmRegisterFunction(list, flags, name, index, type, cls, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define DK_CLASS(ex, name, index, bind, base)                                                                \
    if (ex)                                                                                                  \
        QzvmRegisterClassEx(list, 0, name, index, base);                                                     \
    else                                                                                                     \
        QzvmRegisterClass(list, name, index, base);
#define DK_METHOD_FUNCTION(flags, name, index, bind, type, cls, minArgs, maxArgs, ...)                       \
    QzvmRegisterMethodFunction(list, flags, name, index, type, cls, minArgs,                                 \
                               maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define DK_METHOD_SUB(flags, name, index, bind, minArgs, maxArgs, ...)                                       \
    QzvmRegisterMethodSub(list, flags, name, index, minArgs, maxArgs __VA_OPT__(, ) __VA_ARGS__);
#define DK_PROPERTY(name, setIndex, setBind, getIndex, getBind, type, cls)                                   \
    QzvmRegisterProperty(list, 0, name, setIndex, getIndex, type, cls);
// A set index of -1 goes with a property that has no setter.
#define DK_READ_ONLY(name, getIndex, getBind, type, cls)                                                     \
    QzvmRegisterProperty(list, 0, name, -1, getIndex, type, cls);
// For example, this registers a global CFactorSpace that takes exactly one BaseKit.RteObject and
// returns a FactorSpace.
#define DK_CAST(index, function, scriptClass, implementation)                                                \
    QzvmRegisterFunction(list, 0, #function, index, QZVT_OBJECT, scriptClass, 1, 1, QZVT_OBJECT,             \
                         "BaseKit.RteObject");
    DESIGNKIT_DECLARATIONS(DK_CONSTANT, DK_FUNCTION, DK_CLASS, DK_METHOD_FUNCTION, DK_METHOD_SUB, DK_PROPERTY,
                           DK_READ_ONLY, DK_CAST)
#undef DK_CONSTANT
#undef DK_FUNCTION
#undef DK_CLASS
#undef DK_METHOD_FUNCTION
#undef DK_METHOD_SUB
#undef DK_PROPERTY
#undef DK_READ_ONLY
#undef DK_CAST
}
} // namespace designkit
