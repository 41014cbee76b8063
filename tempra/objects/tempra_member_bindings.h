// Bindings made from a member of the object in slot 1: a getter writes its
// result by type, a setter reads its one argument by type, a plain call
// takes none. Members with optional, array or out-arguments have bindings
// of their own.
#pragma once

#include <string>
#include <type_traits>

#include "core/object/rte_object.h"
#include "core/script/bs_args.h"
#include "devices/common/device_bindings.h"
#include "quill/qzvm.h"

namespace temprakit
{
namespace member_binding
{

// Splits a member pointer into its class and its result or argument. Only a no-argument member and
// a void member of one argument match these specialisations, so a member of any other shape leaves
// Traits undefined and its binding does not compile.
template <class M> struct Traits;
template <class T, class R> struct Traits<R (T::*)()>
{
    using Class = T;
    using Result = R;
};
template <class T, class A> struct Traits<void (T::*)(A)>
{
    using Class = T;
    using Argument = std::remove_cvref_t<A>;
};

// count includes the object in slot 1, so the CBSArgs is built with count - 1 arguments; a setter
// called with object and value arrives with count 2 and sees 1.
inline CBSArgs Args(qzARGS* args, const char* signature, qzHTHREAD thread, int32_t count)
{
    return CBSArgs(args, signature, thread, true, count - 1);
}

inline void Return(const CBSArgs& a, double value)
{
    a.ReturnDouble(value);
}
inline void Return(const CBSArgs& a, int32_t value)
{
    a.ReturnLong(value);
}
inline void Return(const CBSArgs& a, int16_t value)
{
    a.ReturnInt(value);
}
inline void Return(const CBSArgs& a, bool value)
{
    // A script boolean goes out as -1 for true and 0 for false.
    a.ReturnBool(value ? -1 : 0);
}
inline void Return(const CBSArgs& a, const std::string& value)
{
    a.ReturnStr(value);
}
// An object result carries a reference for the caller.
inline void Return(const CBSArgs& a, CRteObject* value)
{
    // The CRteObject* parameter also takes a pointer to any derived class, so a getter returning a
    // feature object lands here.
    a.ReturnObject(value);
}

// The type letter that a setter's CBSArgs is built with. Any type not listed, such as int32_t,
// falls through to "l".
template <class A> constexpr const char* Signature()
{
    if constexpr (std::is_same_v<A, double>)
        return "d";
    else if constexpr (std::is_same_v<A, bool>)
        return "b";
    else if constexpr (std::is_same_v<A, std::string>)
        return "s";
    else if constexpr (std::is_same_v<A, int16_t>)
        return "i";
    else
        return "l";
}

// Reads argument 1, the one after the object. A type not listed is read as a long and converted to
// A on return.
template <class A> A Read(const CBSArgs& a)
{
    if constexpr (std::is_same_v<A, double>)
        return a.Double(1);
    else if constexpr (std::is_same_v<A, bool>)
        return a.Bool(1) != 0;
    else if constexpr (std::is_same_v<A, std::string>)
        return a.Str(1);
    else if constexpr (std::is_same_v<A, int16_t>)
        return static_cast<int16_t>(a.Int(1));
    else
        return a.Long(1);
}

} // namespace member_binding

template <auto Get> void BindGetter(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    using T = typename member_binding::Traits<decltype(Get)>::Class;
    // A getter takes no script arguments, hence the empty signature. The Return overload is picked
    // from the member's result type.
    CBSArgs a = member_binding::Args(args, "", thread, count);
    member_binding::Return(a, (devices::Self<T>(args).*Get)());
}

template <auto Set> void BindSetter(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    using T = typename member_binding::Traits<decltype(Set)>::Class;
    using A = typename member_binding::Traits<decltype(Set)>::Argument;
    // The signature letter and the read both come from the same argument type, so they cannot
    // disagree.
    CBSArgs a = member_binding::Args(args, member_binding::Signature<A>(), thread, count);
    (devices::Self<T>(args).*Set)(member_binding::Read<A>(a));
}

// Builds no CBSArgs and ignores the thread and count; only the object in slot 1 is used.
template <auto Call> void BindCall(qzHTHREAD, int32_t, qzARGS* args)
{
    using T = typename member_binding::Traits<decltype(Call)>::Class;
    (devices::Self<T>(args).*Call)();
}

} // namespace temprakit
