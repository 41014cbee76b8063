// Arrays and records: bounds, ReDim rules, copy semantics, record layouts.
#include "quill/array.h"
#include "quill/value_convert.h"
#include "quill/value_record.h"

#include "quill/tests/value_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quill;
using namespace quill::test;

namespace
{

// Exercises array and record bodies. Subscripts map to a column-major flat index with bound
// checks, and assignments convert to the element type. ReDim and Erase follow the fixed, dynamic,
// Preserve and lock rules, and host limits cap string lengths and element counts. Get and Set wrap
// FlatIndex around GetElement and SetElement. Records built from Int32Fields, Sequential or
// CStruct layouts are copied as values, nested parts included. Arrays of records hold consecutive
// structs that a module can read in place.
Value Get(const Value& array, std::initializer_list<int32_t> subscripts)
{
    // FlatIndex takes a vector, so the braced list is copied into one.
    std::vector<int32_t> s(subscripts);
    return GetElement(*array.RawArray(), FlatIndex(*array.RawArray(), s));
}

void Set(Value& array, std::initializer_list<int32_t> subscripts, const Value& v)
{
    std::vector<int32_t> s(subscripts);
    // MutableArray splits a body shared with a copy before the write, which keeps copies
    // independent in the tests below.
    ArrayRep* a = array.MutableArray();
    SetElement(*a, FlatIndex(*a, s), v);
}

} // namespace

TEST(ValueArray, BoundsAndSubscripts)
{
    ArrayBound b[] = {{1, 10}, {0, 3}};
    // The last argument marks the array fixed, as the refusal with error 10 further down shows.
    // Long elements start at 0.
    Value a = Value::AdoptArray(NewArray(VType::Long, b, true));
    EXPECT_EQ(ArrayLBound(*a.RawArray(), 1), 1);
    EXPECT_EQ(ArrayUBound(*a.RawArray(), 1), 10);
    EXPECT_EQ(ArrayUBound(*a.RawArray(), 2), 3);
    // Asking for dimension 3 of a two-dimensional array raises 9.
    EXPECT_EQ(ErrorOf([&] { ArrayUBound(*a.RawArray(), 3); }), 9);
    Set(a, {10, 3}, Value::Double(2.5)); // converted like an assignment: 2.5 -> 2
    EXPECT_EQ(Get(a, {10, 3}).RawLong(), 2);
    EXPECT_EQ(Get(a, {1, 0}).RawLong(), 0);
    // Each subscript is checked against its own dimension, and a subscript list of the wrong
    // length also raises 9.
    EXPECT_EQ(ErrorOf([&] { Get(a, {11, 0}); }), 9);
    EXPECT_EQ(ErrorOf([&] { Get(a, {0, 0}); }), 9);
    EXPECT_EQ(ErrorOf([&] { Get(a, {1}); }), 9);
    // Text that is not a number cannot become a Long element and raises 13, while 3e9 lies beyond
    // the Long range and raises 6.
    EXPECT_EQ(ErrorOf([&] { Set(a, {1, 0}, Value::Utf8("x")); }), 13);
    EXPECT_EQ(ErrorOf([&] { Set(a, {1, 0}, Value::Double(3e9)); }), 6);
    // Column-major: the first subscript varies fastest.
    EXPECT_EQ(FlatIndex(*a.RawArray(), std::vector<int32_t>{2, 0}), 1);
    // With lower bounds 1 and 0 and a first dimension of 10 elements, {2,0} gives (2-1) + 0*10 = 1
    // and {1,1} gives 0 + 1*10 = 10.
    EXPECT_EQ(FlatIndex(*a.RawArray(), std::vector<int32_t>{1, 1}), 10);
}

