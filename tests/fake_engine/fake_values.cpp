// Fake engine: argument slots, strings, variants and arrays.
#include "tests/fake_engine/fake_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

using namespace fake_engine;

namespace
{

// Count of string handles made by NewString and not yet freed through QzvmFreeString; LiveStrings
// reports it so tests can check that every string they cause is released.
int32_t g_liveStrings = 0;

// Element storage is found from the descriptor the module holds.
std::unordered_map<const QzvmArrayDesc*, QzvmArray*>& Arrays()
{
    // A function-local static maps a descriptor's address to the array that embeds it. MakeArray
    // adds each entry and FreeArray removes it, so QzvmLockArrayData can resolve only descriptors
    // of arrays still alive.
    static std::unordered_map<const QzvmArrayDesc*, QzvmArray*> arrays;
    return arrays;
}

// Every getter and setter goes through this lookup. A null args or a slot outside the slots vector
// gives null, so reads of such slots yield zero or null and writes are dropped.
qzVARIANT* Slot(qzARGS* args, int32_t slot)
{
    if (!args || slot < 0 || static_cast<size_t>(slot) >= args->slots.size())
        return nullptr;
    return &args->slots[static_cast<size_t>(slot)];
}

// Widens any scalar kind to double. Currency is stored scaled by 10000, so a cyVal of 12345 reads
// as 1.2345. Text is parsed by strtod, which gives 0 for text that does not start with a number.
// Every other type, including empty, object and array, gives 0.
double ToDouble(const qzVARIANT& v)
{
    switch (v.type)
    {
    case QZVT_INTEGER:
    case QZVT_BOOLEAN:
        return v.iVal;
    case QZVT_LONG:
    case QZVT_ERROR:
        return v.lVal;
    case QZVT_BYTE:
        return v.bVal;
    case QZVT_SINGLE:
        return v.fltVal;
    case QZVT_DOUBLE:
    case QZVT_DATE:
        return v.dblVal;
    case QZVT_CURRENCY:
        return static_cast<double>(v.cyVal) / 10000.0;
    case QZVT_STRING:
        return v.strVal ? std::strtod(v.strVal->text.c_str(), nullptr) : 0.0;
    default:
        return 0.0;
    }
}

int32_t ToLong(const qzVARIANT& v)
{
    double d = std::nearbyint(ToDouble(v));
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return 0;
    return static_cast<int32_t>(d);
}

// Booleans print as True or False, and whole-number kinds go through ToLong. Everything else
// prints with up to 15 significant digits, so a double 0.1 gives "0.1" and a currency of 12345
// gives "1.2345". The 64-byte buffer holds any %.15g result.
std::string ToText(const qzVARIANT& v)
{
    char buffer[64];
    switch (v.type)
    {
    case QZVT_STRING:
        return v.strVal ? v.strVal->text : std::string();
    case QZVT_BOOLEAN:
        return v.boolVal ? "True" : "False";
    case QZVT_EMPTY:
        return "";
    case QZVT_INTEGER:
    case QZVT_LONG:
    case QZVT_BYTE:
        return std::to_string(ToLong(v));
    default:
        std::snprintf(buffer, sizeof buffer, "%.15g", ToDouble(v));
        return buffer;
    }
}

// A string the slot already holds is freed before the overwrite. The new value is then copied
// shallowly, so a string handle inside it becomes owned by the slot.
void Store(qzARGS* args, int32_t slot, const qzVARIANT& value)
{
    qzVARIANT* target = Slot(args, slot);
    if (!target)
        return;
    if (target->type == QZVT_STRING && target->strVal)
        QzvmFreeString(nullptr, target->strVal);
    *target = value;
}

// A scalar written into a slot.
template <typename T>
void StoreScalar(qzARGS* args, int32_t slot, uint16_t type, T qzVARIANT::*field, T value)
{
    // Zero-initialised, so every field except the one written reads as 0.
    qzVARIANT v{};
    v.type = type;
    v.*field = value;
    Store(args, slot, v);
}

// Gives the byte width of each element in an array's storage. Types not listed, such as double,
// date and currency, take 8 bytes.
size_t ElementSize(uint16_t type)
{
    switch (type)
    {
    case QZVT_BYTE:
        return 1;
    case QZVT_INTEGER:
    case QZVT_BOOLEAN:
        return 2;
    case QZVT_LONG:
    case QZVT_SINGLE:
        return 4;
    case QZVT_STRING:
        return sizeof(qzHSTRING);
    case QZVT_VARIANT:
        return sizeof(qzVARIANT);
    default:
        return 8;
    }
}

// Frees the string handles from index from to the end. FreeArray passes 0, and a shrinking
// QzvmRedimArray passes the new count so that only dropped elements are released. Zero-filled
// elements are null handles, which QzvmFreeString ignores.
void FreeArrayStrings(QzvmArray* array, size_t from)
{
    if (array->desc.type != QZVT_STRING)
        return;
    size_t count = array->data.size() / sizeof(qzHSTRING);
    auto* strings = reinterpret_cast<qzHSTRING*>(array->data.data());
    for (size_t i = from; i < count; ++i)
        QzvmFreeString(nullptr, strings[i]);
}

} // namespace

