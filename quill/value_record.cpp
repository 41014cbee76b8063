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
    return f.storage == Storage::Native ? PlainElementSize(f.type) : 8;
}

StringRep** Handle(RecordRep& r, const RecordField& f)
{
    return reinterpret_cast<StringRep**>(r.data + f.offset);
}

StringRep* const* Handle(const RecordRep& r, const RecordField& f)
{
    return reinterpret_cast<StringRep* const*>(r.data + f.offset);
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
        offset = (offset + align - 1) / align * align;
        f.offset = offset;
        offset += static_cast<uint32_t>(FieldSize(f));
    }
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
        return f.record ? Value::AdoptRecord(NewRecord(*f.record)) : Value();
    case VType::Array:
        if (f.bounds.empty())
            return Value::AdoptArray(NewUndimensionedArray(f.elementType, f.record));
        return Value::AdoptArray(NewArray(f.elementType, f.bounds, true, f.record));
    default:
        return Value();
    }
}

Value* Cell(RecordRep& r, const RecordField& f)
{
    return reinterpret_cast<Value*>(r.data + f.offset);
}

const Value* Cell(const RecordRep& r, const RecordField& f)
{
    return reinterpret_cast<const Value*>(r.data + f.offset);
}

RecordRep* Allocate(const RecordLayout& layout)
{
    size_t bytes = offsetof(RecordRep, data) + (layout.size ? layout.size : 1);
    void* p = std::aligned_alloc(alignof(RecordRep), (bytes + alignof(RecordRep) - 1) / alignof(RecordRep) *
                                                         alignof(RecordRep));
    if (!p)
        Raise(RunError::OutOfMemory);
    auto* r = static_cast<RecordRep*>(p);
    r->refs = 1;
    r->layout = &layout;
    std::memset(r->data, 0, layout.size);
    return r;
}

} // namespace

RecordLayout RecordLayout::Sequential(std::string name, std::vector<RecordField> fields)
{
    for (auto& f : fields)
        f.storage = PlainElementSize(f.type) ? Storage::Native : Storage::Cell;
    return LayOut(std::move(name), std::move(fields));
}

RecordLayout RecordLayout::CStruct(std::string name, std::vector<RecordField> fields)
{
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

int RecordLayout::FindField(std::string_view wanted) const
{
    for (size_t i = 0; i < fields.size(); ++i)
    {
        const std::string& n = fields[i].name;
        if (n.size() != wanted.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < n.size() && same; ++k)
            same = ToLowerChar(static_cast<unsigned char>(n[k])) == ToLowerChar(static_cast<unsigned char>(wanted[k]));
        if (same)
            return static_cast<int>(i);
    }
    return -1;
}

RecordRep* NewRecord(const RecordLayout& layout)
{
    RecordRep* r = Allocate(layout);
    size_t built = 0;
    try
    {
        for (; built < layout.fields.size(); ++built)
            if (IsCellField(layout.fields[built]))
                new (Cell(*r, layout.fields[built])) Value(DefaultField(layout.fields[built]));
    }
    catch (...)
    {
        for (size_t i = 0; i < built; ++i)
            if (IsCellField(layout.fields[i]))
                Cell(*r, layout.fields[i])->~Value();
        std::free(r);
        throw;
    }
    return r;
}

RecordRep* CloneRecord(const RecordRep& source)
{
    const RecordLayout& layout = *source.layout;
    RecordRep* r = Allocate(layout);
    std::memcpy(r->data, source.data, layout.size);
    for (const auto& f : layout.fields)
    {
        if (f.storage == Storage::StringHandle)
            RetainString(*Handle(*r, f));
        if (!IsCellField(f))
            continue;
        Value* cell = new (Cell(*r, f)) Value(*Cell(source, f));
        if (cell->IsRecord())
            cell->MutableRecord();
    }
    return r;
}

void ReleaseRecord(RecordRep* rep)
{
    if (!rep || --rep->refs != 0)
        return;
    for (const auto& f : rep->layout->fields)
    {
        if (IsCellField(f))
            Cell(*rep, f)->~Value();
        else if (f.storage == Storage::StringHandle)
            ReleaseString(*Handle(*rep, f));
    }
    std::free(rep);
}

Value GetField(const RecordRep& record, int field)
{
    if (field < 0 || static_cast<size_t>(field) >= record.layout->fields.size())
        Raise(RunError::MemberNotSupported);
    const RecordField& f = record.layout->fields[static_cast<size_t>(field)];
    const std::byte* p = record.data + f.offset;
    if (f.storage == Storage::StringHandle)
    {
        StringRep* rep = *Handle(record, f);
        RetainString(rep);
        return Value::AdoptString(rep);
    }
    if (f.storage == Storage::Native)
        return LoadPlain(f.type, p);
    return *Cell(record, f);
}

void SetField(RecordRep& record, int field, const Value& value)
{
    if (field < 0 || static_cast<size_t>(field) >= record.layout->fields.size())
        Raise(RunError::MemberNotSupported);
    const RecordField& f = record.layout->fields[static_cast<size_t>(field)];
    std::byte* p = record.data + f.offset;
    if (f.storage == Storage::StringHandle)
    {
        Value text = ConvertTo(value, VType::String);
        StringRep* rep = text.RawStringRep();
        RetainString(rep);
        ReleaseString(*Handle(record, f));
        *Handle(record, f) = rep;
        return;
    }
    if (f.storage == Storage::Native)
        return StorePlain(f.type, p, value);
    switch (f.type)
    {
    case VType::Variant:
        *Cell(record, f) = value;
        return;
    case VType::String:
        *Cell(record, f) = f.fixedLength > 0 ? FixLength(value, f.fixedLength) : ConvertTo(value, VType::String);
        return;
    case VType::Record:
        if (!value.IsRecord() || value.RawRecord()->layout != f.record)
            Raise(RunError::TypeMismatch);
        {
            Value copy = value;
            copy.MutableRecord();
            *Cell(record, f) = std::move(copy);
        }
        return;
    case VType::Array:
        if (!value.IsArray() || value.RawArray()->elemType != f.elementType || !f.bounds.empty())
            Raise(RunError::TypeMismatch);
        *Cell(record, f) = value;
        return;
    default:
        *Cell(record, f) = ConvertTo(value, f.type);
        return;
    }
}

} // namespace quill