TEST(ValueArray, CopiesAreIndependent)
{
    ArrayBound b[] = {{0, 2}};
    Value a = Value::AdoptArray(NewArray(VType::String, b, false));
    // A new String array starts with string elements, not Empty ones.
    EXPECT_TRUE(Get(a, {0}).IsString());
    Set(a, {0}, Value::Utf8("one"));
    // The copy shares the body until Set calls MutableArray, so only copy sees "two".
    Value copy = a;
    Set(copy, {0}, Value::Utf8("two"));
    EXPECT_EQ(Utf16ToUtf8(Get(a, {0}).RawString()), "one");
    EXPECT_EQ(Utf16ToUtf8(Get(copy, {0}).RawString()), "two");
}

TEST(ValueArray, ReDimRules)
{
    // An undimensioned array has no bounds to report, so UBound raises 9.
    Value a = Value::AdoptArray(NewUndimensionedArray(VType::Integer));
    EXPECT_EQ(ErrorOf([&] { ArrayUBound(*a.RawArray(), 1); }), 9);
    ArrayBound b1[] = {{1, 3}};
    ReDimArray(a, VType::Integer, b1, false);
    Set(a, {3}, Value::Integer(7));
    ArrayBound b2[] = {{1, 5}};
    // Preserve keeps element 3 and fills the new slots with 0. Shrinking to 2 then drops element
    // 3.
    ReDimArray(a, VType::Integer, b2, true);
    EXPECT_EQ(Get(a, {3}).RawInteger(), 7);
    EXPECT_EQ(Get(a, {5}).RawInteger(), 0);
    ArrayBound shrink[] = {{1, 2}};
    ReDimArray(a, VType::Integer, shrink, true);
    EXPECT_EQ(ErrorOf([&] { Get(a, {3}); }), 9);
    ReDimArray(a, VType::Integer, b2, false); // without Preserve the contents go
    EXPECT_EQ(Get(a, {1}).RawInteger(), 0);

    // Preserve changes only the last upper bound.
    ArrayBound m1[] = {{0, 2}, {0, 2}};
    // Without Preserve the shape may change freely, here from one dimension to two.
    ReDimArray(a, VType::Integer, m1, false);
    Set(a, {2, 1}, Value::Integer(9));
    ArrayBound lastGrows[] = {{0, 2}, {0, 4}};
    // Growing the last upper bound from 2 to 4 keeps element (2,1).
    ReDimArray(a, VType::Integer, lastGrows, true);
    EXPECT_EQ(Get(a, {2, 1}).RawInteger(), 9);
    ArrayBound firstGrows[] = {{0, 3}, {0, 4}};
    // With Preserve, growing the first dimension, moving a lower bound or changing the dimension
    // count each raise 9.
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Integer, firstGrows, true); }), 9);
    ArrayBound lowerMoves[] = {{0, 2}, {1, 4}};
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Integer, lowerMoves, true); }), 9);
    ArrayBound oneDim[] = {{0, 2}};
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Integer, oneDim, true); }), 9);

    Value fixed = Value::AdoptArray(NewArray(VType::Long, oneDim, true));
    // A fixed array refuses ReDim with 10. A dynamic array with nonzero locks refuses both ReDim
    // and Erase, and locks is then reset so later ReDims run.
    EXPECT_EQ(ErrorOf([&] { ReDimArray(fixed, VType::Long, oneDim, false); }), 10);
    a.MutableArray()->locks = 1;
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Integer, oneDim, false); }), 10);
    EXPECT_EQ(ErrorOf([&] { EraseArray(a); }), 10);
    a.MutableArray()->locks = 0;

    ArrayBound nine[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    // Nine dimensions are refused with 9.
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Integer, nine, false); }), 9);
    ArrayBound huge[] = {{0, 2000000000}};
    // 2000000001 Double elements raise 7 rather than being allocated, and a lower bound above the
    // upper bound raises 9.
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Double, huge, false); }), 7);
    ArrayBound backwards[] = {{5, 1}};
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Integer, backwards, false); }), 9);
}

