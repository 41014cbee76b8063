// Values across the engine interface: layout, ownership and refusal of bad variants.
#include "quill/tests/value_test_support.h"
#include "quill/value_abi.h"
#include "quill/value_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace quill;
using namespace quill::test;

// Checks how Values cross to and from the flat qzVARIANT. ReleaseToVariant hands ownership out and
// leaves the source Empty, and AdoptVariant takes it back and resets the variant to Empty.
// CopyVariant and ClearVariant add or drop one reference without moving ownership. Strings, arrays
// and records travel as handles to the same bodies, so reference counts and in-place writes show
// on both sides. Object variants carry their class id and run the installed hooks. Unknown,
// mislabelled or null-bodied variants raise 13.
TEST(ValueAbi, ScalarsKeepTheirBytesBothWays)
{
    Value values[] = {Value(),
                      Value::Null(),
                      Value::Integer(-2),
                      Value::Long(123456),
                      Value::Single(1.5f),
                      Value::Double(-2.25),
                      Value::CurrencyScaled(12345),
                      Value::Date(46369.5),
                      Value::Boolean(true),
                      Value::Byte(200),
                      Value::Error(5),
                      Value::Missing()};
    for (const Value& original : values)
    {
        Value copy = original;
        // copy is a named Value so the next check can see that the move emptied it.
        qzVARIANT v = ReleaseToVariant(std::move(copy));
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_EQ(v.type, static_cast<uint16_t>(original.Type()));
        // Adopting takes the payload back and resets the variant to Empty, so nothing is owned
        // twice.
        Value back = AdoptVariant(v);
        EXPECT_EQ(v.type, QZVT_EMPTY);
        EXPECT_EQ(back.Type(), original.Type());
        EXPECT_EQ(back.DebugText(), original.DebugText());
    }
    // True travels as -1 with all bits set, and Currency travels as its scaled integer unchanged.
    qzVARIANT b = ReleaseToVariant(Value::Boolean(true));
    EXPECT_EQ(b.boolVal, -1);
    qzVARIANT c = ReleaseToVariant(Value::CurrencyScaled(15000));
    EXPECT_EQ(c.cyVal, 15000);
}

TEST(ValueAbi, StringsArraysAndRecordsShareTheirBodies)
{
    Value s = Value::Utf8("text");
    // Value(s) shares the body, so the variant holds the second reference. CopyVariant adds a
    // third, and ClearVariant drops one, leaving s and copy.
    qzVARIANT v = ReleaseToVariant(Value(s));
    EXPECT_EQ(FromStringHandle(v.strVal), s.RawStringRep());
    EXPECT_EQ(s.RawStringRep()->refs, 2u);
    Value copy = CopyVariant(v);
    EXPECT_EQ(s.RawStringRep()->refs, 3u);
    ClearVariant(v);
    EXPECT_EQ(s.RawStringRep()->refs, 2u);
    EXPECT_EQ(v.type, QZVT_EMPTY);

    ArrayBound b[] = {{1, 3}};
    Value a = Value::AdoptArray(NewArray(VType::String, b, false));
    SetElement(*a.MutableArray(), 1, Value::Utf8("x"));
    qzVARIANT av = ReleaseToVariant(Value(a));
    EXPECT_EQ(av.type, QZVT_ARRAY | QZVT_STRING);
    // A module sees string elements as handles.
    auto* handles = static_cast<qzHSTRING*>(FromArrayHandle(av.arrVal)->data);
    // An element never assigned stays a null handle rather than an allocated empty string.
    EXPECT_EQ(handles[0], nullptr);
    EXPECT_EQ(Utf16ToUtf8(StringView(FromStringHandle(handles[1]))), "x");
    ClearVariant(av);

    RecordLayout rect = RecordLayout::Int32Fields("Rect", {"Left", "Top", "Right", "Bottom"});
    Value r = Value::AdoptRecord(NewRecord(rect));
    qzVARIANT rv = ReleaseToVariant(Value(r));
    // recVal points at the field bytes. Index 3 of four consecutive int32 fields is byte offset
    // 12, and the write shows in r because the body is shared.
    static_cast<int32_t*>(rv.recVal)[3] = 480; // a module writes Bottom in place
    EXPECT_EQ(GetField(*r.RawRecord(), 3).RawLong(), 480);
    EXPECT_EQ(RecordFromFields(rv.recVal), r.RawRecord());
    ClearVariant(rv);
}

