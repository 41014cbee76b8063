// BaseKit's binding functions, one per dispatch index (see binding_list.h),
// and the helpers they share to reach the call's object and arguments.
#pragma once

#include <cstdint>

#include "common/resource_strings.h"
#include "core/object/rte_object.h"
#include "core/script/bs_args.h"
#include "quill/qzvm.h"

// A script's True: a Boolean with every bit set, as the bindings return it.
constexpr int16_t kScriptTrue = -1;

// Whether a Variant argument is the engine's marker of an omitted optional
// argument (what IsMissing tells a script).
inline bool IsMissingArgument(const qzVARIANT& value)
{
    return value.type == QZVT_ERROR && value.scode == static_cast<int32_t>(0x80020004u);
}

// A Variant argument of the call, held with what it refers to until the
// binding ends, and cleared then.
class CHeldVariant
{
public:
    CHeldVariant() = default;
    CHeldVariant(const CBSArgs& a, int32_t n) : m_value(a.Variant(n)) {}
    ~CHeldVariant() { QzvmClearVariant(&m_value); }
    CHeldVariant(const CHeldVariant&) = delete;
    CHeldVariant& operator=(const CHeldVariant&) = delete;

    void Take(const CBSArgs& a, int32_t n)
    {
        QzvmClearVariant(&m_value);
        m_value = a.Variant(n);
    }
    const qzVARIANT& operator*() const { return m_value; }
    const qzVARIANT* operator->() const { return &m_value; }
    // The module's object it holds; null for Nothing and for anything that
    // is not an object (a number never becomes one).
    CRteObject* Object() const
    {
        return m_value.type == QZVT_OBJECT ? static_cast<CRteObject*>(m_value.objVal) : nullptr;
    }

private:
    qzVARIANT m_value{};
};

// The object of a member call (slot 1), of the class the member belongs to.
// The engine checks the object before the call; an object of another class
// still never reaches a member as the wrong type.
template <class T> T* BindingSelf(const CBSArgs& a)
{
    T* self = dynamic_cast<T*>(RteObjectFromArg(QzvmGetArgObject(a.GetArgs(), 1)));
    if (!self)
    {
        ThrowRteException(10048);
    }
    return self;
}

// An object argument held for the duration of the call: null when the
// script passed Nothing or an object of another class.
template <class T> class CBindingObjectArg
{
public:
    CBindingObjectArg(const CBSArgs& a, int32_t n) : m_pObject(dynamic_cast<T*>(a.Object(n)))
    {
        if (m_pObject)
        {
            m_pObject->AddRef();
        }
    }
    ~CBindingObjectArg()
    {
        if (m_pObject)
        {
            m_pObject->Release();
        }
    }
    CBindingObjectArg(const CBindingObjectArg&) = delete;
    CBindingObjectArg& operator=(const CBindingObjectArg&) = delete;

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    explicit operator bool() const { return m_pObject != nullptr; }

private:
    T* m_pObject;
};

// Hands an object taken from a field to the engine: the engine's result
// carries a reference of its own.
inline void ReturnHeldObject(const CBSArgs& a, CRteObject* object)
{
    if (object)
    {
        object->AddRef();
    }
    a.ReturnObject(object);
}

// The classes registered predeclared that stand for one module-wide object
// (the experiment advisor, its module manager, the device manager): the
// engine never counts their values, so it never gives back a reference that
// came with a result. Their objects are the module's until Term.
template <class T> inline constexpr bool kUncountedScriptClass = false;
class CDeviceManager;
class CExperimentAdvisor;
class CAdvisorModuleManager;
template <> inline constexpr bool kUncountedScriptClass<CDeviceManager> = true;
template <> inline constexpr bool kUncountedScriptClass<CExperimentAdvisor> = true;
template <> inline constexpr bool kUncountedScriptClass<CAdvisorModuleManager> = true;

// Hands a module-wide object of an uncounted class, got with a reference
// added, to the engine: the reference goes back at once, since no Release
// would ever come for it.
template <class T> void ReturnUncountedObject(const CBSArgs& a, T* withReference)
{
    static_assert(kUncountedScriptClass<T>, "the engine counts this class: hand the reference over");
    a.ReturnObject(withReference);
    if (withReference)
    {
        withReference->Release();
    }
}

// The engine's AddRef and Release of an object it holds (slot 1); creation
// is the caller's.
inline void LifeCycleReference(int32_t operation, qzARGS* args)
{
    if (auto* object = RteObjectFromArg(QzvmGetArgObject(args, 1)))
    {
        if (operation == QZVM_LIFE_ADDREF)
        {
            object->AddRef();
        }
        else if (operation == QZVM_LIFE_RELEASE)
        {
            object->Release();
        }
    }
}

// The life cycle of a class that scripts create with New.
template <class T, class... A> void LifeCycleCreatable(int32_t operation, qzARGS* args, A... constructorArgs)
{
    if (operation == QZVM_LIFE_CREATE)
    {
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(new T(constructorArgs...)));
        return;
    }
    LifeCycleReference(operation, args);
}

// A cast function: the object argument when it is of class T, otherwise
// Nothing (an object of another class never passes as T).
template <class T> void Cast(qzHTHREAD thread, qzARGS* args)
{
    CBSArgs a(args, "o", thread, false);
    T* object = dynamic_cast<T*>(a.Object(1));
    if constexpr (kUncountedScriptClass<T>)
    {
        a.ReturnObject(object);
    }
    else
    {
        ReturnHeldObject(a, object);
    }
}

// Defines the binding function BindC<name> of a class's cast, where the
// class's header is included.
#define BASEKIT_DEFINE_CAST(name)                                                                            \
    void Bind##name(qzHTHREAD thread, int32_t, qzARGS* args)                                                 \
    {                                                                                                        \
        Cast<name>(thread, args);                                                                            \
    }

// The live object of the table with this id, with a reference; null for an
// id that no live object has. Scripts hold ids, never addresses.
CRteObject* FindRteObjectById(int32_t id);

#define BASEKIT_DECLARE_BINDING(index, function) void function(qzHTHREAD thread, int32_t count, qzARGS* args);