namespace fake_engine
{

// Every string handle is created here, so the live count rises once per creation.
qzHSTRING NewString(std::string_view text)
{
    ++g_liveStrings;
    return new QzvmString{std::string(text)};
}

int32_t LiveStrings()
{
    return g_liveStrings;
}

// Frees an owned string. For an object whose reserved1 matches a declared class id, it calls that
// class's release entry for each matching class in any module. The variant is then reset to empty,
// so releasing it a second time does nothing. An object with no class id or no instance is only
// forgotten.
void ReleaseVariant(QzvmInstance* instance, qzVARIANT& variant)
{
    if (variant.type == QZVT_STRING && variant.strVal)
        QzvmFreeString(nullptr, variant.strVal);
    if (variant.type == QZVT_OBJECT && variant.objVal && variant.reserved1 && instance)
    {
        for (const auto& module : instance->declarations)
            for (const auto& cls : module.classes)
                if (cls.id == variant.reserved1)
                    CallLifeCycle(instance, cls, QZVM_LIFE_RELEASE, variant.objVal, nullptr);
    }
    variant = qzVARIANT{};
}

// Makes a deep copy that can be released on its own. A string gets a new handle with the same
// text, and a null string becomes an empty, non-null one. An object with a known class id gets an
// add-ref.
qzVARIANT CopyVariant(QzvmInstance* instance, const qzVARIANT& variant)
{
    qzVARIANT copy = variant;
    if (variant.type == QZVT_STRING)
        copy.strVal = NewString(variant.strVal ? variant.strVal->text : std::string());
    if (variant.type == QZVT_OBJECT && variant.objVal && variant.reserved1 && instance)
    {
        for (const auto& module : instance->declarations)
            for (const auto& cls : module.classes)
                if (cls.id == variant.reserved1)
                    CallLifeCycle(instance, cls, QZVM_LIFE_ADDREF, variant.objVal, nullptr);
    }
    return copy;
}

// Builds a one-dimensional array with bounds lower to lower+count-1 and zero-filled storage. For
// example, lower 1 and count 0 give bounds 1..0 and no data. A fixed array carries QZAF_FIXED, and
// QzvmRedimArray refuses any array with that flag.
qzHARRAY MakeArray(uint16_t elementType, int32_t lower, int32_t count, bool fixed)
{
    auto* array = new QzvmArray;
    array->desc.type = elementType;
    array->desc.elementSize = static_cast<uint32_t>(ElementSize(elementType));
    array->desc.flags = fixed ? QZAF_FIXED : 0;
    array->desc.dimensions = 1;
    array->desc.bounds[0] = {lower, lower + count - 1};
    array->data.assign(static_cast<size_t>(count) * array->desc.elementSize, 0);
    Arrays()[&array->desc] = array;
    return array;
}

// Null is ignored. String elements are freed, then the map entry is erased before the delete, so
// the descriptor no longer resolves.
void FreeArray(qzHARRAY array)
{
    if (!array)
        return;
    FreeArrayStrings(array, 0);
    Arrays().erase(&array->desc);
    delete array;
}

} // namespace fake_engine

// ---- Argument slots --------------------------------------------------------------------------------------

QZVM_API int16_t QzvmGetArgInteger(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    return v ? static_cast<int16_t>(ToLong(*v)) : 0;
}

QZVM_API int16_t QzvmGetArgBoolean(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    // Follows the -1/0 convention: any nonzero value, including a string such as "2", gives -1.
    return v && ToDouble(*v) != 0 ? -1 : 0;
}

QZVM_API int32_t QzvmGetArgLong(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    return v ? ToLong(*v) : 0;
}

QZVM_API float QzvmGetArgSingle(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    return v ? static_cast<float>(ToDouble(*v)) : 0.0f;
}

QZVM_API double QzvmGetArgDouble(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    return v ? ToDouble(*v) : 0.0;
}

QZVM_API double QzvmGetArgDate(qzARGS* args, int32_t slot)
{
    // Dates are held as doubles, so reading a date is the same as reading a double.
    return QzvmGetArgDouble(args, slot);
}

