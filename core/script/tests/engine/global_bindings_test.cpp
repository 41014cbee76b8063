// The global script functions driven through the engine.
#include <gtest/gtest.h>

#include <cstring>

#include "common/guid.h"
#include "core/object/int64.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/module_state.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallGlobal;
using fake_engine::CallResult;
using fake_engine::Value;

// Each test gets a fresh engine instance that loads one module table entry, "BaseKit", with its
// four entry points, so the global functions under test resolve through the real dispatch path.
class GlobalBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override
    {
        // The realtime clock is cleared before the instance goes, so no later test inherits a
        // clock set by NtpTimeStampsNeedTheNetworkClock.
        qzxSetRealtimeClock(nullptr);
        QzvmDestroyInstance(m_instance);
    }
    // Calls a global function that must succeed; any raised error fails the test with its number
    // and text, and the result is still returned for the caller to check.
    CallResult Call(const char* name, const std::vector<Value>& args)
    {
        CallResult r = CallGlobal(m_instance, name, args);
        EXPECT_FALSE(r.raised) << name << ": " << r.number << " " << r.text;
        return r;
    }
    // Requires the call to raise exactly the given error number, and requires the error not to be
    // fatal, so the instance stays usable for the following cases.
    void ExpectError(const char* name, const std::vector<Value>& args, int32_t number)
    {
        CallResult r = CallGlobal(m_instance, name, args);
        EXPECT_TRUE(r.raised) << name;
        EXPECT_EQ(r.number, number) << name << ": " << r.text;
        EXPECT_FALSE(r.fatal) << name;
    }

    qzHINSTANCE m_instance = nullptr;
};

