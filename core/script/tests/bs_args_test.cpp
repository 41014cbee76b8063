// CBSArgs: slot offsets of methods, the argument-number check of Str, the
// conversions of the readers and the result writers.
#include <gtest/gtest.h>

#include "common/rte_exception.h"
#include "core/script/bs_args.h"
#include "core/tests/engine_stub/engine_stub.h"

using basekit_test::StubCall;

namespace
{

class BSArgsTest : public ::testing::Test
{
protected:
    void SetUp() override { basekit_test::ResetStub(); }
    // Every string a reader locked must be unlocked again by the end of each test.
    void TearDown() override { EXPECT_EQ(basekit_test::Stub().lockedStrings, 0) << "a string was left locked"; }
};

// Returns the error number when Str throws, or 0 when it does not, and checks that the error is
// non-fatal with the fixed message.
int32_t StrError(const CBSArgs& args, int32_t n)
{
    try
    {
        args.Str(n);
    }
    catch (const CRteException& e)
    {
        EXPECT_FALSE(e.IsFatal());
        EXPECT_STREQ(e.ErrMsg(), "Internal Error accessing string argument");
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

} // namespace

TEST_F(BSArgsTest, MethodCallReadsArgumentsAfterTheObjectSlot)
{
    StubCall call(4);
    call.SetLong(1, 111); // the object's slot, read by the binding itself
    call.SetLong(2, 222);
    call.SetLong(3, -5);
    // As a method call, argument n is read from slot n + 1, so Long(1) is slot 2 and Long(2) is
    // slot 3.
    const CBSArgs args(call.Args(), "ol", nullptr, true);
    EXPECT_EQ(args.GetSlotOffset(), 1);
    EXPECT_EQ(args.GetArgCount(), 2);
    EXPECT_EQ(args.Long(1), 222);
    EXPECT_EQ(args.Long(2), -5);
    // -5 read unsigned is 0, not its two's-complement value.
    EXPECT_EQ(args.ULong(2), 0u) << "a negative Long reads as 0 unsigned";
}

TEST_F(BSArgsTest, StrChecksTheArgumentNumberAndCopiesTheText)
{
    StubCall call(4);
    call.SetString(1, "first");
    call.SetNullString(2);
    call.SetString(3, std::string("a\0b", 3));
    const CBSArgs args(call.Args(), "sss", nullptr, false);
    EXPECT_EQ(args.Str(1), "first");
    EXPECT_EQ(args.Str(2), "") << "a null handle is the empty string";
    EXPECT_EQ(args.Str(3), std::string("a\0b", 3)) << "an embedded NUL is kept";
    // With three arguments, numbers 0 and 4 are both out of range.
    EXPECT_EQ(StrError(args, 0), 10003);
    EXPECT_EQ(StrError(args, 4), 10003);

    // A null signature with count -1 gives zero arguments, so even Str(1) is out of range.
    const CBSArgs none(call.Args(), nullptr, nullptr, false, -1);
    EXPECT_EQ(none.GetArgCount(), 0);
    EXPECT_EQ(StrError(none, 1), 10003);

    // Optional arguments: the engine's count decides, not the signature.
    const CBSArgs optional(call.Args(), "s", nullptr, false, 3);
    EXPECT_EQ(optional.GetSignatureLength(), 1);
    EXPECT_EQ(optional.Str(3), std::string("a\0b", 3));
}

TEST_F(BSArgsTest, ReadersKeepTheEngineValues)
{
    StubCall call(4);
    call.SetInteger(1, -2);
    call.SetBoolean(2, -1);
    call.SetDouble(3, 2.5);
    const CBSArgs args(call.Args(), "ibd", nullptr, false);
    EXPECT_EQ(args.Int(1), -2) << "sign-extended";
    EXPECT_EQ(args.Bool(2), -1) << "the engine's true unchanged";
    EXPECT_DOUBLE_EQ(args.Double(3), 2.5);
    EXPECT_FLOAT_EQ(args.Single(3), 2.5f);
}

TEST_F(BSArgsTest, WritersFillTheResultSlot)
{
    StubCall call(1);
    // The result is always written to slot 0, the only slot here.
    const CBSArgs args(call.Args(), "", nullptr, false);

    args.ReturnStr(std::string("x\0y", 3));
    EXPECT_EQ(call.ResultString(), std::string("x\0y", 3));

    args.ReturnBool(-1);
    EXPECT_EQ(call.Slot(0).type, QZVT_BOOLEAN);
    EXPECT_EQ(call.Slot(0).boolVal, -1);

    args.ReturnInt(-3);
    EXPECT_EQ(call.Slot(0).type, QZVT_INTEGER);
    EXPECT_EQ(call.Slot(0).iVal, -3);

    const struct
    {
        uint32_t value;
        int32_t stored;
    } unsignedCases[] = {{0u, 0}, {2147483647u, 2147483647}, {2147483648u, 2147483647}, {0xFFFFFFFFu, 2147483647}};
    for (const auto& c : unsignedCases)
    {
        args.ReturnULong(c.value);
        EXPECT_EQ(call.Slot(0).lVal, c.stored) << c.value;
    }

    args.ReturnDouble(0.25);
    EXPECT_EQ(call.Slot(0).type, QZVT_DOUBLE);
    EXPECT_DOUBLE_EQ(call.Slot(0).dblVal, 0.25);
}
