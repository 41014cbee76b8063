// Values across the engine interface: a Value and the interface's 16-byte
// variant share one layout (type code, an object's class id, payload), so a
// value passes to a module as its bytes under each side's ownership rule.
#pragma once

#include "quill/array.h"
#include "quill/qzvm.h"
#include "quill/value.h"
#include "quill/value_record.h"

#include <cstddef>

namespace quill
{

// An engine string handle is the string body itself (null reads as ""), an
// array handle the array body, and a record travels as the address of its
// fields, which is what a module reads and writes in place.
inline qzHSTRING ToStringHandle(StringRep* rep)
{
    return reinterpret_cast<qzHSTRING>(rep);
}
inline StringRep* FromStringHandle(qzHSTRING handle)
{
    return reinterpret_cast<StringRep*>(handle);
}
inline qzHARRAY ToArrayHandle(ArrayRep* rep)
{
    return reinterpret_cast<qzHARRAY>(rep);
}
inline ArrayRep* FromArrayHandle(qzHARRAY handle)
{
    return reinterpret_cast<ArrayRep*>(handle);
}
inline RecordRep* RecordFromFields(void* fields)
{
    return reinterpret_cast<RecordRep*>(static_cast<std::byte*>(fields) - offsetof(RecordRep, data));
}

// Whether `type` is a variant type this engine creates: anything else coming
// from a module is refused rather than read.
bool IsKnownVariantType(uint16_t type);

// Moves a value into a variant, which then owns what the value held.
qzVARIANT ReleaseToVariant(Value&& value);
// Takes over what a variant holds and leaves it Empty; 13 for an unknown type
// code or a null array or record.
Value AdoptVariant(qzVARIANT& variant);
// A value with its own reference to what the variant holds; same checks.
Value CopyVariant(const qzVARIANT& variant);
// Drops what a variant holds and makes it Empty.
void ClearVariant(qzVARIANT& variant);

} // namespace quill
