/*
 * Implements the engine's calls for argument slots, strings, errors, prototype registration and
 * control over plain in-memory structures, and records what happens in one process-wide
 * EngineStubState. Each string is a heap QzvmString that adds one to liveStrings when made and
 * subtracts one when freed. Locks are counted in lockedStrings, so a test can check for leaked
 * strings and unbalanced locks. A test fills a StubCall's slots, passes Args() to a binding and
 * reads slot 0 back. The getters convert every numeric kind through a double, and most setters
 * clear a slot before writing it, so an owned string or object reference is dropped.
 */
#include "core/tests/engine_stub/engine_stub.h"

#include <cmath>
#include <cstring>

#include "core/object/rte_object.h"

// The pointee of a string handle: its text plus the number of locks now held on it.
struct QzvmString
{
    std::string text;
    // Never goes below zero, because unlocking checks for a positive count first.
    int locks = 0;
};

// Empty: only its address is used, as the list handle.
struct QzvmPrototypeList
{
};

// Empty: only its address is handed back as the registered module.
struct QzvmModule
{
};

namespace basekit_test
{

EngineStubState& Stub()
{
    // A function-local static, built on first use and shared by every test in the process.
    static EngineStubState state;
    return state;
}

void ResetStub()
{
    // Assigning a fresh state clears the errors, the controls, every counter and both refuse
    // flags. Strings that are still live are not freed; only their count is reset.
    Stub() = EngineStubState{};
}

StubCall::StubCall(int slots)
{
    // Each slot starts value-initialized, the same state QzvmClearVariant leaves behind.
    m_block.slots.resize(static_cast<size_t>(slots));
}

StubCall::~StubCall()
{
    // Clearing each slot frees its string, which lowers liveStrings, and releases its object, so a
    // test can check the counts after the call goes out of scope.
    for (qzVARIANT& v : m_block.slots)
    {
        QzvmClearVariant(&v);
    }
}

void StubCall::SetInteger(int n, int16_t value)
{
    Slot(n).type = QZVT_INTEGER;
    Slot(n).iVal = value;
}

void StubCall::SetLong(int n, int32_t value)
{
    Slot(n).type = QZVT_LONG;
    Slot(n).lVal = value;
}

void StubCall::SetDouble(int n, double value)
{
    Slot(n).type = QZVT_DOUBLE;
    Slot(n).dblVal = value;
}

void StubCall::SetBoolean(int n, int16_t value)
{
    Slot(n).type = QZVT_BOOLEAN;
    Slot(n).boolVal = value;
}

void StubCall::SetString(int n, const std::string& text)
{
    // Clearing first frees any string or object reference the slot already holds.
    QzvmClearVariant(&Slot(n));
    Slot(n).type = QZVT_STRING;
    // The slot owns the new, counted string until the slot is cleared.
    Slot(n).strVal = MakeString(text);
}

void StubCall::SetNullString(int n)
{
    QzvmClearVariant(&Slot(n));
    Slot(n).type = QZVT_STRING;
    // A null handle: the getters return it as is, and StringText reads it as empty text.
    Slot(n).strVal = nullptr;
}

void StubCall::SetObject(int n, void* object)
{
    // The slot holds a reference of its own, as the engine's slots do.
    if (object)
    {
        // AddRef comes before the clear, so setting the object a slot already holds never drops
        // its last reference in between.
        static_cast<CRteObject*>(object)->AddRef();
    }
    QzvmClearVariant(&Slot(n));
    Slot(n).type = QZVT_OBJECT;
    Slot(n).objVal = object;
}

std::string StubCall::ResultString()
{
    // A non-string result gives empty text, the same as a null string.
    return Slot(0).type == QZVT_STRING ? StringText(Slot(0).strVal) : std::string();
}

qzHSTRING MakeString(const std::string& text)
{
    ++Stub().liveStrings;
    return new QzvmString{text};
}

std::string StringText(qzHSTRING string)
{
    // A null handle reads as empty text.
    return string ? string->text : std::string();
}

} // namespace basekit_test

