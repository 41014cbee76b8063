// Binding helpers of the device modules: the call's object of a class, the
// life cycle of a class that scripts create with New, and a cast function.
#pragma once

#include <cstdint>

#include "core/object/rte_object.h"
#include "core/script/bs_args.h"
#include "devices/input_support/input_support.h"
#include "quill/qzvm.h"

namespace input_support
{

// The object of a member call; the engine checks its class before the call,
// so a wrong one is an internal error.
template <class T> T* Self(qzARGS* args)
{
    T* self = dynamic_cast<T*>(static_cast<CRteObject*>(QzvmGetArgObject(args, 1)));
    if (!self)
        throw MakeDeviceError(10110, true);
    return self;
}

// The record argument in place; an internal error when there is none.
template <class R> R* Record(qzARGS* args, int32_t slot)
{
    auto* record = static_cast<R*>(QzvmGetArgRecord(args, slot));
    if (!record)
        throw MakeDeviceError(10110, true);
    return record;
}

template <class T> void LifeCycle(int32_t operation, qzARGS* args)
{
    if (operation == QZVM_LIFE_CREATE)
    {
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(new T()));
        return;
    }
    auto* object = static_cast<CRteObject*>(QzvmGetArgObject(args, 1));
    if (!object)
        return;
    if (operation == QZVM_LIFE_ADDREF)
        object->AddRef();
    else if (operation == QZVM_LIFE_RELEASE)
        object->Release();
}

// The object when it is a T, with a reference for the engine; else Nothing.
template <class T> void Cast(qzHTHREAD thread, qzARGS* args)
{
    CBSArgs a(args, "o", thread, false);
    T* object = dynamic_cast<T*>(a.Object(1));
    if (object)
        object->AddRef();
    a.ReturnObject(object);
}

} // namespace input_support
