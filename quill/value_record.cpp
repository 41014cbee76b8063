/*
 * Manages the storage behind record values. Each field of a layout gets a storage kind (plain
 * bytes inline, a full Value cell, or a raw StringRep pointer) and an aligned offset, and a record
 * is a refcounted header followed by that many bytes. NewRecord allocates the record and fills in
 * defaults, CloneRecord and NewRecordFrom copy one, and ReleaseRecord destroys the fields and
 * frees the memory once the count reaches zero. GetFieldAt and SetFieldAt read and write by field
 * index, converting to the declared type and checking record and array fields. Each record keeps a
 * pointer to its layout, so the layout must outlive it.
 */
#include "quill/value_record.h"

#include "quill/value_convert.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quill
{

namespace
{

using Storage = RecordField::Storage;

bool IsCellField(const RecordField& f)
{
    return f.storage == Storage::Cell;
}

// A Value cell and a string handle have fixed sizes; a native field takes the plain size of its
// type.
size_t FieldSize(const RecordField& f)
{
    switch (f.storage)
    {
    case Storage::Cell:
        return sizeof(Value);
    case Storage::StringHandle:
        return sizeof(StringRep*);
    default:
        return PlainElementSize(f.type);
    }
}

size_t FieldAlign(const RecordField& f)
{
    // A native field is aligned to its own size (a 4-byte Long on 4). Cells and handles always sit
    // on 8.
    return f.storage == Storage::Native ? PlainElementSize(f.type) : 8;
}

RecordLayout LayOut(std::string name, std::vector<RecordField> fields)
{
    RecordLayout layout;
    layout.name = std::move(name);
    uint32_t offset = 0;
    uint32_t widest = 1;
    for (auto& f : fields)
    {
        uint32_t align = static_cast<uint32_t>(FieldAlign(f));
        widest = align > widest ? align : widest;
        // Rounds the offset up to the alignment: an offset of 6 with alignment 8 gives (6+7)/8*8 =
        // 8.
        offset = (offset + align - 1) / align * align;
        f.offset = offset;
        offset += static_cast<uint32_t>(FieldSize(f));
    }
    // The total is padded to the widest alignment: a Long then an Integer end at byte 6, the
    // widest alignment is 4, so the size is 8.
    layout.size = (offset + widest - 1) / widest * widest;
    layout.fields = std::move(fields);
    return layout;
}

Value DefaultField(const RecordField& f)
{
    switch (f.type)
    {
    case VType::String:
        return f.fixedLength > 0 ? Value::String(std::u16string(static_cast<size_t>(f.fixedLength), u' '))
                                 : Value::String(u"");
    case VType::Object:
        return Value::Nothing();
    case VType::Record:
        // A record field with no layout attached starts Empty instead of holding a nested record.
        return f.record ? Value::AdoptRecord(NewRecord(*f.record)) : Value();
    case VType::Array:
        // With no bounds the field starts as an undimensioned array; with bounds it is built to
        // that fixed shape.
        if (f.bounds.empty())
            return Value::AdoptArray(NewUndimensionedArray(f.elementType, f.record));
        return Value::AdoptArray(NewArray(f.elementType, f.bounds, true, f.record));
    default:
        return Value();
    }
}

Value* Cell(std::byte* fields, const RecordField& f)
{
    return reinterpret_cast<Value*>(fields + f.offset);
}

const Value* Cell(const std::byte* fields, const RecordField& f)
{
    return reinterpret_cast<const Value*>(fields + f.offset);
}

StringRep** Handle(std::byte* fields, const RecordField& f)
{
    return reinterpret_cast<StringRep**>(fields + f.offset);
}

StringRep* Handle(const std::byte* fields, const RecordField& f)
{
    return *reinterpret_cast<StringRep* const*>(fields + f.offset);
}

RecordRep* Allocate(const RecordLayout& layout)
{
    // At least one data byte is reserved for an empty layout, and the next line rounds the total
    // to a multiple of the alignment, as aligned_alloc requires.
    size_t bytes = offsetof(RecordRep, data) + (layout.size ? layout.size : 1);
    void* p = std::aligned_alloc(alignof(RecordRep),
                                 (bytes + alignof(RecordRep) - 1) / alignof(RecordRep) * alignof(RecordRep));
    if (!p)
        Raise(RunError::OutOfMemory);
    auto* r = static_cast<RecordRep*>(p);
    // The caller owns the single starting reference.
    r->refs = 1;
    r->layout = &layout;
    return r;
}

} // namespace

void ConstructFields(const RecordLayout& layout, std::byte* fields)
{
    // Zeroing gives native fields their zero default and clears the padding before any cell is
    // constructed.
    std::memset(fields, 0, layout.size);
    // Counts the fields already built, so that a throw from DefaultField (for example while
    // allocating an array) destroys only those cells.
    size_t built = 0;
    try
    {
        for (; built < layout.fields.size(); ++built)
        {
            const RecordField& f = layout.fields[built];
            if (IsCellField(f))
                new (Cell(fields, f)) Value(DefaultField(f));
            else if (f.storage == Storage::StringHandle)
                *Handle(fields, f) = nullptr;
        }
    }
    catch (...)
    {
        for (size_t i = 0; i < built; ++i)
            if (IsCellField(layout.fields[i]))
                Cell(fields, layout.fields[i])->~Value();
        // The memory itself stays allocated; NewRecord frees it after this rethrow.
        throw;
    }
}

void CopyFields(const RecordLayout& layout, std::byte* to, const std::byte* from)
{
    // The byte copy brings over native values and handle pointers as they are. Each handle is then
    // retained because both records now hold it, and each cell is copy-constructed over the copied
    // bytes.
    std::memcpy(to, from, layout.size);
    for (const auto& f : layout.fields)
    {
        if (f.storage == Storage::StringHandle)
            RetainString(*Handle(to, f));
        else if (IsCellField(f))
            new (Cell(to, f)) Value(*Cell(from, f));
    }
    // Records are values: nested ones are copied, not shared.
    for (const auto& f : layout.fields)
        if (IsCellField(f) && Cell(to, f)->IsRecord())
            Cell(to, f)->MutableRecord();
}

void DestroyFields(const RecordLayout& layout, std::byte* fields)
{
    // Native fields need no cleanup. Cells run their destructor, and handles drop the reference
    // this record held.
    for (const auto& f : layout.fields)
    {
        if (IsCellField(f))
            Cell(fields, f)->~Value();
        else if (f.storage == Storage::StringHandle)
            ReleaseString(*Handle(fields, f));
    }
}

RecordLayout RecordLayout::Sequential(std::string name, std::vector<RecordField> fields)
{
    for (auto& f : fields)
        f.storage = PlainElementSize(f.type) ? Storage::Native : Storage::Cell;
    return LayOut(std::move(name), std::move(fields));
}

RecordLayout RecordLayout::CStruct(std::string name, std::vector<RecordField> fields)
{
    // A C-style layout accepts only plain types and variable-length strings, which become raw
    // StringRep pointers. Every other field raises TypeMismatch.
    for (auto& f : fields)
    {
        if (PlainElementSize(f.type))
            f.storage = Storage::Native;
        else if (f.type == VType::String && f.fixedLength == 0)
            f.storage = Storage::StringHandle;
        else
            Raise(RunError::TypeMismatch);
    }
    return LayOut(std::move(name), std::move(fields));
}

// Packs Long fields back to back without going through LayOut: three names give offsets 0, 4 and 8
// and a size of 12.
RecordLayout RecordLayout::Int32Fields(std::string name, const std::vector<std::string>& names)
{
    RecordLayout layout;
    layout.name = std::move(name);
    uint32_t offset = 0;
    for (const auto& n : names)
    {
        RecordField f;
        f.name = n;
        f.type = VType::Long;
        f.offset = offset;
        offset += 4;
        layout.fields.push_back(std::move(f));
    }
    layout.size = offset;
    return layout;
}

// Compares names case-insensitively, lowering each byte with ToLowerChar after a length check. It
// returns the first match, or -1 when none matches.
int RecordLayout::FindField(std::string_view wanted) const
{
    for (size_t i = 0; i < fields.size(); ++i)
    {
        const std::string& n = fields[i].name;
        if (n.size() != wanted.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < n.size() && same; ++k)
            same = ToLowerChar(static_cast<unsigned char>(n[k])) ==
                   ToLowerChar(static_cast<unsigned char>(wanted[k]));
        if (same)
            return static_cast<int>(i);
    }
    return -1;
}

RecordRep* NewRecord(const RecordLayout& layout)
{
    RecordRep* r = Allocate(layout);
    try
    {
        ConstructFields(layout, r->data);
    }
    catch (...)
    {
        // The memory is freed without destroying fields, because ConstructFields has already
        // destroyed the cells it built.
        std::free(r);
        throw;
    }
    return r;
}

RecordRep* CloneRecord(const RecordRep& source)
{
    return NewRecordFrom(*source.layout, source.data);
}

RecordRep* NewRecordFrom(const RecordLayout& layout, const std::byte* fields)
{
    RecordRep* r = Allocate(layout);
    CopyFields(layout, r->data, fields);
    return r;
}

void ReleaseRecord(RecordRep* rep)
{
    // A null pointer is ignored. The fields are destroyed only when the last reference goes.
    if (!rep || --rep->refs != 0)
        return;
    DestroyFields(*rep->layout, rep->data);
    std::free(rep);
}

Value GetField(const RecordRep& record, int field)
{
    return GetFieldAt(*record.layout, record.data, field);
}

void SetField(RecordRep& record, int field, const Value& value)
{
    SetFieldAt(*record.layout, record.data, field, value);
}

Value GetFieldAt(const RecordLayout& layout, const std::byte* fields, int field)
{
    // An index outside the layout raises MemberNotSupported, not a range error.
    if (field < 0 || static_cast<size_t>(field) >= layout.fields.size())
        Raise(RunError::MemberNotSupported);
    const RecordField& f = layout.fields[static_cast<size_t>(field)];
    const std::byte* p = fields + f.offset;
    if (f.storage == Storage::StringHandle)
    {
        // The handle is retained before being adopted, so the returned Value has its own reference
        // and the record keeps its own.
        StringRep* rep = Handle(static_cast<const std::byte*>(fields), f);
        RetainString(rep);
        return Value::AdoptString(rep);
    }
    if (f.storage == Storage::Native)
        return LoadPlain(f.type, p);
    return *Cell(fields, f);
}

namespace
{
// A fixed array field keeps its bounds: only an array of the same shape (its own elements, changed in a
// copy) goes back into it.
bool SameShape(const ArrayRep& array, const RecordField& f)
{
    // A field declared without bounds accepts an array of any shape. A field declared 1 To 3 needs
    // lower bound 1 and count 3 in that dimension.
    if (f.bounds.empty())
        return true;
    if (array.dims != f.bounds.size() || array.layout != f.record)
        return false;
    for (size_t d = 0; d < f.bounds.size(); ++d)
        if (array.lower[d] != f.bounds[d].lower ||
            array.count[d] != f.bounds[d].upper - f.bounds[d].lower + 1)
            return false;
    return true;
}
} // namespace

void SetFieldAt(const RecordLayout& layout, std::byte* fields, int field, const Value& value)
{
    if (field < 0 || static_cast<size_t>(field) >= layout.fields.size())
        Raise(RunError::MemberNotSupported);
    const RecordField& f = layout.fields[static_cast<size_t>(field)];
    std::byte* p = fields + f.offset;
    if (f.storage == Storage::StringHandle)
    {
        // The value is converted to a string first. The new rep is retained before the old one is
        // released, so assigning the field its own string cannot free it in between.
        Value text = ConvertTo(value, VType::String);
        StringRep* rep = text.RawStringRep();
        RetainString(rep);
        ReleaseString(*Handle(fields, f));
        *Handle(fields, f) = rep;
        return;
    }
    if (f.storage == Storage::Native)
        return StorePlain(f.type, p, value);
    switch (f.type)
    {
    case VType::Variant:
        *Cell(fields, f) = value;
        return;
    case VType::String:
        *Cell(fields, f) =
            f.fixedLength > 0 ? FixLength(value, f.fixedLength) : ConvertTo(value, VType::String);
        return;
    case VType::Record:
        // Only a record with the exact same layout pointer is accepted.
        if (!value.IsRecord() || value.RawRecord()->layout != f.record)
            Raise(RunError::TypeMismatch);
        {
            // The field gets its own record through MutableRecord on a copy, so later changes to
            // the field do not reach the assigned value.
            Value copy = value;
            copy.MutableRecord();
            *Cell(fields, f) = std::move(copy);
        }
        return;
    case VType::Array:
        // The element type must match, and a fixed field must also keep its shape. The array Value
        // is then assigned into the cell as it is.
        if (!value.IsArray() || value.RawArray()->elemType != f.elementType ||
            !SameShape(*value.RawArray(), f))
            Raise(RunError::TypeMismatch);
        *Cell(fields, f) = value;
        return;
    default:
        *Cell(fields, f) = ConvertTo(value, f.type);
        return;
    }
}

} // namespace quill