using basekit_test::Stub;

namespace
{

qzVARIANT& At(qzARGS* args, int32_t slot)
{
    // at() throws std::out_of_range for a slot outside the block.
    return args->slots.at(static_cast<size_t>(slot));
}

// Booleans are read through iVal, the same as integers. Strings, objects and any other type give
// 0.
double AsDouble(const qzVARIANT& v)
{
    switch (v.type)
    {
    case QZVT_INTEGER:
    case QZVT_BOOLEAN:
        return v.iVal;
    case QZVT_LONG:
        return v.lVal;
    case QZVT_SINGLE:
        return v.fltVal;
    case QZVT_DOUBLE:
    case QZVT_DATE:
        return v.dblVal;
    case QZVT_BYTE:
        return v.bVal;
    default:
        return 0;
    }
}

} // namespace

int16_t QzvmGetArgInteger(qzARGS* args, int32_t slot)
{
    // lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; the result is
    // then narrowed to 16 bits.
    return static_cast<int16_t>(std::lround(AsDouble(At(args, slot))));
}

int16_t QzvmGetArgBoolean(qzARGS* args, int32_t slot)
{
    // Any nonzero value, even 0.5, gives -1 (all bits set); only zero gives 0.
    return AsDouble(At(args, slot)) != 0 ? -1 : 0;
}

int32_t QzvmGetArgLong(qzARGS* args, int32_t slot)
{
    return static_cast<int32_t>(std::lround(AsDouble(At(args, slot))));
}

float QzvmGetArgSingle(qzARGS* args, int32_t slot)
{
    return static_cast<float>(AsDouble(At(args, slot)));
}

double QzvmGetArgDouble(qzARGS* args, int32_t slot)
{
    return AsDouble(At(args, slot));
}

qzHSTRING QzvmGetArgString(qzARGS* args, int32_t slot)
{
    const qzVARIANT& v = At(args, slot);
    // No conversion is done: a non-string slot yields null, and the returned handle still belongs
    // to the slot.
    return v.type == QZVT_STRING ? v.strVal : nullptr;
}

void* QzvmGetArgObject(qzARGS* args, int32_t slot)
{
    const qzVARIANT& v = At(args, slot);
    // A non-object slot yields null, and no reference is added.
    return v.type == QZVT_OBJECT ? v.objVal : nullptr;
}

qzVARIANT QzvmGetArgVariant(qzARGS* args, int32_t slot)
{
    // The struct copy is shallow. A string is then copied into a new, counted string and an object
    // gets its own reference, so the caller owns a copy it must clear.
    qzVARIANT copy = At(args, slot);
    if (copy.type == QZVT_STRING)
    {
        copy.strVal = basekit_test::MakeString(basekit_test::StringText(copy.strVal));
    }
    else if (copy.type == QZVT_OBJECT && copy.objVal)
    {
        static_cast<CRteObject*>(copy.objVal)->AddRef();
    }
    return copy;
}

void QzvmGetArgLPVariant(qzARGS* args, int32_t slot, qzVARIANT* variant)
{
    *variant = QzvmGetArgVariant(args, slot);
}

void QzvmSetArgInteger(qzARGS* args, int32_t slot, int16_t value)
{
    // Clearing first frees whatever the slot held before the new value goes in.
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_INTEGER;
    At(args, slot).iVal = value;
}

void QzvmSetArgBoolean(qzARGS* args, int32_t slot, int16_t value)
{
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_BOOLEAN;
    At(args, slot).boolVal = value;
}

void QzvmSetArgLong(qzARGS* args, int32_t slot, int32_t value)
{
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_LONG;
    At(args, slot).lVal = value;
}

void QzvmSetArgSingle(qzARGS* args, int32_t slot, float value)
{
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_SINGLE;
    At(args, slot).fltVal = value;
}