TEST(ValueArray, EraseKeepsFixedShapeAndDropsDynamic)
{
    ArrayBound b[] = {{1, 3}};
    Value fixed = Value::AdoptArray(NewArray(VType::Variant, b, true));
    Set(fixed, {2}, Value::Utf8("x"));
    // Erasing a fixed array resets each element but keeps bounds 1 to 3. A dynamic array loses its
    // dimensions.
    EraseArray(fixed);
    EXPECT_TRUE(Get(fixed, {2}).IsEmpty());
    EXPECT_EQ(ArrayUBound(*fixed.RawArray(), 1), 3);
    Value dynamic = Value::AdoptArray(NewArray(VType::Variant, b, false));
    EraseArray(dynamic);
    EXPECT_EQ(dynamic.RawArray()->dims, 0);
}

TEST(ValueRecord, ScriptTypesAndModuleRecords)
{
    RecordLayout rect = RecordLayout::Int32Fields("Rect", {"Left", "Top", "Right", "Bottom"});
    // Four int32 fields make 16 bytes.
    EXPECT_EQ(rect.size, 16u);
    Value r = Value::AdoptRecord(NewRecord(rect));
    // FindField matches the name regardless of case, and 640.4 is converted to 640 on assignment.
    SetField(*r.MutableRecord(), rect.FindField("right"), Value::Double(640.4));
    int32_t raw[4];
    // The record body is plain bytes, so memcpy finds Right at raw[2] and untouched fields at 0.
    std::memcpy(raw, r.RawRecord()->data, sizeof raw);
    EXPECT_EQ(raw[2], 640); // consecutive int32, written in place
    EXPECT_EQ(raw[0], 0);

    RecordField name{"Name", VType::String};
    name.fixedLength = 4;
    RecordLayout person = RecordLayout::Sequential(
        "Person", {name, RecordField{"Age", VType::Integer}, RecordField{"Where", VType::Record, &rect},
                   RecordField{"Any", VType::Variant}});
    Value p = Value::AdoptRecord(NewRecord(person));
    // A fixed-length string field starts as four spaces and truncates longer text to four
    // characters.
    EXPECT_EQ(Utf16ToUtf8(GetField(*p.RawRecord(), 0).RawString()), "    ");
    SetField(*p.MutableRecord(), 0, Value::Utf8("Johanna"));
    EXPECT_EQ(Utf16ToUtf8(GetField(*p.RawRecord(), 0).RawString()), "Joha");
    // Text into the Integer field and a number into the nested record field both raise 13. A
    // record of the nested layout is accepted.
    EXPECT_EQ(ErrorOf([&] { SetField(*p.MutableRecord(), 1, Value::Utf8("old")); }), 13);
    EXPECT_EQ(ErrorOf([&] { SetField(*p.MutableRecord(), 2, Value::Integer(1)); }), 13);
    SetField(*p.MutableRecord(), 2, r);

    // Records are values: a copy changes alone, nested records included.
    Value copy = p;
    // Setting the Variant field of the copy leaves p's field Empty. Changing the nested record
    // taken from copy does not reach p's nested Left either.
    SetField(*copy.MutableRecord(), 3, Value::Integer(5));
    EXPECT_TRUE(GetField(*p.RawRecord(), 3).IsEmpty());
    Value inner = GetField(*copy.RawRecord(), 2);
    SetField(*inner.MutableRecord(), 0, Value::Integer(1));
    EXPECT_EQ(GetField(*GetField(*p.RawRecord(), 2).RawRecord(), 0).RawLong(), 0);

    RecordLayout cs = RecordLayout::CStruct(
        "Mixed", {RecordField{"Flag", VType::Byte}, RecordField{"Label", VType::String}, RecordField{"X", VType::Double}});
    // In the C layout, the String after a one-byte field starts at offset 8 and the Double at 16.
    EXPECT_EQ(cs.fields[1].offset, 8u);
    EXPECT_EQ(cs.fields[2].offset, 16u);
    Value m = Value::AdoptRecord(NewRecord(cs));
    SetField(*m.MutableRecord(), 1, Value::Integer(42));
    Value m2 = m;
    // MutableRecord splits the shared m2. The Integer 42, stored as text in the String field,
    // survives the copy.
    m2.MutableRecord();
    EXPECT_EQ(Utf16ToUtf8(GetField(*m2.RawRecord(), 1).RawString()), "42");
}

