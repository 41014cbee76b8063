// Overloads that differ only in argument type, called by dispatch index the
// way the engine calls them once it has chosen by static type: Int64's
// Long and Int64 forms, and the collections' Item and RequestItem by number.
#include <gtest/gtest.h>

#include "core/object/int64.h"
#include "core/object/rte_collection.h"
#include "core/script/binding_table.h"
#include "core/tests/engine_stub/engine_stub.h"

namespace
{

using basekit_test::StubCall;

qzHTHREAD const kBindingOverloadsThread = reinterpret_cast<qzHTHREAD>(0x10);

// Runs index with the object in slot 1 and up to one argument in slot 2.
void BindingOverloadsDispatch(uint16_t index, StubCall& call, int32_t count)
{
    DispatchBindingCall(GetBindingTable(), nullptr, kBindingOverloadsThread, index, count, call.Args());
}

class BindingOverloads : public ::testing::Test
{
protected:
    void SetUp() override { basekit_test::ResetStub(); }
    void TearDown() override
    {
        for (CRteObject* o : m_owned)
        {
            o->Release();
        }
    }
    CInt64* NewInt64(int64_t value)
    {
        auto* v = new CInt64();
        v->Assign(value);
        m_owned.push_back(v);
        return v;
    }
    std::vector<CRteObject*> m_owned;
};

TEST_F(BindingOverloads, Int64LongAndInt64Forms)
{
    struct Case
    {
        uint16_t index;
        bool objectArg; // the Int64 form
        bool nothing;   // the argument is Nothing
        int64_t start;
        int32_t arg;
        int64_t expected;
    } cases[] = {
        {594, false, false, 10, -3, 7},           // Add (Long), sign-extended
        {595, true, false, 10, 5, 15},            // Add (Int64)
        {595, true, true, 10, 0, 10},             // Add Nothing: unchanged
        {597, true, false, 10, 4, 6},             // Subtract (Int64)
        {598, false, false, 3, -2, -6},           // Multiply (Long)
        {599, true, true, 3, 0, 0},               // Multiply by Nothing: 0
        {600, false, false, -9, 2, -4},           // Divide (Long)
        {601, true, false, 9, 3, 3},              // Divide (Int64)
        {607, false, false, -1, -16, -16},        // BitwiseAnd (Long), sign-extended
        {611, false, false, 0xFF, 0x0F, 0xF0},    // BitwiseXOr (Long)
        {591, true, true, 55, 0, 0},              // Assign Nothing: 0
        {589, false, false, 0, -1, -1},           // Assign (Long)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        CInt64* self = NewInt64(c.start);
        StubCall call(3);
        call.SetObject(1, static_cast<CRteObject*>(self));
        if (c.objectArg)
        {
            call.SetObject(2, c.nothing ? nullptr : static_cast<CRteObject*>(NewInt64(c.arg)));
        }
        else
        {
            call.SetLong(2, c.arg);
        }
        BindingOverloadsDispatch(c.index, call, 2);
        EXPECT_TRUE(basekit_test::Stub().errors.empty());
        EXPECT_EQ(self->GetValueInt64(), c.expected);
        basekit_test::ResetStub();
    }
}

TEST_F(BindingOverloads, Int64DivideByNothingAndComparisons)
{
    CInt64* self = NewInt64(8);
    StubCall call(3);
    call.SetObject(1, static_cast<CRteObject*>(self));
    call.SetObject(2, nullptr);
    BindingOverloadsDispatch(601, call, 2);
    ASSERT_EQ(basekit_test::Stub().errors.size(), 1u);
    EXPECT_EQ(basekit_test::Stub().errors[0].number, 10048);
    EXPECT_EQ(self->GetValueInt64(), 8);

    basekit_test::ResetStub();
    StubCall greater(3);
    greater.SetObject(1, static_cast<CRteObject*>(self));
    greater.SetLong(2, -1);
    BindingOverloadsDispatch(621, greater, 2); // IsGreaterThan (Long): 8 > -1
    EXPECT_EQ(greater.Slot(0).boolVal, -1);
    StubCall less(3);
    less.SetObject(1, static_cast<CRteObject*>(self));
    less.SetObject(2, nullptr);
    BindingOverloadsDispatch(626, less, 2); // IsLessThan (Int64) Nothing: 8 < 0
    EXPECT_EQ(less.Slot(0).boolVal, 0);
}

TEST_F(BindingOverloads, CollectionItemAndRequestItemByNumber)
{
    auto* coll = new CRteCollection();
    m_owned.push_back(coll);
    CInt64* first = NewInt64(1);
    coll->Add(first, "");
    StubCall item(3);
    item.SetObject(1, static_cast<CRteObject*>(coll));
    item.SetLong(2, 1);
    BindingOverloadsDispatch(139, item, 2);
    // The result slot holds the engine's reference, dropped with the call.
    EXPECT_EQ(item.Slot(0).objVal, first);
    // Out of range: Item raises, RequestItem answers Nothing.
    StubCall missing(3);
    missing.SetObject(1, static_cast<CRteObject*>(coll));
    missing.SetLong(2, 5);
    BindingOverloadsDispatch(139, missing, 2);
    ASSERT_EQ(basekit_test::Stub().errors.size(), 1u);
    EXPECT_EQ(basekit_test::Stub().errors[0].number, 10041);
    StubCall request(3);
    request.SetObject(1, static_cast<CRteObject*>(coll));
    request.SetLong(2, 5);
    BindingOverloadsDispatch(147, request, 2);
    EXPECT_EQ(basekit_test::Stub().errors.size(), 1u);
    EXPECT_EQ(request.Slot(0).objVal, nullptr);
}

TEST_F(BindingOverloads, EmptyEntriesRaiseInternalError)
{
    for (uint16_t index : {uint16_t(0), uint16_t(579), uint16_t(687), uint16_t(900)})
    {
        SCOPED_TRACE(index);
        basekit_test::ResetStub();
        StubCall call(2);
        BindingOverloadsDispatch(index, call, 0);
        ASSERT_EQ(basekit_test::Stub().errors.size(), 1u);
        EXPECT_EQ(basekit_test::Stub().errors[0].number, 10110);
        EXPECT_EQ(basekit_test::Stub().errors[0].fatal, 1);
    }
}

} // namespace