TEST_F(GlobalBindings, TextFunctions)
{
    struct Case
    {
        const char* name;
        std::vector<Value> args;
        std::string expected;
    } cases[] = {
        {"Bin", {Value::Long(5)}, "00000101"},
        {"Bin", {Value::Long(-1), Value::Long(4)}, "1111"},
        {"Bin", {Value::Long(0), Value::Long(0)}, ""},
        {"Bin", {Value::Long(-2), Value::Long(34)}, "1111111111111111111111111111111110"},
        {"Replace", {Value::String("aaaa"), Value::String("aa"), Value::String("b")}, "bb"},
        {"Replace", {Value::String("abcdef"), Value::String("c"), Value::String("x"), Value::Long(2)}, "bxdef"},
        {"Replace", {Value::String("abc"), Value::String(""), Value::String("x")}, "abc"},
        {"Replace", {Value::String("abc"), Value::String("a"), Value::String("x"), Value::Long(9)}, ""},
        {"DelimitText", {Value::String(",")}, ""},
        {"DelimitText", {Value::String(","), Value::String("one")}, "one"},
        {"DelimitText", {Value::String(", "), Value::String("a"), Value::String("b"), Value::String("c")}, "a, b, c"},
        {"CGuid",
         {Value::Long(0x12345678), Value::Integer(-1), Value::Integer(0x0ABC), Value::Integer(1), Value::Long(-2),
          Value::Integer(0x7F)},
         "{12345678-FFFF-0ABC-0001-FFFFFFFE007F}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(c.name, c.args).resultText, c.expected);
    }
    // Replace with five arguments, one more than its longest form in the table, is refused with
    // this number.
    ExpectError("Replace", {Value::String("a"), Value::String("a"), Value::String("b"), Value::Long(1), Value::Long(1)},
                10054);
}

TEST_F(GlobalBindings, BinRefusesAHugeDigitCount)
{
    // 0x7FFFFFFF digits would need a string of about two gigabytes, so the call must raise an
    // error rather than try to allocate it.
    ExpectError("Bin", {Value::Long(1), Value::Long(0x7FFFFFFF)}, 10048);
}

TEST_F(GlobalBindings, NumberFunctions)
{
    struct Case
    {
        const char* name;
        std::vector<Value> args;
        int32_t expected;
    } cases[] = {
        {"InStrRev", {Value::String("abcabc"), Value::String("bc")}, 5},
        {"InStrRev", {Value::String("abcabc"), Value::String("bc"), Value::Long(4)}, 2},
        {"InStrRev", {Value::String("abcabc"), Value::String("BC"), Value::Long(6), Value::Long(1)}, 5},
        {"InStrRev", {Value::String("abcabc"), Value::String("BC")}, 0},
        {"InStrRev", {Value::String("abc"), Value::String("")}, 0},
        {"InStrRev", {Value::String("äbäb"), Value::String("b")}, 4},
        {"RGB", {Value::Integer(255), Value::Integer(128), Value::Integer(256)}, 33023},
        {"CColor", {Value::String("255, 128, 0")}, 33023},
        {"CColor", {Value::String("300, 0, 0")}, 44},
        {"LShift", {Value::Long(1), Value::Long(33)}, 2},
        {"LShift", {Value::Long(1), Value::Long(31)}, INT32_MIN},
        {"RShift", {Value::Long(-8), Value::Long(1)}, 0x7FFFFFFC},
        {"RShift", {Value::Long(-8), Value::Long(1), Value::Boolean(true)}, -4},
        {"BitwiseAnd", {Value::Long(12), Value::Long(10)}, 8},
        {"BitwiseOr", {Value::Long(12), Value::Long(10)}, 14},
        {"BitwiseXor", {Value::Long(12), Value::Long(10)}, 6},
        {"BitwiseNot", {Value::Long(0)}, -1},
        {"Random", {Value::Long(5), Value::Long(5)}, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(c.name, c.args).result.lVal, c.expected);
    }
    // Shift counts of zero or below are refused, and so are Random bounds where the lower one is
    // negative or above the upper one.
    ExpectError("LShift", {Value::Long(1), Value::Long(0)}, 10070);
    ExpectError("RShift", {Value::Long(1), Value::Long(-3)}, 10070);
    ExpectError("Random", {Value::Long(-1), Value::Long(3)}, -401);
    ExpectError("Random", {Value::Long(3), Value::Long(1)}, -401);
    // True comes back as -1. Only the exact word is false: a leading space or an empty string both
    // give true, so the text is not trimmed.
    EXPECT_EQ(Call("CLogical", {Value::String("FALSE")}).result.boolVal, 0);
    EXPECT_EQ(Call("CLogical", {Value::String(" false")}).result.boolVal, -1);
    EXPECT_EQ(Call("CLogical", {Value::String("")}).result.boolVal, -1);
}

TEST_F(GlobalBindings, RandomNumbers)
{
    // Seeding with 7 fixes the sequence. Rnd(0) repeats the last value, and Rnd(-7) reseeds with
    // 7, so both equal the first draw after Randomize.
    Call("Randomize", {Value::Long(7)});
    const double first = Call("Rnd", {}).result.dblVal;
    EXPECT_EQ(Call("Rnd", {Value::Long(0)}).result.dblVal, first);
    // A negative argument seeds with its absolute value first.
    EXPECT_EQ(Call("Rnd", {Value::Long(-7)}).result.dblVal, first);
    // Both bounds are inclusive; 200 draws give each of the four values many chances to stray
    // outside 3 to 6.
    for (int i = 0; i < 200; ++i)
    {
        const int32_t r = Call("Random", {Value::Long(3), Value::Long(6)}).result.lVal;
        EXPECT_GE(r, 3);
        EXPECT_LE(r, 6);
    }
}

TEST_F(GlobalBindings, RandomizeArrayStaysInsideItsRange)
{
    // The array's bounds are 1 to 10, so script position p is data index p - 1.
    qzHARRAY array = fake_engine::MakeArray(QZVT_LONG, 1, 10);
    // Copies the ten elements out under both locks and unlocks in the reverse order of locking.
    // The copy lets the test inspect the values after the locks are dropped.
    auto fill = [&] {
        QzvmArrayDesc* desc = QzvmLockArray(fake_engine::MainThread(m_instance), array);
        auto* data = static_cast<int32_t*>(QzvmLockArrayData(fake_engine::MainThread(m_instance), desc));
        std::vector<int32_t> values(data, data + 10);
        QzvmUnlockArrayData(fake_engine::MainThread(m_instance), desc);
        QzvmUnlockArray(fake_engine::MainThread(m_instance), array);
        return values;
    };
    {
        QzvmArrayDesc* desc = QzvmLockArray(fake_engine::MainThread(m_instance), array);
        auto* data = static_cast<int32_t*>(QzvmLockArrayData(fake_engine::MainThread(m_instance), desc));
        for (int i = 0; i < 10; ++i)
        {
            data[i] = i + 1;
        }
        QzvmUnlockArrayData(fake_engine::MainThread(m_instance), desc);
        QzvmUnlockArray(fake_engine::MainThread(m_instance), array);
    }
    for (int round = 0; round < 50; ++round)
    {
        // Only positions 3 to 6 move; the rest of the array is untouched.
        Call("RandomizeArray", {Value::Array(array), Value::Long(3), Value::Long(6)});
        std::vector<int32_t> values = fill();
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[1], 2);
        EXPECT_EQ(values[6], 7);
        EXPECT_EQ(values[9], 10);
        // Data indices 2 to 5 are script positions 3 to 6. Sorting them back to 3, 4, 5, 6 shows
        // the shuffle only permutes values and never duplicates or loses one.
        std::vector<int32_t> middle(values.begin() + 2, values.begin() + 6);
        std::sort(middle.begin(), middle.end());
        EXPECT_EQ(middle, (std::vector<int32_t>{3, 4, 5, 6}));
    }
    // With no bounds the whole array is shuffled, and the result must still be a permutation of 1
    // to 10.
    Call("RandomizeArray", {Value::Array(array)});
    std::vector<int32_t> all = fill();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // These calls use CallGlobal directly because they are expected to raise, and the message text
    // is checked as well as the number. Position 0 lies below the lower bound of 1, and 11 lies
    // above the upper bound of 10.
    CallResult r = CallGlobal(m_instance, "RandomizeArray", {Value::Array(array), Value::Long(0)});
    EXPECT_EQ(r.number, 26);
    EXPECT_EQ(r.text, "Lower index out of bounds");
    r = CallGlobal(m_instance, "RandomizeArray", {Value::Array(array), Value::Long(2), Value::Long(11)});
    EXPECT_EQ(r.number, 26);
    EXPECT_EQ(r.text, "Upper index out of bounds");
    fake_engine::FreeArray(array);
}