TEST(ValueString, AppendInPlaceAndLimits)
{
    Value s = Value::Utf8("ab");
    Value shared = s;
    // s was shared, so the append gives s its own body and shared keeps "ab". After 1000 more
    // single-character appends the length is 4 + 1000.
    s.AppendString(u"cd");
    EXPECT_EQ(Utf16ToUtf8(s.RawString()), "abcd");
    EXPECT_EQ(Utf16ToUtf8(shared.RawString()), "ab");
    for (int i = 0; i < 1000; ++i)
        s.AppendString(u"x");
    EXPECT_EQ(s.RawString().size(), 1004u);
    // A length one past kMaxStringLength raises 14.
    EXPECT_EQ(ErrorOf([] { NewStringRep(kMaxStringLength + 1); }), 14);
    // A multi-byte UTF-8 string round-trips through UTF-16 unchanged, and an invalid lone byte
    // decodes to U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("h\xC3\xA9\xF0\x9F\x98\x80")), "h\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u); // a character outside the BMP counts 2
    EXPECT_EQ(Utf8ToUtf16("\xFF").at(0), 0xFFFD);
}

TEST(ValueObject, HooksBalanceReferences)
{
    static int balance = 0;
    ObjectHooks hooks;
    hooks.addRef = [](void*, void*, uint32_t) { ++balance; };
    hooks.release = [](void*, void*, uint32_t) { --balance; };
    SetObjectHooks(hooks);
    int object = 0;
    {
        // a and b add one reference each, and moving b into c adds none, so balance is 2.
        Value a = Value::Object(&object, 3);
        Value b = a;
        Value c = std::move(b);
        EXPECT_EQ(balance, 2);
        ArrayBound bound[] = {{0, 1}};
        Value arr = Value::AdoptArray(NewArray(VType::Variant, bound, false));
        // Storing a in the array adds a third reference, and splitting arr2 from arr copies the
        // element for a fourth. Leaving the scope releases all four.
        SetElement(*arr.MutableArray(), 0, a);
        Value arr2 = arr;
        arr2.MutableArray();
        EXPECT_EQ(balance, 4);
    }
    EXPECT_EQ(balance, 0);
    // Hooks are global, so the empty set is put back for later tests.
    SetObjectHooks(ObjectHooks{});
}

TEST(ValueLimits, HostSettableLimitsRaiseErrors)
{
    SetMaxStringLength(10);
    Value s = Value::Utf8("12345");
    // Five plus five reaches the limit of 10 exactly. One more character raises 14 and leaves the
    // string as it was.
    s.AppendString(u"67890");
    EXPECT_EQ(ErrorOf([&] { s.AppendString(u"x"); }), 14);
    EXPECT_EQ(Utf16ToUtf8(s.RawString()), "1234567890");
    SetMaxStringLength(0); // back to the default
    // After the reset the same append succeeds.
    s.AppendString(u"x");

    SetMaxArrayElements(100);
    Value a;
    ArrayBound ok[] = {{1, 10}, {1, 10}};
    // 10 x 10 = 100 elements fits the limit. 10 x 11 = 110 raises 7, and the Preserve ReDim leaves
    // the bounds untouched.
    ReDimArray(a, VType::Variant, ok, false);
    ArrayBound tooMany[] = {{1, 10}, {1, 11}};
    EXPECT_EQ(ErrorOf([&] { ReDimArray(a, VType::Variant, tooMany, true); }), 7);
    EXPECT_EQ(ArrayUBound(*a.RawArray(), 2), 10); // the failed ReDim left it as it was
    SetMaxArrayElements(0);
    // With the limit reset, the same ReDim goes through.
    ReDimArray(a, VType::Variant, tooMany, true);
}

