// The engine interface inside a binding: argument slots, strings, variants, arrays and raised errors.
#include "quill/engine.h"

#include "quill/array.h"
#include "quill/value_abi.h"
#include "quill/value_convert.h"

#include <cstring>
#include <map>

namespace quill
{
namespace
{

// A slot the call filled, or null: unfilled slots read as empty.
const Value* Slot(qzARGS* args, int32_t slot)
{
    if (!args || !args->slots || slot < 0 || slot > args->count)
        return nullptr;
    return reinterpret_cast<const Value*>(&args->slots[slot]);
}

Value* WritableSlot(qzARGS* args, int32_t slot)
{
    if (!args || !args->slots || slot < 0 || slot > args->count)
        return nullptr;
    return reinterpret_cast<Value*>(&args->slots[slot]);
}

// Reads convert like an assignment; one that fails reads as 0 and raises nothing. A value already of the
// type asked for (an argument the engine converted to its parameter's type) is read as it is.
template <typename T, typename F, typename R> T Read(qzARGS* args, int32_t slot, VType own, R raw, F convert)
{
    const Value* v = Slot(args, slot);
    if (!v)
        return T{};
    if (v->Type() == own)
        return raw(*v);
    if (v->IsEmpty() || v->IsMissing())
        return T{};
    try
    {
        return convert(*v);
    }
    catch (const std::exception&)
    {
        return T{};
    }
}

void Write(qzARGS* args, int32_t slot, Value value)
{
    if (Value* v = WritableSlot(args, slot))
        *v = std::move(value);
}

// A number written as one whole cell: built field by field and then moved, the copy's wide read of the
// half-written payload would stall on every property read a module answers.
[[gnu::noinline]] void LetGo(Value* v)
{
    *v = Value();
}

void WriteNumber(qzARGS* args, int32_t slot, VType type, uint64_t bits)
{
    Value* v = WritableSlot(args, slot);
    if (!v)
        return;
    if (!v->IsEmpty())
        LetGo(v); // what the slot held before (a result slot starts Empty, so the common write needs no frame)
    struct
    {
        VType type;
        uint16_t classId;
        uint32_t reserved;
        uint64_t bits;
    } cell{type, 0, 0, bits};
    static_assert(sizeof cell == sizeof(Value));
    std::memcpy(static_cast<void*>(v), &cell, sizeof cell);
}

template <typename T> uint64_t Bits(T value)
{
    // The payload as the value's own constructors leave it: the number in the low bytes, zeros above.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

// UTF-8 texts of locked strings, kept until the last unlock.
struct LockedText
{
    int32_t locks = 0;
    std::string text;
    std::u16string source; // what the text was made from
};

std::map<const StringRep*, LockedText>& LockedTexts()
{
    static std::map<const StringRep*, LockedText> texts;
    return texts;
}

// A locked array's description, found again from the description pointer a module hands back.
struct LockedArray
{
    QzvmArrayDesc desc{};
    ArrayRep* rep = nullptr;
    int32_t locks = 0;
};

std::map<const ArrayRep*, LockedArray>& LockedArrays()
{
    static std::map<const ArrayRep*, LockedArray> arrays;
    return arrays;
}

LockedArray* FromDesc(QzvmArrayDesc* desc)
{
    for (auto& [rep, locked] : LockedArrays())
        if (&locked.desc == desc)
            return &locked;
    return nullptr;
}

} // namespace
} // namespace quill

using namespace quill;

QZVM_API int16_t QzvmGetArgInteger(qzARGS* args, int32_t slot)
{
    return Read<int16_t>(
        args, slot, VType::Integer, [](const Value& v) { return v.RawInteger(); },
        [](const Value& v) { return ToInteger(v); });
}

QZVM_API int16_t QzvmGetArgBoolean(qzARGS* args, int32_t slot)
{
    return Read<int16_t>(
        args, slot, VType::Boolean, [](const Value& v) { return static_cast<int16_t>(v.RawBoolean() ? -1 : 0); },
        [](const Value& v) { return static_cast<int16_t>(ToBoolean(v) ? -1 : 0); });
}

QZVM_API int32_t QzvmGetArgLong(qzARGS* args, int32_t slot)
{
    return Read<int32_t>(
        args, slot, VType::Long, [](const Value& v) { return v.RawLong(); }, [](const Value& v) { return ToLong(v); });
}

QZVM_API float QzvmGetArgSingle(qzARGS* args, int32_t slot)
{
    return Read<float>(
        args, slot, VType::Single, [](const Value& v) { return v.RawSingle(); },
        [](const Value& v) { return ToSingle(v); });
}

QZVM_API double QzvmGetArgDouble(qzARGS* args, int32_t slot)
{
    return Read<double>(
        args, slot, VType::Double, [](const Value& v) { return v.RawDouble(); },
        [](const Value& v) { return ToDouble(v); });
}

QZVM_API double QzvmGetArgDate(qzARGS* args, int32_t slot)
{
    return Read<double>(
        args, slot, VType::Date, [](const Value& v) { return v.RawDate(); }, [](const Value& v) { return ToDate(v); });
}

QZVM_API qzHSTRING QzvmGetArgString(qzARGS* args, int32_t slot)
{
    Value* v = WritableSlot(args, slot);
    if (!v || v->IsEmpty())
        return nullptr;
    if (!v->IsString())
    {
        // The slot is turned into its text, so that the handle stays valid for the whole call.
        try
        {
            if (v->IsMissing() || v->IsObject() || v->IsArray() || v->IsRecord())
                return nullptr;
            *v = Value::String(ToText(*v));
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }
    return ToStringHandle(v->RawStringRep());
}

QZVM_API void* QzvmGetArgObject(qzARGS* args, int32_t slot)
{
    const Value* v = Slot(args, slot);
    return v && v->IsObject() ? v->RawObject() : nullptr;
}

QZVM_API void* QzvmGetArgRecord(qzARGS* args, int32_t slot)
{
    const Value* v = Slot(args, slot);
    return v && v->IsRecord() ? reinterpret_cast<const qzVARIANT*>(v)->recVal : nullptr;
}

QZVM_API qzHARRAY QzvmGetArgArray(qzARGS* args, int32_t slot)
{
    const Value* v = Slot(args, slot);
    return v && v->IsArray() ? ToArrayHandle(v->RawArray()) : nullptr;
}

QZVM_API qzVARIANT QzvmGetArgVariant(qzARGS* args, int32_t slot)
{
    const Value* v = Slot(args, slot);
    if (!v)
        return qzVARIANT{};
    Value copy = *v;
    return ReleaseToVariant(std::move(copy));
}

QZVM_API void QzvmGetArgLPVariant(qzARGS* args, int32_t slot, qzVARIANT* variant)
{
    if (variant)
        *variant = QzvmGetArgVariant(args, slot);
}

QZVM_API void QzvmSetArgInteger(qzARGS* args, int32_t slot, int16_t value)
{
    WriteNumber(args, slot, VType::Integer, Bits(value));
}

QZVM_API void QzvmSetArgBoolean(qzARGS* args, int32_t slot, int16_t value)
{
    WriteNumber(args, slot, VType::Boolean, Bits<int16_t>(value != 0 ? -1 : 0));
}

QZVM_API void QzvmSetArgLong(qzARGS* args, int32_t slot, int32_t value)
{
    WriteNumber(args, slot, VType::Long, Bits(value));
}

QZVM_API void QzvmSetArgSingle(qzARGS* args, int32_t slot, float value)
{
    WriteNumber(args, slot, VType::Single, Bits(value));
}

QZVM_API void QzvmSetArgDouble(qzARGS* args, int32_t slot, double value)
{
    WriteNumber(args, slot, VType::Double, Bits(value));
}

QZVM_API void QzvmSetArgDate(qzARGS* args, int32_t slot, double value)
{
    WriteNumber(args, slot, VType::Date, Bits(value));
}

QZVM_API void QzvmSetArgString(qzARGS* args, int32_t slot, qzHSTRING value)
{
    // Adopted even when the slot is not writable, so that the string is never lost.
    Value adopted = Value::AdoptString(FromStringHandle(value));
    Write(args, slot, std::move(adopted));
}

QZVM_API void QzvmSetArgObject(qzARGS* args, int32_t slot, void* object)
{
    qzVARIANT v{};
    v.type = QZVT_OBJECT;
    v.objVal = object;
    // The one reference passed in is adopted; a null object is Nothing.
    Write(args, slot, AdoptVariant(v));
}

QZVM_API void QzvmSetArgVariant(qzARGS* args, int32_t slot, const qzVARIANT* value)
{
    if (!value)
        return;
    qzVARIANT owned = *value;
    try
    {
        Write(args, slot, AdoptVariant(owned));
    }
    catch (const std::exception&)
    {
    }
}

QZVM_API qzHSTRING QzvmCreateString(qzHTHREAD, const char* text)
{
    return QzvmCreateStringN(nullptr, text, text ? std::strlen(text) : 0);
}

QZVM_API qzHSTRING QzvmCreateStringN(qzHTHREAD, const char* text, size_t bytes)
{
    try
    {
        std::u16string wide = Utf8ToUtf16(std::string_view(text ? text : "", text ? bytes : 0));
        return ToStringHandle(NewStringRep(wide));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

QZVM_API void QzvmFreeString(qzHTHREAD, qzHSTRING string)
{
    ReleaseString(FromStringHandle(string));
}

QZVM_API const char* QzvmLockString(qzHTHREAD, qzHSTRING string)
{
    if (!string)
        return "";
    const StringRep* rep = FromStringHandle(string);
    LockedText& locked = LockedTexts()[rep];
    // A string freed while a module still held a lock on it leaves its entry behind; a new string at the
    // same address must not be read as the old text.
    if (locked.locks++ == 0 || locked.source != StringView(rep))
    {
        locked.source = StringView(rep);
        locked.text = Utf16ToUtf8(locked.source);
    }
    return locked.text.c_str();
}

QZVM_API void QzvmUnlockString(qzHTHREAD, qzHSTRING string)
{
    auto& texts = LockedTexts();
    auto it = texts.find(FromStringHandle(string));
    if (it != texts.end() && --it->second.locks <= 0)
        texts.erase(it);
}

QZVM_API size_t QzvmGetStringLength(qzHTHREAD, qzHSTRING string)
{
    return string ? Utf16ToUtf8(StringView(FromStringHandle(string))).size() : 0;
}

QZVM_API void QzvmClearVariant(qzVARIANT* variant)
{
    if (variant)
        ClearVariant(*variant);
}

QZVM_API int32_t QzvmConvertVariant(qzVARIANT* variant, uint16_t type)
{
    if (!variant)
        return 5;
    try
    {
        Value v = CopyVariant(*variant);
        Value converted = type == QZVT_VARIANT ? v : ConvertTo(v, static_cast<VType>(type));
        ClearVariant(*variant);
        *variant = ReleaseToVariant(std::move(converted));
        return 0;
    }
    catch (const RuntimeError& e)
    {
        return e.Number();
    }
    catch (const std::exception&)
    {
        return 13;
    }
}

QZVM_API QzvmArrayDesc* QzvmLockArray(qzHTHREAD, qzHARRAY array)
{
    ArrayRep* rep = FromArrayHandle(array);
    if (!rep)
        return nullptr;
    LockedArray& locked = LockedArrays()[rep];
    if (locked.locks++ == 0)
    {
        locked.rep = rep;
        ++rep->locks;
    }
    QzvmArrayDesc& d = locked.desc;
    d = QzvmArrayDesc{};
    d.type = static_cast<uint16_t>(rep->elemType);
    d.elementSize = static_cast<uint32_t>(
        rep->elemType == VType::Record && rep->layout ? rep->layout->size : ArrayElementSize(rep->elemType));
    d.flags = rep->fixed ? QZAF_FIXED : 0;
    d.dimensions = rep->dims;
    for (int i = 0; i < rep->dims && i < QZVM_MAX_DIMENSIONS; ++i)
        d.bounds[i] = {rep->lower[i], rep->lower[i] + rep->count[i] - 1};
    return &d;
}

QZVM_API void QzvmUnlockArray(qzHTHREAD, qzHARRAY array)
{
    auto& arrays = LockedArrays();
    auto it = arrays.find(FromArrayHandle(array));
    if (it != arrays.end() && --it->second.locks <= 0)
    {
        --it->second.rep->locks;
        arrays.erase(it);
    }
}

QZVM_API void* QzvmLockArrayData(qzHTHREAD, QzvmArrayDesc* desc)
{
    LockedArray* locked = FromDesc(desc);
    return locked && locked->rep->total > 0 ? locked->rep->data : nullptr;
}

QZVM_API void QzvmUnlockArrayData(qzHTHREAD, QzvmArrayDesc*) {}

QZVM_API int32_t QzvmRedimArray(qzHTHREAD, qzHARRAY array, int32_t count)
{
    ArrayRep* rep = FromArrayHandle(array);
    if (!rep || rep->fixed || rep->locks > 0 || count < 0)
        return 1;
    try
    {
        int32_t lower = rep->dims ? rep->lower[0] : 0;
        ArrayBound bound{lower, lower + count - 1};
        ArrayRep* fresh = NewArray(rep->elemType, std::span<const ArrayBound>(&bound, 1), false, rep->layout,
                                   rep->fixedLength);
        int64_t keep = std::min<int64_t>(rep->dims == 1 ? rep->total : 0, fresh->total);
        for (int64_t i = 0; i < keep; ++i)
            SetElement(*fresh, i, GetElement(*rep, i));
        // The handle the script holds stays the same: the bodies change places.
        std::swap(rep->dims, fresh->dims);
        std::swap(rep->lower, fresh->lower);
        std::swap(rep->count, fresh->count);
        std::swap(rep->total, fresh->total);
        std::swap(rep->data, fresh->data);
        ReleaseArray(fresh);
        return 0;
    }
    catch (const std::exception&)
    {
        return 1;
    }
}

QZVM_API void QzvmRaiseError(qzHTHREAD thread, int32_t fatal, int32_t number, const char* text)
{
    QzvmThread* t = LiveThread(thread);
    if (!t)
        return;
    t->vm->RaisePending(number, text ? text : "", fatal != 0);
}
