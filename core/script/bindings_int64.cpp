// Bindings of Int64: every Long overload sign-extends, every Int64 overload
// reads Nothing (or another class) as 0, except Divide, which refuses it.
#include "core/object/int64.h"
#include "core/script/binding_list.h"

namespace
{

// Sign-extends the 32-bit Long, so -1 becomes int64 -1 with all 64 bits set, not 4294967295.
// AddLong(-1) therefore subtracts one.
int64_t LongArg(const CBSArgs& a)
{
    return static_cast<int64_t>(a.Long(1));
}

// A missing or non-Int64 argument makes other false, and 0 is used instead. For example,
// AddInt64(Nothing) adds 0 and IsGreaterThanInt64(Nothing) compares with 0.
int64_t Int64Arg(const CBSArgs& a)
{
    CBindingObjectArg<CInt64> other(a, 1);
    return other ? other->GetValueInt64() : 0;
}

} // namespace

void BindInt64AssignText(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The view covers a temporary string that lasts only for this statement, so Assign must copy
    // whatever it keeps.
    BindingSelf<CInt64>(a)->Assign(std::string_view(a.Str(1)));
}

void BindInt64AssignLong(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    BindingSelf<CInt64>(a)->Assign(LongArg(a));
}

void BindInt64AssignDouble(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "d", thread, true);
    BindingSelf<CInt64>(a)->Assign(a.Double(1));
}

void BindInt64AssignInt64(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CInt64* self = BindingSelf<CInt64>(a);
    CBindingObjectArg<CInt64> other(a, 1);
    // Unlike Int64Arg, the pointer is passed on as is. AssignInt64(Nothing) therefore hands null
    // to Assign rather than assigning 0.
    self->Assign(other.Get());
}

void BindInt64AssignHighLow(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ll", thread, true);
    // The two Longs go to the two-argument Assign in the order high, then low.
    BindingSelf<CInt64>(a)->Assign(a.Long(1), a.Long(2));
}

void BindInt64AssignFromStartTimeNative(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CInt64>(a)->AssignFromStartTimeNative();
}

// Each operation gets two bindings: a Long overload that sign-extends and an Int64 overload that
// reads Nothing as 0. For example, the Add entry yields BindInt64AddLong and BindInt64AddInt64.
#define BASEKIT_INT64_CHANGE(member)                                                                               \
    void BindInt64##member##Long(qzHTHREAD thread, int32_t, qzARGS* args)                                          \
    {                                                                                                              \
        CBSArgs a(args, "l", thread, true);                                                                        \
        BindingSelf<CInt64>(a)->member(LongArg(a));                                                                \
    }                                                                                                              \
    void BindInt64##member##Int64(qzHTHREAD thread, int32_t, qzARGS* args)                                         \
    {                                                                                                              \
        CBSArgs a(args, "o", thread, true);                                                                        \
        BindingSelf<CInt64>(a)->member(Int64Arg(a));                                                               \
    }
BASEKIT_INT64_CHANGE(Add)
BASEKIT_INT64_CHANGE(Subtract)
BASEKIT_INT64_CHANGE(Multiply)
BASEKIT_INT64_CHANGE(BitwiseAnd)
BASEKIT_INT64_CHANGE(BitwiseOr)
BASEKIT_INT64_CHANGE(BitwiseXOr)
#undef BASEKIT_INT64_CHANGE

void BindInt64DivideLong(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // A Long 0 reaches Divide unchanged; only the Int64 overload checks its argument.
    CBSArgs a(args, "l", thread, true);
    BindingSelf<CInt64>(a)->Divide(LongArg(a));
}

void BindInt64DivideInt64(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CInt64* self = BindingSelf<CInt64>(a);
    CBindingObjectArg<CInt64> other(a, 1);
    // Int64Arg is not used here because it would turn Nothing into a divisor of 0. Nothing or
    // another class raises 10048 instead.
    if (!other)
    {
        ThrowRteException(10048);
    }
    self->Divide(other->GetValueInt64());
}