TEST_F(GlobalBindings, SplitStrings)
{
    qzHTHREAD thread = fake_engine::MainThread(m_instance);
    // Reads every string of a one-dimensional array. An array without dimensions, or with null
    // data, reads as empty rather than being indexed.
    auto words = [&](qzHARRAY array) {
        std::vector<std::string> out;
        QzvmArrayDesc* desc = QzvmLockArray(thread, array);
        auto* data = static_cast<qzHSTRING*>(QzvmLockArrayData(thread, desc));
        const int32_t n = desc->dimensions ? desc->bounds[0].upper - desc->bounds[0].lower + 1 : 0;
        for (int32_t i = 0; data && i < n; ++i)
        {
            out.push_back(QzvmLockString(thread, data[i]));
            QzvmUnlockString(thread, data[i]);
        }
        QzvmUnlockArrayData(thread, desc);
        QzvmUnlockArray(thread, array);
        return out;
    };
    qzHARRAY array = fake_engine::MakeArray(QZVT_STRING, 0, 0);
    // By default runs of spaces count as one separator, so "a  b c" gives three words and no empty
    // ones.
    Call("SplitStrings", {Value::Array(array), Value::String("a  b c")});
    EXPECT_EQ(words(array), (std::vector<std::string>{"a", "b", "c"}));
    // With a fourth argument of 0, only the first word remains.
    Call("SplitStrings", {Value::Array(array), Value::String("a  b c"), Value::String(" "), Value::Integer(0)});
    EXPECT_EQ(words(array), (std::vector<std::string>{"a"}));
    // Each character of the separator string splits on its own, so ";" and "," both separate.
    Call("SplitStrings", {Value::Array(array), Value::String("x;y,z"), Value::String(";,")});
    EXPECT_EQ(words(array), (std::vector<std::string>{"x", "y", "z"}));
    fake_engine::FreeArray(array);

    qzHARRAY numbers = fake_engine::MakeArray(QZVT_LONG, 0, 0);
    // The target must be a string array; a Long array is refused.
    ExpectError("SplitStrings", {Value::Array(numbers), Value::String("a b")}, 10063);
    fake_engine::FreeArray(numbers);
    // An array created with the extra true flag is refused with the same number as the Long array.
    qzHARRAY fixed = fake_engine::MakeArray(QZVT_STRING, 0, 2, true);
    ExpectError("SplitStrings", {Value::Array(fixed), Value::String("a b")}, 10063);
    fake_engine::FreeArray(fixed);
}

