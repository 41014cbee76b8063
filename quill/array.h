// Quill arrays: up to 8 dimensions with any lower bounds, fixed or dynamic,
// shared copy-on-write between values, with the ReDim, ReDim Preserve and
// Erase rules of the language. Elements are stored column-major (the first
// subscript varies fastest) so that Preserve on the last dimension is a resize.
#pragma once

#include "quill/value.h"

#include <cstdint>
#include <span>

namespace quill
{

struct RecordLayout;

inline constexpr int kMaxArrayDims = 8;
// Past this many bytes of elements an allocation raises error 7, and past the
// element limit (settable by the host, SetMaxArrayElements) too.
inline constexpr int64_t kMaxArrayBytes = int64_t(1) << 31;
inline constexpr int64_t kMaxArrayElements = int64_t(128) * 1024 * 1024;
void SetMaxArrayElements(int64_t elements);

struct ArrayBound
{
    int32_t lower;
    int32_t upper;
};

struct ArrayRep
{
    uint32_t refs;
    VType elemType; // Variant, String, Object, Record, or a plain scalar type
    uint8_t dims;   // 0 for a dynamic array not yet dimensioned
    bool fixed;     // declared with bounds: ReDim and Erase-deallocation refused
    int32_t locks;  // For Each or a ByRef element in use: ReDim and Erase refused
    int32_t fixedLength;         // String * n elements, else 0
    const RecordLayout* layout;  // element layout of a Record array
    int32_t lower[kMaxArrayDims];
    int32_t count[kMaxArrayDims];
    int64_t total;
    // Plain scalars packed at their own size, strings as StringRep* (null is
    // ""), records inline at their layout's size, everything else as Value
    // cells: the element layout modules see.
    void* data;
};

// Bytes one element takes in a plain-scalar array; 0 for other types.
size_t PlainElementSize(VType type);
// Bytes one element of a non-record type takes in an array's storage.
size_t ArrayElementSize(VType type);
// A plain scalar of `type` read from / converted and written to native memory.
Value LoadPlain(VType type, const void* where);
void StorePlain(VType type, void* where, const Value& value);

// A new array (one reference) with every element set to its type's default.
ArrayRep* NewArray(VType elemType, std::span<const ArrayBound> bounds, bool fixed,
                   const RecordLayout* layout = nullptr, int32_t fixedLength = 0);
// A dynamic array with no dimensions (what `Dim a() As T` holds).
ArrayRep* NewUndimensionedArray(VType elemType, const RecordLayout* layout = nullptr);
ArrayRep* CloneArray(const ArrayRep& source);
void ReleaseArray(ArrayRep* rep);

// The flat element index of a subscript list; raises 9 for a wrong count or
// a subscript out of its bounds.
int64_t FlatIndex(const ArrayRep& array, std::span<const int32_t> subscripts);
Value GetElement(const ArrayRep& array, int64_t flat);
// Stores `value` converted to the element type (13 or 6 when it does not fit).
void SetElement(ArrayRep& array, int64_t flat, const Value& value);
// Where an element lives, for ByRef passing and module array access.
void* ElementAddress(ArrayRep& array, int64_t flat);

// A String as a 0-based Byte array and back: each UTF-16 code unit is two bytes, low byte first. An odd
// count of bytes ends in a unit whose high byte is 0, so no byte is lost; `oddBytes` (a byte string of an odd
// count) leaves that high byte out.
Value BytesOfText(std::u16string_view text, bool oddBytes = false);
std::u16string TextOfBytes(const ArrayRep& bytes);

// ReDim [Preserve] of the array held by `target`: error 10 for a fixed or
// locked array; with Preserve only the last upper bound may change (else 9).
void ReDimArray(Value& target, VType elemType, std::span<const ArrayBound> bounds, bool preserve,
                const RecordLayout* layout = nullptr);
// Erase: a fixed array keeps its shape with default elements; a dynamic one
// loses its dimensions.
void EraseArray(Value& target);

// LBound/UBound of dimension `dim` (1-based); 9 when it has no such dimension.
int32_t ArrayLBound(const ArrayRep& array, int dim);
int32_t ArrayUBound(const ArrayRep& array, int dim);

// A Variant array of the given values with lower bound `base` (Array()).
Value MakeVariantArray(std::span<const Value> items, int32_t base);

} // namespace quill
