// What VisualKit's binding functions share: the object of a member call,
// the life cycles, casts, Booleans and records, on top of BaseKit's
// argument reader. Every binding of the declaration list is declared here.
#pragma once

#include <cstdint>
#include <optional>

#include "core/object/rte_object.h"
#include "core/script/bindings.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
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

// A display device argument: Nothing detaches; an object of another class
// is refused rather than read as Nothing.
inline CDisplayDevice* DeviceArg(const CBSArgs& a, int32_t n)
{
    CRteObject* object = a.Object(n);
    auto* device = dynamic_cast<CDisplayDevice*>(object);
    if (object && !device)
        ThrowScriptError(kErrInvalidParameter);
    return device;
}

// A canvas argument that must be there.
inline CCanvas* CanvasArg(const CBSArgs& a, int32_t n)
{
    auto* canvas = ObjectArg<CCanvas>(a, n);
    if (!canvas)
        ThrowScriptError(kErrInvalidParameter);
    return canvas;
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
// A Rect record argument as a display rectangle; absent when the call left
// it out or the engine passes none.
inline std::optional<tessaly::display::Rect> RectArg(const CBSArgs& a, int32_t n)
{
    if (a.GetArgCount() < n)
        return std::nullopt;
    const auto* r = RecordArg<ScriptRect>(a, n);
    if (!r)
        return std::nullopt;
    return tessaly::display::Rect{r->Left, r->Top, r->Right, r->Bottom};
}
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

// A text, Long or Boolean property that a class keeps through one setter and
// one getter; self(a) gives the object of the call. Booleans arrive as any
// non-zero value and go back as -1 or 0.
#define VISUALKIT_TEXT_PROPERTY(cls, T, self, property, setter, getter)                                      \
    void Bind##cls##Set##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        self(a)->setter(a.Str(1));                                                                           \
    }                                                                                                        \
    void Bind##cls##Get##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(self(a)->getter());                                                                      \
    }
#define VISUALKIT_LONG_PROPERTY(cls, T, self, property, setter, getter)                                      \
    void Bind##cls##Set##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        self(a)->setter(T(a.Long(1)));                                                                       \
    }                                                                                                        \
    void Bind##cls##Get##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(static_cast<int32_t>(self(a)->getter()));                                               \
    }
#define VISUALKIT_BOOL_PROPERTY(cls, T, self, property, setter, getter)                                      \
    void Bind##cls##Set##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "b", thread, true);                                                                  \
        self(a)->setter(a.Bool(1) != 0);                                                                     \
    }                                                                                                        \
    void Bind##cls##Get##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnBool(ScriptBool(self(a)->getter()));                                                         \
    }
#define VISUALKIT_DOUBLE_PROPERTY(cls, self, property, setter, getter)                                       \
    void Bind##cls##Set##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "d", thread, true);                                                                  \
        self(a)->setter(a.Double(1));                                                                        \
    }                                                                                                        \
    void Bind##cls##Get##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnDouble(self(a)->getter());                                                                   \
    }
#define VISUALKIT_LONG_GETTER(cls, self, property, expression)                                               \
    void Bind##cls##Get##property(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        [[maybe_unused]] auto* object = self(a);                                                             \
        a.ReturnLong(expression);                                                                            \
    }

// An enumeration-valued StretchMode text: any name of the map (case
// ignored) stores its value, an unknown or empty name 0; the value reads
// back as its first name.
#define VISUALKIT_STRETCH_MODE_PROPERTY(cls, self)                                                           \
    void Bind##cls##SetStretchMode(qzHTHREAD thread, int32_t, qzARGS* args)                                  \
    {                                                                                                        \
        CBSArgs a(args, "s", thread, true);                                                                  \
        auto* object = self(a);                                                                              \
        object->SetStretchMode(LookupEnumValue(StretchModeNames, a.Str(1)));                                 \
    }                                                                                                        \
    void Bind##cls##GetStretchMode(qzHTHREAD thread, int32_t, qzARGS* args)                                  \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnStr(StretchModeToText(self(a)->GetStretchMode()));                                           \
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
// The entry of a member this build does not carry: raises 11900 with the
// member's name.
VISUALKIT_DECLARE_BINDING(BindUnavailable)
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