TEST(ValueAbi, ObjectsCarryTheirClassAndStayBalanced)
{
    static int balance = 0;
    ObjectHooks hooks;
    // Class 7 moves balance by 1 and any other id by 1000, so reaching exactly 3 also proves the
    // id survived the round trip: o, the released copy and the CopyVariant result hold one
    // reference each.
    hooks.addRef = [](void*, void*, uint32_t classId) { balance += classId == 7 ? 1 : 1000; };
    hooks.release = [](void*, void*, uint32_t classId) { balance -= classId == 7 ? 1 : 1000; };
    SetObjectHooks(hooks);
    int object = 0;
    {
        Value o = Value::Object(&object, 7);
        qzVARIANT v = ReleaseToVariant(Value(o));
        EXPECT_EQ(v.type, QZVT_OBJECT);
        EXPECT_EQ(v.reserved1, 7);
        EXPECT_EQ(v.objVal, &object);
        Value copy = CopyVariant(v);
        EXPECT_EQ(copy.ClassId(), 7);
        EXPECT_EQ(balance, 3);
        ClearVariant(v);
    }
    // ClearVariant dropped one reference, and leaving the scope releases o and copy.
    EXPECT_EQ(balance, 0);
    SetObjectHooks(ObjectHooks{});
}

TEST(ValueAbi, RefusesVariantsItDidNotMake)
{
    struct
    {
        uint16_t type;
        bool known;
    } codes[] = {{QZVT_LONG, true},  {14, false},          {16, false},          {0x00FF, false},
                 {QZVT_ARRAY | QZVT_VARIANT, true},      {QZVT_ARRAY | QZVT_EMPTY, false},
                 {QZVT_ARRAY | 99, false},               {QZVT_VARIANT, false}};
    // Variant is accepted as an array element type but not on its own, and Empty is refused as an
    // element type.
    for (auto c : codes)
        EXPECT_EQ(IsKnownVariantType(c.type), c.known) << c.type;

    qzVARIANT bad{};
    // An unknown type with an arbitrary payload is refused before any of the payload is used.
    bad.type = 99;
    bad.raw = 0x1234;
    EXPECT_EQ(ErrorOf([&] { AdoptVariant(bad); }), 13);
    ClearVariant(bad); // harmless: nothing of it is trusted
    EXPECT_EQ(bad.type, QZVT_EMPTY);

    qzVARIANT nullArray{};
    nullArray.type = QZVT_ARRAY | QZVT_LONG;
    EXPECT_EQ(ErrorOf([&] { CopyVariant(nullArray); }), 13);

    ArrayBound b[] = {{0, 1}};
    Value longs = Value::AdoptArray(NewArray(VType::Long, b, false));
    qzVARIANT mislabelled = ReleaseToVariant(Value(longs));
    // The body holds Longs but the label claims Double, and CopyVariant catches the mismatch. The
    // true label is put back so ClearVariant drops the one extra reference, bringing refs back to
    // 1.
    mislabelled.type = QZVT_ARRAY | QZVT_DOUBLE;
    EXPECT_EQ(ErrorOf([&] { CopyVariant(mislabelled); }), 13);
    mislabelled.type = QZVT_ARRAY | QZVT_LONG;
    ClearVariant(mislabelled);
    EXPECT_EQ(longs.RawArray()->refs, 1u);

    qzVARIANT nullString{};
    nullString.type = QZVT_STRING;
    EXPECT_EQ(Text(CopyVariant(nullString)), ""); // a null string handle is ""
}

TEST(ValueAbi, OutlandishNumbersFromModulesRaiseInsteadOfCrashing)
{
    qzVARIANT v{};
    v.type = QZVT_DATE;
    // Copying in does not check the number. The NaN date, the far-off date and the infinite Double
    // raise 6 only once they are converted or used in arithmetic.
    v.date = std::numeric_limits<double>::quiet_NaN();
    Value d = CopyVariant(v);
    EXPECT_EQ(ErrorOf([&] { ToText(d); }), 6);
    v.date = 1e300;
    Value far = CopyVariant(v);
    EXPECT_EQ(ErrorOf([&] { ToText(far); }), 6);
    v.type = QZVT_DOUBLE;
    v.dblVal = std::numeric_limits<double>::infinity();
    Value inf = CopyVariant(v);
    EXPECT_EQ(ErrorOf([&] { ToLong(inf); }), 6);
    EXPECT_EQ(ErrorOf([&] { Add(inf, Value::Integer(1)); }), 6);
}