void QzvmSetArgDouble(qzARGS* args, int32_t slot, double value)
{
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_DOUBLE;
    At(args, slot).dblVal = value;
}

void QzvmSetArgString(qzARGS* args, int32_t slot, qzHSTRING value)
{
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_STRING;
    // The slot takes over the handle and frees it when it is cleared.
    At(args, slot).strVal = value;
}

void QzvmSetArgObject(qzARGS* args, int32_t slot, void* object)
{
    QzvmClearVariant(&At(args, slot));
    At(args, slot).type = QZVT_OBJECT;
    // No AddRef here, unlike StubCall::SetObject: the slot takes over the caller's reference.
    At(args, slot).objVal = object;
}

void QzvmSetArgVariant(qzARGS* args, int32_t slot, const qzVARIANT* value)
{
    QzvmClearVariant(&At(args, slot));
    // A shallow copy: the slot now owns the string or object the value refers to.
    At(args, slot) = *value;
}

qzHSTRING QzvmCreateString(qzHTHREAD, const char* text)
{
    // A null text makes an empty string.
    return basekit_test::MakeString(text ? text : "");
}

qzHSTRING QzvmCreateStringN(qzHTHREAD, const char* text, size_t bytes)
{
    // The bytes are copied as they are, embedded zeros included.
    return basekit_test::MakeString(std::string(text, bytes));
}

void QzvmFreeString(qzHTHREAD, qzHSTRING string)
{
    if (string)
    {
        // A null handle is ignored and leaves the count alone.
        --Stub().liveStrings;
        delete string;
    }
}

const char* QzvmLockString(qzHTHREAD, qzHSTRING string)
{
    if (!string)
    {
        // A null handle gives an empty literal and no lock is counted; unlocking null also does
        // nothing, so the two balance.
        return "";
    }
    ++string->locks;
    ++Stub().lockedStrings;
    // The pointer stays valid until the string is freed.
    return string->text.c_str();
}

void QzvmUnlockString(qzHTHREAD, qzHSTRING string)
{
    // Unlocking a string more times than it was locked is ignored.
    if (string && string->locks > 0)
    {
        --string->locks;
        --Stub().lockedStrings;
    }
}

size_t QzvmGetStringLength(qzHTHREAD, qzHSTRING string)
{
    return string ? string->text.size() : 0;
}

void QzvmClearVariant(qzVARIANT* variant)
{
    if (variant->type == QZVT_STRING)
    {
        // A null strVal reaches QzvmFreeString, which ignores it.
        QzvmFreeString(nullptr, variant->strVal);
    }
    else if (variant->type == QZVT_OBJECT && variant->objVal)
    {
        static_cast<CRteObject*>(variant->objVal)->Release();
    }
    *variant = qzVARIANT{};
}

void QzvmRaiseError(qzHTHREAD thread, int32_t fatal, int32_t number, const char* text)
{
    // Errors are kept in the order raised; a null text is stored as empty.
    Stub().errors.push_back({thread, fatal, number, text ? text : ""});
}

qzHPROTOLIST QzvmBeginPrototypes()
{
    // The call is counted even when it is refused.
    ++Stub().begins;
    static QzvmPrototypeList list;
    // Every successful call returns the same static list.
    return Stub().refuseBegin ? nullptr : &list;
}

int16_t QzvmEndPrototypes(qzHPROTOLIST, qzHMODULE* module, int32_t)
{
    ++Stub().ends;
    static QzvmModule registered;
    if (Stub().refuseEnd)
    {
        // On refusal, *module is left unwritten.
        return 0;
    }
    *module = &registered;
    return 1;
}

intptr_t QzvmControl(qzHANDLE, int32_t code, intptr_t, intptr_t lParam)
{
    // Records the code and lParam, ignores the handle and wParam, and always reports 0.
    Stub().controls.emplace_back(code, lParam);
    return 0;
}