QZVM_API qzHSTRING QzvmGetArgString(qzARGS* args, int32_t slot)
{
    // A missing or empty slot gives a null handle, not an empty string. The handle returned is
    // only lent: the slot frees it when the slot is overwritten through Store or released.
    qzVARIANT* v = Slot(args, slot);
    if (!v || v->type == QZVT_EMPTY)
        return nullptr;
    if (v->type != QZVT_STRING)
    {
        // Converted in place, so the slot owns the string it lends.
        qzVARIANT text{};
        text.type = QZVT_STRING;
        // For example, a Long 42 becomes the string "42".
        text.strVal = NewString(ToText(*v));
        *v = text;
    }
    return v->strVal;
}

QZVM_API void* QzvmGetArgObject(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    return v && v->type == QZVT_OBJECT ? v->objVal : nullptr;
}

QZVM_API void* QzvmGetArgRecord(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    return v && v->type == QZVT_RECORD ? v->recVal : nullptr;
}

QZVM_API qzHARRAY QzvmGetArgArray(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    // QZVT_ARRAY is tested as a flag bit, so an array of any element type matches.
    return v && (v->type & QZVT_ARRAY) ? v->arrVal : nullptr;
}

QZVM_API qzVARIANT QzvmGetArgVariant(qzARGS* args, int32_t slot)
{
    const qzVARIANT* v = Slot(args, slot);
    if (!v)
        return qzVARIANT{};
    // Returns an owned copy that the caller must release. Without a thread there is no instance,
    // so an object is copied without an add-ref.
    return CopyVariant(args->thread ? args->thread->instance : nullptr, *v);
}

QZVM_API void QzvmGetArgLPVariant(qzARGS* args, int32_t slot, qzVARIANT* variant)
{
    // A null destination is ignored. Otherwise the destination is overwritten without releasing
    // what it held.
    if (variant)
        *variant = QzvmGetArgVariant(args, slot);
}

QZVM_API void QzvmSetArgInteger(qzARGS* args, int32_t slot, int16_t value)
{
    // Each scalar setter goes through Store, which frees a string the slot held before.
    StoreScalar(args, slot, QZVT_INTEGER, &qzVARIANT::iVal, value);
}

QZVM_API void QzvmSetArgBoolean(qzARGS* args, int32_t slot, int16_t value)
{
    // Any nonzero input is stored as -1.
    StoreScalar(args, slot, QZVT_BOOLEAN, &qzVARIANT::boolVal, static_cast<int16_t>(value ? -1 : 0));
}

QZVM_API void QzvmSetArgLong(qzARGS* args, int32_t slot, int32_t value)
{
    StoreScalar(args, slot, QZVT_LONG, &qzVARIANT::lVal, value);
}

QZVM_API void QzvmSetArgSingle(qzARGS* args, int32_t slot, float value)
{
    StoreScalar(args, slot, QZVT_SINGLE, &qzVARIANT::fltVal, value);
}

QZVM_API void QzvmSetArgDouble(qzARGS* args, int32_t slot, double value)
{
    StoreScalar(args, slot, QZVT_DOUBLE, &qzVARIANT::dblVal, value);
}

QZVM_API void QzvmSetArgDate(qzARGS* args, int32_t slot, double value)
{
    StoreScalar(args, slot, QZVT_DATE, &qzVARIANT::date, value);
}

QZVM_API void QzvmSetArgString(qzARGS* args, int32_t slot, qzHSTRING value)
{
    // The setter takes ownership of value in both paths, whether a slot exists or not.
    if (!Slot(args, slot))
    {
        QzvmFreeString(nullptr, value); // adopted, then dropped: there is no such slot
        return;
    }
    qzVARIANT v{};
    v.type = QZVT_STRING;
    v.strVal = value;
    Store(args, slot, v);
}

QZVM_API void QzvmSetArgObject(qzARGS* args, int32_t slot, void* object)
{
    // Stored without an add-ref, and reserved1 stays 0, so ReleaseVariant calls no release entry
    // for this value.
    qzVARIANT v{};
    v.type = QZVT_OBJECT;
    v.objVal = object;
    Store(args, slot, v);
}

QZVM_API void QzvmSetArgVariant(qzARGS* args, int32_t slot, const qzVARIANT* value)
{
    // Ownership of what *value holds passes to the slot.
    if (!value)
        return;
    if (!Slot(args, slot))
    {
        // The release runs on a local copy, because the caller's variant is const.
        qzVARIANT dropped = *value;
        ReleaseVariant(args && args->thread ? args->thread->instance : nullptr, dropped);
        return;
    }
    Store(args, slot, *value);
}

// ---- Strings and variants --------------------------------------------------------------------------------

