// What VisualKit's binding functions share: the object of a member call,
// the life cycles, casts, Booleans and records, on top of BaseKit's
// argument reader. Every binding of the declaration list is declared here.
#pragma once

#include <cstdint>

#include "core/object/rte_object.h"
#include "core/script/bindings.h"
#include "display/script/registration_list.h"
#include "display/script/script_strings.h"

namespace visualkit
{
// The object of a member call (slot 1) as the member's class. Nothing, or an
// object of another class, raises 10048 (not fatal): a member never runs on
// the wrong type.
template <class T> T* Self(const CBSArgs& a)
{
    T* self = dynamic_cast<T*>(RteObjectFromArg(QzvmGetArgObject(a.GetArgs(), 1)));
    if (!self)
        ThrowScriptError(kErrInvalidParameter);
    return self;
}

// An object argument of class T; null for Nothing or another class.
template <class T> T* ObjectArg(const CBSArgs& a, int32_t n)
{
    return dynamic_cast<T*>(a.Object(n));
}

// The life cycle of a class that scripts may not create with New.
inline void LifeCycleAbstract(int32_t operation, qzARGS* args)
{
    if (operation == QZVM_LIFE_CREATE)
        ThrowScriptError(kErrAbstractObject);
    LifeCycleReference(operation, args);
}

// The engine's Boolean for a C++ bool.
inline int16_t ScriptBool(bool value)
{
    return value ? -1 : 0;
}

// The record of an argument in place, as the C layout T; null when the
// engine passes none.
template <class T> T* RecordArg(const CBSArgs& a, int32_t n)
{
    return static_cast<T*>(QzvmGetArgRecord(a.GetArgs(), n + a.GetSlotOffset()));
}

// The script's user types as the engine lays them out.
struct ScriptRect
{
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
};
struct ScriptPoint
{
    int32_t x;
    int32_t y;
};
} // namespace visualkit

// Life-cycle entries: a class without New, and one that New makes as T.
#define VISUALKIT_ABSTRACT_LIFE(function)                                                                    \
    void function(qzHTHREAD, int32_t operation, qzARGS* args)                                                \
    {                                                                                                        \
        visualkit::LifeCycleAbstract(operation, args);                                                       \
    }
#define VISUALKIT_CREATABLE_LIFE(function, T, ...)                                                           \
    void function(qzHTHREAD, int32_t operation, qzARGS* args)                                                \
    {                                                                                                        \
        LifeCycleCreatable<T>(operation, args __VA_OPT__(, ) __VA_ARGS__);                                   \
    }
// The cast entry of a script class implemented by T.
#define VISUALKIT_CAST(function, T)                                                                          \
    void function(qzHTHREAD thread, int32_t, qzARGS* args)                                                   \
    {                                                                                                        \
        Cast<T>(thread, args);                                                                               \
    }

// Every binding function of the table (in the module's namespace: BaseKit's
// bindings of the same names live beside them in one process).
#define VISUALKIT_DECLARE_BINDING(function) void function(qzHTHREAD thread, int32_t count, qzARGS* args);
#define VK_DECLARE_NOTHING(...)
#define VK_DECLARE_CALL(flags, name, index, bind, ...) VISUALKIT_DECLARE_BINDING(bind)
#define VK_DECLARE_CLASS(name, index, bind, base) VISUALKIT_DECLARE_BINDING(bind)
#define VK_DECLARE_PROPERTY(flags, name, setIndex, setBind, getIndex, getBind, ...)                          \
    VISUALKIT_DECLARE_BINDING(setBind) VISUALKIT_DECLARE_BINDING(getBind)
#define VK_DECLARE_READ_ONLY(flags, name, getIndex, getBind, ...) VISUALKIT_DECLARE_BINDING(getBind)
#define VK_DECLARE_CAST(index, function, scriptClass, bind) VISUALKIT_DECLARE_BINDING(bind)
namespace visualkit
{
VISUALKIT_DECLARATIONS(VK_DECLARE_NOTHING, VK_DECLARE_NOTHING, VK_DECLARE_NOTHING, VK_DECLARE_CALL,
                       VK_DECLARE_CALL, VK_DECLARE_NOTHING, VK_DECLARE_NOTHING, VK_DECLARE_CLASS,
                       VK_DECLARE_PROPERTY, VK_DECLARE_READ_ONLY, VK_DECLARE_CALL, VK_DECLARE_CALL,
                       VK_DECLARE_CAST)
} // namespace visualkit
#undef VK_DECLARE_NOTHING
#undef VK_DECLARE_CALL
#undef VK_DECLARE_CLASS
#undef VK_DECLARE_PROPERTY
#undef VK_DECLARE_READ_ONLY
#undef VK_DECLARE_CAST
