// User-type records: a layout descriptor (names, types and byte offsets) and
// record bodies laid out by it. Plain scalar fields sit at their offsets in
// native form, so a module record such as a rectangle of four int32 is read
// and written in place; strings, Variants, objects, arrays and nested records
// sit there as Value cells.
#pragma once

#include "quill/array.h"
#include "quill/value.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quill
{

struct RecordField
{
    RecordField() = default;
    RecordField(std::string fieldName, VType fieldType, const struct RecordLayout* nested = nullptr)
        : name(std::move(fieldName)), type(fieldType), record(nested)
    {
    }

    std::string name;
    VType type = VType::Variant;          // a scalar type, String, Variant, Object, Record or Array
    uint32_t offset = 0;                  // byte offset in the body
    int32_t fixedLength = 0;              // String * n
    const struct RecordLayout* record = nullptr; // nested record, or element layout of a record array
    VType elementType = VType::Variant;   // for Array fields
    std::vector<ArrayBound> bounds;       // for fixed Array fields (empty: dynamic)
    // Filled in by the layout builders: how the field is stored.
    enum class Storage : uint8_t
    {
        Native,       // the scalar itself
        Cell,         // a Value
        StringHandle, // a StringRep* (C-struct records that modules read)
    } storage = Storage::Native;
};

struct RecordLayout
{
    std::string name;
    std::vector<RecordField> fields;
    uint32_t size = 0;

    // Lays fields out in order with natural alignment (script Type blocks).
    static RecordLayout Sequential(std::string name, std::vector<RecordField> fields);
    // Consecutive int32 fields with no padding, as modules declare records.
    static RecordLayout Int32Fields(std::string name, const std::vector<std::string>& names);
    // The matching C struct of a module record: scalars at natural alignment,
    // String fields as one string handle pointer; other kinds are refused (13).
    static RecordLayout CStruct(std::string name, std::vector<RecordField> fields);
    // Case-insensitive; -1 when absent.
    int FindField(std::string_view name) const;
};

struct RecordRep
{
    uint32_t refs;
    const RecordLayout* layout;
    alignas(16) std::byte data[1];
};

RecordRep* NewRecord(const RecordLayout& layout);
RecordRep* CloneRecord(const RecordRep& source);
// A record holding a copy of fields laid out by `layout` (an array element).
RecordRep* NewRecordFrom(const RecordLayout& layout, const std::byte* fields);
void ReleaseRecord(RecordRep* rep);

Value GetField(const RecordRep& record, int field);
// Converts to the field's type (13/6 when it does not fit).
void SetField(RecordRep& record, int field, const Value& value);

// The same over fields in place (a record element of an array, or the
// fields a module holds): layout.size bytes at `fields`.
Value GetFieldAt(const RecordLayout& layout, const std::byte* fields, int field);
void SetFieldAt(const RecordLayout& layout, std::byte* fields, int field, const Value& value);
// Default fields into raw memory; copies of fields into raw memory; the end
// of fields (releasing what they hold).
void ConstructFields(const RecordLayout& layout, std::byte* fields);
void CopyFields(const RecordLayout& layout, std::byte* to, const std::byte* from);
void DestroyFields(const RecordLayout& layout, std::byte* fields);

} // namespace quill