QZVM_API qzHSTRING QzvmCreateString(qzHTHREAD, const char* text)
{
    // Null text gives a handle to an empty string, never a null handle.
    return NewString(text ? text : "");
}

QZVM_API qzHSTRING QzvmCreateStringN(qzHTHREAD, const char* text, size_t bytes)
{
    // Exactly bytes bytes are taken, so embedded NUL bytes are kept. Null text gives an empty
    // string.
    return NewString(text ? std::string_view(text, bytes) : std::string_view());
}

QZVM_API void QzvmFreeString(qzHTHREAD, qzHSTRING string)
{
    if (!string)
        return;
    --g_liveStrings;
    delete string;
}

QZVM_API const char* QzvmLockString(qzHTHREAD, qzHSTRING string)
{
    // The pointer stays valid until the string is freed. A null handle gives an empty literal, and
    // unlocking does nothing.
    return string ? string->text.c_str() : "";
}

QZVM_API void QzvmUnlockString(qzHTHREAD, qzHSTRING) {}

QZVM_API size_t QzvmGetStringLength(qzHTHREAD, qzHSTRING string)
{
    // The length is counted in bytes.
    return string ? string->text.size() : 0;
}

QZVM_API void QzvmClearVariant(qzVARIANT* variant)
{
    // Uses ActiveInstance so that an object with a class id reaches its class's release entry.
    if (variant)
        ReleaseVariant(ActiveInstance(), *variant);
}

QZVM_API int32_t QzvmConvertVariant(qzVARIANT* variant, uint16_t type)
{
    // Returns 5 for a null variant and 13 for a refused type. It returns 0 on success, and that
    // includes a variant already of the asked type.
    if (!variant)
        return 5;
    if (variant->type == type)
        return 0;
    // Refused before anything is made, so that a refusal leaves nothing behind.
    if (variant->type == QZVT_OBJECT || variant->type == QZVT_RECORD || (variant->type & QZVT_ARRAY))
        return 13;
    qzVARIANT out{};
    out.type = type;
    switch (type)
    {
    case QZVT_STRING:
        out.strVal = NewString(ToText(*variant));
        break;
    case QZVT_LONG:
        out.lVal = ToLong(*variant);
        break;
    case QZVT_INTEGER:
        out.iVal = static_cast<int16_t>(ToLong(*variant));
        break;
    case QZVT_DOUBLE:
        out.dblVal = ToDouble(*variant);
        break;
    default:
        return 13;
    }
    // The old value is released only after the new one exists. Objects were refused above, so a
    // string is the only thing this can free.
    ReleaseVariant(nullptr, *variant);
    *variant = out;
    return 0;
}

// ---- Arrays ----------------------------------------------------------------------------------------------

QZVM_API QzvmArrayDesc* QzvmLockArray(qzHTHREAD, qzHARRAY array)
{
    if (!array)
        return nullptr;
    // Locks are only counted; QzvmRedimArray does not check the count.
    ++array->locks;
    return &array->desc;
}

QZVM_API void QzvmUnlockArray(qzHTHREAD, qzHARRAY array)
{
    // The count never drops below zero; extra unlocks are ignored.
    if (array && array->locks > 0)
        --array->locks;
}

QZVM_API void* QzvmLockArrayData(qzHTHREAD, QzvmArrayDesc* desc)
{
    if (!desc)
        return nullptr;
    // The descriptor is matched by address, so only descriptors from MakeArray resolve. A freed
    // array gives null, and so does an array with no elements.
    auto it = Arrays().find(desc);
    if (it == Arrays().end() || it->second->data.empty())
        return nullptr;
    return it->second->data.data();
}

QZVM_API void QzvmUnlockArrayData(qzHTHREAD, QzvmArrayDesc*) {}

QZVM_API int32_t QzvmRedimArray(qzHTHREAD, qzHARRAY array, int32_t count)
{
    // Returns 1 for a null array, a fixed array, a negative count or more than 2^24 elements.
    if (!array || (array->desc.flags & QZAF_FIXED) || count < 0 || count > (1 << 24))
        return 1;
    size_t size = static_cast<size_t>(count) * array->desc.elementSize;
    // Shrinking frees the string handles past the new count before resize discards them. Growing
    // zero-fills the new elements.
    if (size < array->data.size())
        FreeArrayStrings(array, static_cast<size_t>(count));
    array->data.resize(size, 0);
    array->desc.dimensions = 1;
    // The lower bound is kept. For example, MakeArray(QZVT_LONG, 1, 0) resized to 3 gets 12 bytes
    // and an upper bound of 1+3-1 = 3. A count of 0 gives an upper bound of lower-1.
    array->desc.bounds[0].upper = array->desc.bounds[0].lower + count - 1;
    return 0;
}