TEST_F(GlobalBindings, RunControlStatesAndPriorities)
{
    Call("SetTerminateMode", {Value::Long(2)});
    EXPECT_EQ(Call("GetTerminateMode", {}).result.lVal, 2);
    Call("SetUserBreakState", {Value::Long(1)});
    EXPECT_EQ(Call("GetUserBreakState", {}).result.lVal, 1);
    Call("SetConditionalExitState", {Value::Long(3)});
    EXPECT_EQ(Call("GetConditionalExitState", {}).result.lVal, 3);
    Call("SetNextTargetOnsetTime", {Value::Long(12345)});
    EXPECT_EQ(Call("GetNextTargetOnsetTime", {}).result.lVal, 12345);

    // Priorities 4 and 600 both return without raising yet leave the priority as it was before.
    const int32_t before = Call("GetOSThreadPriority", {}).result.lVal;
    Call("SetOSThreadPriority", {Value::Long(4)});
    Call("SetOSThreadPriority", {Value::Long(600)});
    EXPECT_EQ(Call("GetOSThreadPriority", {}).result.lVal, before);
    // These states are reset directly, outside the engine, so the next test does not start with
    // them set.
    qzxSetTerminateMode(0);
    qzxSetUserBreakState(0);
    qzxSetConditionalExitState(0);
}

TEST_F(GlobalBindings, NtpTimeStampsNeedTheNetworkClock)
{
    // Before a clock is installed, both conversions raise 10091, even for a plain CInt64 argument.
    CInt64* stamp = new CInt64();
    ExpectError("NTPToRTTime", {Value::Object(stamp)}, 10091);
    ExpectError("RTTimeToNTP", {Value::Long(1)}, 10091);

    tessaly::FakeClock clock;
    GUID guid{};
    ASSERT_TRUE(ParseCanonicalGuid("{c6ea798e-9777-4db8-bdb7-e93c3b717fa0}", guid));
    clock.SetGuid(guid);
    // Reserved value 1001 acts as the reference seconds and 1002 as its 32-bit fraction, a quarter
    // second here. Adding 1500 ms adds one second, and 0x40000000 + 0x80000000 gives the fraction
    // 0xC0000000. The cast only narrows the unsigned constant to the int32_t the setter takes.
    clock.SetReservedValue(1001, static_cast<int32_t>(0xE0000000u));
    clock.SetReservedValue(1002, 0x40000000);
    qzxSetRealtimeClock(&clock);

    CallResult r = Call("RTTimeToNTP", {Value::Long(1500)});
    auto* ntp = static_cast<CInt64*>(r.result.objVal);
    ASSERT_NE(ntp, nullptr);
    // One second and half a second's fraction on top of the reference.
    EXPECT_EQ(static_cast<uint64_t>(ntp->GetValueInt64()), (0xE0000001ull << 32) | 0xC0000000ull);
    // The returned stamp is read-only.
    EXPECT_TRUE(ntp->GetReadOnly());
    // Round trips through both the millisecond and the microsecond pair must give back every
    // input, from 0 to the largest Long. Each returned stamp is released by the test.
    for (int32_t t : {0, 1, 999, 1500, 86400000, 0x7FFFFFFF})
    {
        CallResult there = Call("RTTimeToNTP", {Value::Long(t)});
        auto* back = static_cast<CRteObject*>(there.result.objVal);
        EXPECT_EQ(Call("NTPToRTTime", {Value::Object(back)}).result.lVal, t) << t;
        back->Release();
        CallResult micro = Call("RTTimeMicroToNTP", {Value::Long(t)});
        back = static_cast<CRteObject*>(micro.result.objVal);
        EXPECT_EQ(Call("NTPToRTTimeMicro", {Value::Object(back)}).result.lVal, t) << t;
        back->Release();
    }
    ntp->Release();
    stamp->Release();
}

} // namespace