TEST(ValueRecord, ArraysOfRecordsAreConsecutiveStructs)
{
    RecordLayout rect = RecordLayout::Int32Fields("Rect", {"Left", "Top", "Right", "Bottom"});
    ArrayBound b[] = {{1, 3}};
    // The layout pointer gives each element the size of a Rect, 16 bytes.
    Value rects = Value::AdoptArray(NewArray(VType::Record, b, false, &rect));
    Value r = Value::AdoptRecord(NewRecord(rect));
    SetField(*r.MutableRecord(), 2, Value::Long(640));
    // Set copies the record into the element, so later changes to r do not reach it.
    Set(rects, {2}, r);
    SetField(*r.MutableRecord(), 2, Value::Long(1)); // the element keeps its own copy
    // A module reads the elements as int32[3][4].
    auto* raw = static_cast<int32_t*>(rects.RawArray()->data);
    // Subscript 2 is the second struct, starting at raw[4], so its Right is raw[4 + 2].
    EXPECT_EQ(raw[4 + 2], 640);
    EXPECT_EQ(GetField(*Get(rects, {2}).RawRecord(), 2).RawLong(), 640);
    // In place through the element's address, as `rects(3).Top = 5` does.
    auto* third = static_cast<std::byte*>(ElementAddress(*rects.MutableArray(), 2));
    // The third struct starts at raw[8], so Top, field 1, is raw[8 + 1].
    SetFieldAt(rect, third, 1, Value::Integer(5));
    EXPECT_EQ(raw[8 + 1], 5);
    // A Long cannot replace a record element.
    EXPECT_EQ(ErrorOf([&] { Set(rects, {1}, Value::Long(1)); }), 13);

    ArrayBound grow[] = {{1, 5}};
    Value shared = rects;
    // ReDim splits rects from shared. rects keeps 640 and gains zeroed elements 4 and 5, while
    // shared still ends at 3.
    ReDimArray(rects, VType::Record, grow, true);
    EXPECT_EQ(GetField(*Get(rects, {2}).RawRecord(), 2).RawLong(), 640);
    EXPECT_EQ(GetField(*Get(rects, {5}).RawRecord(), 2).RawLong(), 0);
    EXPECT_EQ(ArrayUBound(*shared.RawArray(), 1), 3);

    // Records with strings and nested values keep their references straight.
    RecordField label{"Label", VType::String};
    RecordLayout item = RecordLayout::CStruct("Item", {RecordField{"Id", VType::Long}, label});
    RecordLayout holder = RecordLayout::Sequential("Holder", {RecordField{"Name", VType::String},
                                                              RecordField{"Any", VType::Variant},
                                                              RecordField{"Inner", VType::Record, &item}});
    // A fixed array of Holder records, each carrying strings, a Variant and a nested C-layout
    // record.
    Value items = Value::AdoptArray(NewArray(VType::Record, b, true, &holder));
    Value h = Value::AdoptRecord(NewRecord(holder));
    SetField(*h.MutableRecord(), 0, Value::Utf8("first"));
    SetField(*h.MutableRecord(), 1, Value::Utf8("any"));
    Value inner = Value::AdoptRecord(NewRecord(item));
    SetField(*inner.MutableRecord(), 1, Value::Utf8("label"));
    SetField(*h.MutableRecord(), 2, inner);
    for (int32_t i = 1; i <= 3; ++i)
        Set(items, {i}, h);
    Value copy = items;
    // Replacing element 1 of the copy splits it off, so items still reads "first" and the nested
    // label.
    Set(copy, {1}, Value::AdoptRecord(NewRecord(holder)));
    EXPECT_EQ(Text(GetField(*Get(items, {1}).RawRecord(), 0)), "first");
    EXPECT_EQ(Text(GetField(*GetField(*Get(items, {3}).RawRecord(), 2).RawRecord(), 1)), "label");
    EraseArray(items); // fixed: elements back to their defaults
    // Erase empties the strings in items, while copy, already split off, keeps its contents.
    EXPECT_EQ(Text(GetField(*Get(items, {1}).RawRecord(), 0)), "");
    EXPECT_EQ(Text(GetField(*Get(copy, {2}).RawRecord(), 0)), "first");
}
