/*
 * Manages reference-counted array blocks (ArrayRep) whose element storage depends on the element
 * type. Plain scalars sit as raw bytes of a fixed width, strings as StringRep handles, records
 * inline at their layout's size, and every other type as constructed Value cells. NewArray and
 * ReDimArray check the requested size against g_maxArrayElements and kMaxArrayBytes, allocate, and
 * default-fill. GetElement, SetElement and ElementAddress take a flat index from FlatIndex.
 * CloneArray copies and ReleaseArray destroys each storage kind in its own way, so any change to
 * how a kind is stored must be made in all of these branches together.
 */
#include "quill/array.h"

#include "quill/value_convert.h"
#include "quill/value_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quill
{

// A result of 0 means the type is not stored as raw bytes; callers use it as that test.
size_t PlainElementSize(VType type)
{
    switch (type)
    {
    case VType::Byte:
        return 1;
    case VType::Integer:
    case VType::Boolean:
        return 2;
    case VType::Long:
    case VType::Single:
        return 4;
    case VType::Double:
    case VType::Date:
    case VType::Currency:
        return 8;
    default:
        return 0;
    }
}

Value LoadPlain(VType type, const void* p)
{
    switch (type)
    {
    case VType::Byte:
        return Value::Byte(*static_cast<const uint8_t*>(p));
    case VType::Integer:
        return Value::Integer(*static_cast<const int16_t*>(p));
    case VType::Boolean:
        // Any nonzero 16-bit pattern reads as true.
        return Value::Boolean(*static_cast<const int16_t*>(p) != 0);
    case VType::Long:
        return Value::Long(*static_cast<const int32_t*>(p));
    case VType::Single:
        return Value::Single(*static_cast<const float*>(p));
    case VType::Double:
        return Value::Double(*static_cast<const double*>(p));
    case VType::Date:
        return Value::Date(*static_cast<const double*>(p));
    case VType::Currency:
        return Value::CurrencyScaled(*static_cast<const int64_t*>(p));
    default:
        Raise(RunError::TypeMismatch);
    }
}

void StorePlain(VType type, void* p, const Value& value)
{
    switch (type)
    {
    case VType::Byte:
        *static_cast<uint8_t*>(p) = ToByte(value);
        return;
    case VType::Integer:
        *static_cast<int16_t*>(p) = ToInteger(value);
        return;
    case VType::Boolean:
        *static_cast<int16_t*>(p) = ToBoolean(value) ? -1 : 0;
        return;
    case VType::Long:
        *static_cast<int32_t*>(p) = ToLong(value);
        return;
    case VType::Single:
        *static_cast<float*>(p) = ToSingle(value);
        return;
    case VType::Double:
        *static_cast<double*>(p) = ToDouble(value);
        return;
    case VType::Date:
        *static_cast<double*>(p) = ToDate(value);
        return;
    case VType::Currency:
        *static_cast<int64_t*>(p) = ToCurrency(value);
        return;
    default:
        Raise(RunError::TypeMismatch);
    }
}

size_t ArrayElementSize(VType type)
{
    if (size_t plain = PlainElementSize(type))
        return plain;
    // Record is handled by ElementBytes, not here; String stores one handle and other non-plain
    // types store a full Value.
    return type == VType::String ? sizeof(StringRep*) : sizeof(Value);
}

namespace
{
int64_t g_maxArrayElements = kMaxArrayElements;
}

void SetMaxArrayElements(int64_t elements)
{
    // A non-positive argument restores the default kMaxArrayElements.
    g_maxArrayElements = elements > 0 ? elements : kMaxArrayElements;
}

namespace
{

// Record elements sit inline, each the record's own size, so that modules
// see an array of records as consecutive structs.
size_t ElementBytes(VType type, const RecordLayout* layout)
{
    if (type == VType::Record)
    {
        if (!layout)
            Raise(RunError::TypeMismatch);
        return layout->size;
    }
    return ArrayElementSize(type);
}

size_t ElementBytes(const ArrayRep& a)
{
    return ElementBytes(a.elemType, a.layout);
}

std::byte* RecordElement(const ArrayRep& a, int64_t i)
{
    // Elements are packed at the layout's size, so element i starts i*size bytes in.
    return static_cast<std::byte*>(a.data) + i * int64_t(a.layout->size);
}

StringRep** Handles(const ArrayRep& a)
{
    return static_cast<StringRep**>(a.data);
}

StringRep* BlankString(int32_t fixedLength)
{
    // Fixed-length strings start as that many spaces; variable-length elements start as a null
    // handle.
    if (fixedLength <= 0)
        return nullptr;
    StringRep* rep = NewStringRep(fixedLength);
    for (int32_t i = 0; i < fixedLength; ++i)
        rep->data[i] = u' ';
    return rep;
}

Value DefaultElement(const ArrayRep& a)
{
    switch (a.elemType)
    {
    case VType::Object:
        // Object elements default to Nothing; every other type uses a default-constructed Value.
        return Value::Nothing();
    default:
        return Value();
    }
}

// Default-fills elements [from, to) of a.data.
void FillDefaults(ArrayRep& a, int64_t from, int64_t to)
{
    if (a.elemType == VType::Record)
    {
        int64_t i = from;
        // If one record's construction throws, the ones already built in this range are destroyed
        // in reverse before rethrowing, so the range is back to raw memory.
        try
        {
            for (; i < to; ++i)
                ConstructFields(*a.layout, RecordElement(a, i));
        }
        catch (...)
        {
            while (i-- > from)
                DestroyFields(*a.layout, RecordElement(a, i));
            throw;
        }
        return;
    }
    if (a.elemType == VType::String)
    {
        // Every handle is nulled before any string is allocated, so a throw part way leaves no
        // uninitialized pointers in the range.
        for (int64_t i = from; i < to; ++i)
            Handles(a)[i] = nullptr;
        for (int64_t i = from; i < to; ++i)
            Handles(a)[i] = BlankString(a.fixedLength);
        return;
    }
    if (PlainElementSize(a.elemType))
    {
        size_t size = PlainElementSize(a.elemType);
        // Zero bytes are the default for every plain type: 0, false, 0.0, and a zero currency.
        std::memset(static_cast<char*>(a.data) + from * size, 0, static_cast<size_t>(to - from) * size);
        return;
    }
    auto* cells = static_cast<Value*>(a.data);
    for (int64_t i = from; i < to; ++i)
        new (&cells[i]) Value(DefaultElement(a));
}

void DestroyElements(ArrayRep& a)
{
    // The a.data checks make a second call harmless: data is already null, so only
    // std::free(nullptr) runs.
    if (a.elemType == VType::Record && a.data)
        for (int64_t i = 0; i < a.total; ++i)
            DestroyFields(*a.layout, RecordElement(a, i));
    else if (a.elemType == VType::String && a.data)
        for (int64_t i = 0; i < a.total; ++i)
            ReleaseString(Handles(a)[i]);
    else if (!PlainElementSize(a.elemType) && a.data)
    {
        auto* cells = static_cast<Value*>(a.data);
        for (int64_t i = 0; i < a.total; ++i)
            cells[i].~Value();
    }
    std::free(a.data);
    a.data = nullptr;
}

int64_t CheckedTotal(size_t elementBytes, std::span<const ArrayBound> bounds)
{
    if (bounds.size() > kMaxArrayDims)
        Raise(RunError::SubscriptOutOfRange);
    int64_t total = 1;
    for (const auto& b : bounds)
    {
        // A dimension with upper one below lower has zero elements; a lower count is rejected. An
        // empty bounds list gives a total of 1.
        int64_t n = int64_t(b.upper) - int64_t(b.lower) + 1;
        if (n < 0)
            Raise(RunError::SubscriptOutOfRange);
        total *= n;
        // Checked after each dimension, so the product is bounded before the next multiplication.
        // Example: (0 To 9, 1 To 3) gives 10 * 3 = 30.
        if (total > g_maxArrayElements || total * int64_t(elementBytes) > kMaxArrayBytes)
            Raise(RunError::OutOfMemory);
    }
    return total;
}

void* AllocElements(size_t elementBytes, int64_t total)
{
    size_t bytes = static_cast<size_t>(total) * elementBytes;
    // A zero-element array still gets a one-byte block, so a null result always means out of
    // memory.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        Raise(RunError::OutOfMemory);
    return p;
}

void SetShape(ArrayRep& a, std::span<const ArrayBound> bounds, int64_t total)
{
    a.dims = static_cast<uint8_t>(bounds.size());
    for (size_t d = 0; d < bounds.size(); ++d)
    {
        a.lower[d] = bounds[d].lower;
        a.count[d] = static_cast<int32_t>(int64_t(bounds[d].upper) - bounds[d].lower + 1);
    }
    a.total = total;
}

ArrayRep* NewRep(VType elemType, const RecordLayout* layout, int32_t fixedLength)
{
    // Value initialisation leaves dims, total, locks and data at zero and null; the caller owns
    // the single reference.
    auto* a = new ArrayRep{};
    a->refs = 1;
    a->elemType = elemType;
    a->layout = layout;
    a->fixedLength = fixedLength;
    return a;
}

} // namespace

ArrayRep* NewArray(VType elemType, std::span<const ArrayBound> bounds, bool fixed, const RecordLayout* layout,
                   int32_t fixedLength)
{
    size_t elementBytes = ElementBytes(elemType, layout);
    int64_t total = CheckedTotal(elementBytes, bounds);
    ArrayRep* a = NewRep(elemType, layout, fixedLength);
    a->fixed = fixed;
    try
    {
        a->data = AllocElements(elementBytes, total);
        SetShape(*a, bounds, total);
        FillDefaults(*a, 0, total);
    }
    catch (...)
    {
        // FillDefaults has already undone any partly built records, so freeing the block and the
        // rep is all that is left.
        std::free(a->data);
        delete a;
        throw;
    }
    return a;
}

ArrayRep* NewUndimensionedArray(VType elemType, const RecordLayout* layout)
{
    return NewRep(elemType, layout, 0);
}

ArrayRep* CloneArray(const ArrayRep& source)
{
    ArrayRep* a = NewRep(source.elemType, source.layout, source.fixedLength);
    a->fixed = source.fixed;
    a->dims = source.dims;
    std::memcpy(a->lower, source.lower, sizeof(a->lower));
    std::memcpy(a->count, source.count, sizeof(a->count));
    // total stays 0 until the block exists, so the copy never claims elements it has not built.
    a->total = 0;
    if (source.dims == 0)
        return a;
    try
    {
        a->data = AllocElements(ElementBytes(source), source.total);
    }
    catch (...)
    {
        delete a;
        throw;
    }
    a->total = source.total;
    // Each kind is copied on its own terms: records field by field, string handles shared with an
    // added reference, plain bytes by memcpy, and Value cells copy-constructed.
    if (source.elemType == VType::Record)
        for (int64_t i = 0; i < source.total; ++i)
            CopyFields(*source.layout, RecordElement(*a, i), RecordElement(source, i));
    else if (source.elemType == VType::String)
        for (int64_t i = 0; i < source.total; ++i)
        {
            Handles(*a)[i] = Handles(source)[i];
            RetainString(Handles(*a)[i]);
        }
    else if (PlainElementSize(source.elemType))
        std::memcpy(a->data, source.data, static_cast<size_t>(source.total) * PlainElementSize(source.elemType));
    else
    {
        auto* from = static_cast<const Value*>(source.data);
        auto* to = static_cast<Value*>(a->data);
        for (int64_t i = 0; i < source.total; ++i)
        {
            new (&to[i]) Value(from[i]);
            // Records are values: each array copy owns its own.
            if (to[i].IsRecord())
                to[i].MutableRecord();
        }
    }
    return a;
}

void ReleaseArray(ArrayRep* rep)
{
    // Null is ignored; elements are destroyed only when the last reference is released.
    if (!rep || --rep->refs != 0)
        return;
    DestroyElements(*rep);
    delete rep;
}

int64_t FlatIndex(const ArrayRep& array, std::span<const int32_t> subscripts)
{
    if (subscripts.size() != array.dims || array.dims == 0)
        Raise(RunError::SubscriptOutOfRange);
    int64_t flat = 0;
    int64_t stride = 1;
    for (size_t d = 0; d < subscripts.size(); ++d)
    {
        // The first subscript varies fastest. Example: lowers (0, 1), counts (10, 3), subscripts
        // (2, 3) give 2 + 2*10 = 22.
        int64_t offset = int64_t(subscripts[d]) - array.lower[d];
        if (offset < 0 || offset >= array.count[d])
            Raise(RunError::SubscriptOutOfRange);
        flat += offset * stride;
        stride *= array.count[d];
    }
    return flat;
}

Value GetElement(const ArrayRep& a, int64_t flat)
{
    if (flat < 0 || flat >= a.total)
        Raise(RunError::SubscriptOutOfRange);
    if (size_t size = PlainElementSize(a.elemType))
        return LoadPlain(a.elemType, static_cast<const char*>(a.data) + flat * int64_t(size));
    if (a.elemType == VType::String)
    {
        // The handle is shared with the returned value, so it gets an extra reference rather than
        // a copy.
        StringRep* rep = Handles(a)[flat];
        RetainString(rep);
        return Value::AdoptString(rep);
    }
    if (a.elemType == VType::Record)
        return Value::AdoptRecord(NewRecordFrom(*a.layout, RecordElement(a, flat)));
    return static_cast<const Value*>(a.data)[flat];
}

void SetElement(ArrayRep& a, int64_t flat, const Value& value)
{
    if (flat < 0 || flat >= a.total)
        Raise(RunError::SubscriptOutOfRange);
    if (size_t size = PlainElementSize(a.elemType))
        return StorePlain(a.elemType, static_cast<char*>(a.data) + flat * int64_t(size), value);
    if (a.elemType == VType::String)
    {
        // The value is converted, or padded and cut to the fixed length, before it is stored.
        Value text = a.fixedLength > 0 ? FixLength(value, a.fixedLength) : ConvertTo(value, VType::String);
        StringRep* rep = text.RawStringRep();
        // Retaining the new handle before releasing the old one keeps the rep alive when both are
        // the same.
        RetainString(rep);
        ReleaseString(Handles(a)[flat]);
        Handles(a)[flat] = rep;
        return;
    }
    if (a.elemType == VType::Record)
    {
        if (!value.IsRecord() || value.RawRecord()->layout != a.layout)
            Raise(RunError::TypeMismatch);
        // Copy first, so that a failure leaves the element as it was.
        RecordRep* copy = CloneRecord(*value.RawRecord());
        std::byte* element = RecordElement(a, flat);
        DestroyFields(*a.layout, element);
        // The copied field contents move into the element; the copy's block is then freed without
        // destroying those fields.
        std::memcpy(element, copy->data, a.layout->size);
        std::free(copy); // its fields now live in the element
        return;
    }
    Value& cell = static_cast<Value*>(a.data)[flat];
    // Variant cells take the value as it is; typed cells convert it to the element type.
    if (a.elemType == VType::Variant)
        cell = value;
    else
        cell = ConvertTo(value, a.elemType);
}

void* ElementAddress(ArrayRep& a, int64_t flat)
{
    if (flat < 0 || flat >= a.total)
        Raise(RunError::SubscriptOutOfRange);
    // The stride comes from ElementBytes, so records give the address of their inline struct.
    return static_cast<char*>(a.data) + flat * static_cast<int64_t>(ElementBytes(a));
}

void ReDimArray(Value& target, VType elemType, std::span<const ArrayBound> bounds, bool preserve,
                const RecordLayout* layout)
{
    if (bounds.empty() || bounds.size() > kMaxArrayDims)
        Raise(RunError::SubscriptOutOfRange);
    if (target.IsArray())
    {
        const ArrayRep& old = *target.RawArray();
        if (old.fixed || old.locks > 0)
            Raise(RunError::ArrayFixedOrLocked);
        // An existing array keeps its own element type and layout; the arguments are used only
        // when the target is not yet an array.
        elemType = old.elemType;
        layout = old.layout;
    }
    if (!preserve || !target.IsArray() || target.RawArray()->dims == 0)
    {
        // Without preserve, or when there is nothing to keep, a new array replaces the old one but
        // keeps its fixed string length.
        int32_t fixedLength = target.IsArray() ? target.RawArray()->fixedLength : 0;
        target = Value::AdoptArray(NewArray(elemType, bounds, false, layout, fixedLength));
        return;
    }
    const ArrayRep& old = *target.RawArray();
    size_t last = bounds.size() - 1;
    if (bounds.size() != old.dims)
        Raise(RunError::SubscriptOutOfRange);
    // With preserve, only the last dimension's count may change; every other bound, and the last
    // lower bound, must stay the same.
    for (size_t d = 0; d < last; ++d)
        if (bounds[d].lower != old.lower[d] || int64_t(bounds[d].upper) - bounds[d].lower + 1 != old.count[d])
            Raise(RunError::SubscriptOutOfRange);
    if (bounds[last].lower != old.lower[last])
        Raise(RunError::SubscriptOutOfRange);
    int64_t total = CheckedTotal(ElementBytes(old), bounds);

    ArrayRep* grown = NewRep(old.elemType, old.layout, old.fixedLength);
    try
    {
        grown->data = AllocElements(ElementBytes(old), total);
    }
    catch (...)
    {
        delete grown;
        throw;
    }
    SetShape(*grown, bounds, total);
    // Example: shrinking (0 To 4) to (0 To 2) keeps 3 elements; growing fills the new tail with
    // defaults.
    int64_t kept = old.total < total ? old.total : total;
    if (old.elemType == VType::Record)
        for (int64_t i = 0; i < kept; ++i)
            CopyFields(*old.layout, RecordElement(*grown, i), RecordElement(old, i));
    else if (old.elemType == VType::String)
        for (int64_t i = 0; i < kept; ++i)
        {
            Handles(*grown)[i] = Handles(old)[i];
            RetainString(Handles(*grown)[i]);
        }
    else if (PlainElementSize(old.elemType))
        std::memcpy(grown->data, old.data, static_cast<size_t>(kept) * PlainElementSize(old.elemType));
    else
    {
        auto* from = static_cast<const Value*>(old.data);
        auto* to = static_cast<Value*>(grown->data);
        for (int64_t i = 0; i < kept; ++i)
            new (&to[i]) Value(from[i]);
    }
    FillDefaults(*grown, kept, total);
    target = Value::AdoptArray(grown);
}

void EraseArray(Value& target)
{
    if (!target.IsArray())
        return;
    const ArrayRep& old = *target.RawArray();
    if (old.locks > 0)
        Raise(RunError::ArrayFixedOrLocked);
    // Fixed arrays keep their shape and get fresh default elements; dynamic arrays become
    // undimensioned arrays of the same type.
    if (old.fixed)
    {
        ArrayRep* a = target.MutableArray();
        DestroyElements(*a);
        a->data = AllocElements(ElementBytes(*a), a->total);
        FillDefaults(*a, 0, a->total);
        return;
    }
    target = Value::AdoptArray(NewUndimensionedArray(old.elemType, old.layout));
}

int32_t ArrayLBound(const ArrayRep& a, int dim)
{
    // dim is 1-based and must name an existing dimension.
    if (dim < 1 || dim > a.dims)
        Raise(RunError::SubscriptOutOfRange);
    return a.lower[dim - 1];
}

int32_t ArrayUBound(const ArrayRep& a, int dim)
{
    if (dim < 1 || dim > a.dims)
        Raise(RunError::SubscriptOutOfRange);
    return static_cast<int32_t>(int64_t(a.lower[dim - 1]) + a.count[dim - 1] - 1);
}

Value BytesOfText(std::u16string_view text, bool oddBytes)
{
    // Each character gives two bytes, low byte first; oddBytes drops the last high byte. Example:
    // "AB" gives 41 00 42 00, or three bytes with oddBytes. Empty text gives an upper bound of -1,
    // so no bytes.
    ArrayBound b{0, static_cast<int32_t>(int64_t(text.size()) * 2 - 1 - (oddBytes && !text.empty() ? 1 : 0))};
    ArrayRep* a = NewArray(VType::Byte, std::span<const ArrayBound>(&b, 1), false);
    auto* bytes = static_cast<uint8_t*>(a->data);
    for (size_t i = 0; i < static_cast<size_t>(a->total); ++i)
        bytes[i] = static_cast<uint8_t>(i % 2 ? text[i / 2] >> 8 : text[i / 2] & 0xFF);
    return Value::AdoptArray(a);
}

std::u16string TextOfBytes(const ArrayRep& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.data);
    auto count = static_cast<size_t>(bytes.total);
    // The inverse of BytesOfText; an odd count leaves the last character with only its low byte,
    // e.g. 41 00 42 gives "AB".
    std::u16string text((count + 1) / 2, u'\0');
    for (size_t i = 0; i < count; ++i)
        text[i / 2] = static_cast<char16_t>(text[i / 2] | (data[i] << (i % 2 ? 8 : 0)));
    return text;
}

Value MakeVariantArray(std::span<const Value> items, int32_t base)
{
    // Bounds run from base to base + n - 1; no items gives an upper bound one below base, so the
    // array is empty.
    ArrayBound b{base, static_cast<int32_t>(int64_t(base) + int64_t(items.size()) - 1)};
    ArrayRep* a = NewArray(VType::Variant, std::span<const ArrayBound>(&b, 1), false);
    auto* cells = static_cast<Value*>(a->data);
    for (size_t i = 0; i < items.size(); ++i)
        cells[i] = items[i];
    return Value::AdoptArray(a);
}

} // namespace quill
