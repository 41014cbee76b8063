// Pieces every device module's bindings share: the life cycle of a class
// that scripts create with New, the cast functions, the method's object.
#pragma once

#include <cstdint>

#include "core/object/rte_object.h"
#include "devices/common/device_strings.h"
#include "quill/qzvm.h"

namespace devices
{

// The object in the slot; null for Nothing and for a predeclared object's token.
inline CRteObject* ArgObject(qzARGS* args, int32_t slot)
{
    return RteObjectFromArg(QzvmGetArgObject(args, slot));
}

// Operations 1 and 2 add and drop a reference of the object in slot 1.
inline void LifeCycleReference(int32_t operation, qzARGS* args)
{
    CRteObject* object = ArgObject(args, 1);
    if (object == nullptr)
        return;
    if (operation == QZVM_LIFE_ADDREF)
        object->AddRef();
    else if (operation == QZVM_LIFE_RELEASE)
        object->Release();
}

// Operation 0 creates the object (the engine adopts its one reference); the
// others as LifeCycleReference.
template <class T> void LifeCycle(int32_t operation, qzARGS* args)
{
    if (operation == QZVM_LIFE_CREATE)
    {
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(new T()));
        return;
    }
    LifeCycleReference(operation, args);
}

// The argument in slot 1 when it is a T, with a reference for the engine;
// Nothing otherwise. No argument object leaves the result unset.
template <class T> void Cast(qzARGS* args)
{
    if (QzvmGetArgObject(args, 1) == nullptr)
        return;
    CRteObject* object = ArgObject(args, 1);
    T* typed = object != nullptr ? dynamic_cast<T*>(object) : nullptr;
    if (typed != nullptr)
        typed->AddRef();
    QzvmSetArgObject(args, 0, static_cast<CRteObject*>(typed));
}

// The method's object (slot 1) as a T; 10048 when it is none or another
// class.
template <class T> T& Self(qzARGS* args)
{
    CRteObject* object = ArgObject(args, 1);
    T* self = object != nullptr ? dynamic_cast<T*>(object) : nullptr;
    if (self == nullptr)
        throw DeviceError(kInvalidParameter);
    return *self;
}

// The same as binding functions, for a module's table.
template <class T> void BindLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeCycle<T>(operation, args);
}
template <class T> void BindCast(qzHTHREAD, int32_t, qzARGS* args)
{
    Cast<T>(args);
}
// Extra1 and Extra2 of a response's raw record (a port device's raw and
// masked value).
template <class R> void BindExtra1(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, static_cast<int32_t>(Self<R>(args).GetExtra1()));
}
template <class R> void BindExtra2(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, static_cast<int32_t>(Self<R>(args).GetExtra2()));
}

} // namespace devices
