// What DesignKit's binding functions share: the life cycle of its classes,
// the typed casts, and handing new objects and CellSpec objects to the
// engine. BaseKit's argument reader and object helpers do the rest.
#pragma once

#include <cstdint>

#include "core/script/bindings.h"
#include "design/lists/cell_spec.h"
#include "design/script/design_strings.h"

namespace designkit
{
// The life cycle of a class that scripts may not create with New: create
// raises 10069, the reference operations work as for any class.
inline void LifeCycleAbstract(int32_t operation, qzARGS* args)
{
    if (operation == QZVM_LIFE_CREATE)
        ThrowDesignError(10069);
    LifeCycleReference(operation, args);
}

// A new CellSpec object holding a copy of the value, as the result.
inline void ReturnCellSpec(const CBSArgs& a, const CellSpec& spec)
{
    a.ReturnObject(new CCellSpec(spec));
}

// The CellSpec of an object argument; null for Nothing.
inline const CellSpec* CellSpecArg(const CBSArgs& a, int32_t n)
{
    auto* spec = dynamic_cast<CCellSpec*>(a.Object(n));
    return spec ? &spec->Spec() : nullptr;
}

// The engine's Boolean for a C++ bool.
inline int16_t ScriptBool(bool value)
{
    return value ? -1 : 0;
}
} // namespace designkit

// Life-cycle entries: a class without New, and one that New makes as T.
#define DESIGNKIT_ABSTRACT_LIFE(function)                                                                    \
    void function(qzHTHREAD, int32_t operation, qzARGS* args)                                                \
    {                                                                                                        \
        designkit::LifeCycleAbstract(operation, args);                                                       \
    }
#define DESIGNKIT_CREATABLE_LIFE(function, T)                                                                \
    void function(qzHTHREAD, int32_t operation, qzARGS* args)                                                \
    {                                                                                                        \
        LifeCycleCreatable<T>(operation, args);                                                              \
    }

// Declares every binding function of the module's table.
#define DESIGNKIT_DECLARE_BINDING(function) void function(qzHTHREAD thread, int32_t count, qzARGS* args);