void BindInt64GetBytes(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "a", thread, true);
    CInt64* self = BindingSelf<CInt64>(a);
    qzHARRAY array = QzvmGetArgArray(args, 2);
    // A null array handle skips the lock, and either a null handle or a failed lock leaves desc
    // null, which raises 10048.
    QzvmArrayDesc* desc = array ? QzvmLockArray(thread, array) : nullptr;
    if (!desc)
    {
        ThrowRteException(10048);
    }
    // Unlocked again whatever GetBytes raises.
    struct Unlock
    {
        qzHTHREAD thread;
        qzHARRAY array;
        QzvmArrayDesc* desc;
        // data stays null until the element data is locked, so the destructor unlocks the data
        // only when that lock was taken.
        void* data;
        // The guard is built only after the descriptor check. Its destructor therefore never
        // unlocks an array that was not locked, and it releases the element data before the array
        // lock it was taken under.
        ~Unlock()
        {
            if (data)
            {
                QzvmUnlockArrayData(thread, desc);
            }
            QzvmUnlockArray(thread, array);
        }
    } unlock{thread, array, desc, nullptr};
    // An array with more than one dimension is left untouched. The call returns without error, and
    // the destructor still unlocks the array.
    if (desc->dimensions != 1)
    {
        return;
    }
    // Elements must be script Integers because the data is handed to GetBytes as int16_t.
    if (desc->type != QZVT_INTEGER)
    {
        ThrowRteException(10048);
    }
    unlock.data = QzvmLockArrayData(thread, desc);
    // The element count is worked in 64 bits so upper minus lower is exact even at the 32-bit
    // extremes. Bounds 0 to 7 give 8; an upper bound below the lower gives 0 or less.
    const int64_t n = static_cast<int64_t>(desc->bounds[0].upper) - desc->bounds[0].lower + 1;
    // A failed data lock or an empty range passes a count of 0. For example, bounds 3 to 2 give n
    // = 0.
    self->GetBytes(static_cast<int16_t*>(unlock.data), unlock.data && n > 0 ? static_cast<size_t>(n) : 0);
}

void BindInt64ToStringRadix(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true, count);
    // count includes slot 0, so 2 or more means a radix was passed; otherwise base 10 is used.
    a.ReturnStr(BindingSelf<CInt64>(a)->ToString(count >= 2 ? a.Int(1) : 10));
}

void BindInt64ToStringFormat(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnStr(BindingSelf<CInt64>(a)->ToString(std::string_view(a.Str(1))));
}

void BindInt64Increment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CInt64>(a)->Increment();
}

void BindInt64Decrement(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CInt64>(a)->Decrement();
}

void BindInt64RightShift(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true);
    // The Integer is cast to uint16_t, so -1 arrives as a shift of 65535. LeftShift below converts
    // its argument the same way.
    BindingSelf<CInt64>(a)->RightShift(static_cast<uint16_t>(a.Int(1)));
}

void BindInt64LeftShift(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true);
    BindingSelf<CInt64>(a)->LeftShift(static_cast<uint16_t>(a.Int(1)));
}

void BindInt64GetValueHigh(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CInt64>(a)->GetValueHigh());
}

void BindInt64GetValueLow(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CInt64>(a)->GetValueLow());
}

void BindInt64GetValueDouble(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnDouble(BindingSelf<CInt64>(a)->GetValueDouble());
}

#define BASEKIT_INT64_TEST(member)                                                                           \
    void BindInt64##member(qzHTHREAD thread, int32_t, qzARGS* args)                                          \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnBool(BindingSelf<CInt64>(a)->member() ? kScriptTrue : 0);                                    \
    }
// Each entry expands to one binding that returns kScriptTrue or 0. The comparison table below adds
// Long and Int64 overloads, and the conversion table reads its source through Int64Arg, so Nothing
// converts as 0.
BASEKIT_INT64_TEST(IsEven)
BASEKIT_INT64_TEST(IsOdd)
BASEKIT_INT64_TEST(IsZero)
#undef BASEKIT_INT64_TEST

#define BASEKIT_INT64_COMPARE(member)                                                                        \
    void BindInt64##member##Long(qzHTHREAD thread, int32_t, qzARGS* args)                                    \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        a.ReturnBool(BindingSelf<CInt64>(a)->member(LongArg(a)) ? kScriptTrue : 0);                          \
    }                                                                                                        \
    void BindInt64##member##Int64(qzHTHREAD thread, int32_t, qzARGS* args)                                   \
    {                                                                                                        \
        CBSArgs a(args, "o", thread, true);                                                                  \
        a.ReturnBool(BindingSelf<CInt64>(a)->member(Int64Arg(a)) ? kScriptTrue : 0);                         \
    }
BASEKIT_INT64_COMPARE(IsGreaterThan)
BASEKIT_INT64_COMPARE(IsGreaterThanOrEqual)
BASEKIT_INT64_COMPARE(IsLessThan)
BASEKIT_INT64_COMPARE(IsLessThanOrEqual)
#undef BASEKIT_INT64_COMPARE

#define BASEKIT_INT64_CONVERT(member)                                                                              \
    void BindInt64##member(qzHTHREAD thread, int32_t, qzARGS* args)                                                \
    {                                                                                                              \
        CBSArgs a(args, "o", thread, true);                                                                        \
        BindingSelf<CInt64>(a)->member(Int64Arg(a));                                                               \
    }
BASEKIT_INT64_CONVERT(AssignFileTimeFromNTP)
BASEKIT_INT64_CONVERT(AssignFileTimeFromUnix)
BASEKIT_INT64_CONVERT(AssignNTPFromFileTime)
BASEKIT_INT64_CONVERT(AssignNTPFromUnix)
BASEKIT_INT64_CONVERT(AssignUnixFromNTP)
BASEKIT_INT64_CONVERT(AssignUnixFromFileTime)
#undef BASEKIT_INT64_CONVERT
