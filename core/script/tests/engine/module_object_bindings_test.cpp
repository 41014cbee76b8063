// PRNG, Clock, Debug and the summations driven through the engine.
#include <gtest/gtest.h>

#include "common/random_number_generator.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/script/module_state.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::SetProperty;
using fake_engine::Value;

// Each test gets a fresh instance holding only BaseKit, so seeds, switches and objects do not
// carry over between tests.
class ModuleObjectBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override
    {
        // The installed clock is a local in the test body and no longer exists here, so the
        // pointer is cleared before the instance goes.
        qzxSetRealtimeClock(nullptr);
        QzvmDestroyInstance(m_instance);
    }
    // A null object makes this a class-level call. An unexpected raise is reported with the member
    // name, number and text, but the result is still returned.
    CallResult Call(const char* cls, const char* name, const std::vector<Value>& args = {})
    {
        CallResult r = CallMethod(m_instance, cls, nullptr, name, args);
        EXPECT_FALSE(r.raised) << name << ": " << r.number << " " << r.text;
        return r;
    }

    qzHINSTANCE m_instance = nullptr;
};

TEST_F(ModuleObjectBindings, Prng)
{
    Call("PRNG", "SetSeed", {Value::Long(42)});
    EXPECT_EQ(Call("PRNG", "GetSeed").result.lVal, 42);
    const double next = Call("PRNG", "GetNext").result.dblVal;
    // GetPrev returns the value GetNext just produced.
    EXPECT_EQ(Call("PRNG", "GetPrev").result.dblVal, next);
    Call("PRNG", "Reset");
    // Reset sets the seed back to 0.
    EXPECT_EQ(Call("PRNG", "GetSeed").result.lVal, 0);
    // An equal low and high bound returns that bound; a low bound above the high one raises -401.
    EXPECT_EQ(Call("PRNG", "Random", {Value::Long(9), Value::Long(9)}).result.lVal, 9);
    CallResult r = CallMethod(m_instance, "PRNG", nullptr, "Random", {Value::Long(4), Value::Long(2)});
    EXPECT_EQ(r.number, -401);
    EXPECT_EQ(r.text, "Random Number Generator: Invalid Range Specified");
    CRandomNumberGenerator reference;
    // The script's Test result must match a freshly built generator's ImplementationTest.
    EXPECT_EQ(Call("PRNG", "Test", {Value::Long(0)}).result.lVal, reference.ImplementationTest());
}

TEST_F(ModuleObjectBindings, ClockReadsTheInstalledClock)
{
    // Without a clock the result stays at the engine's default.
    EXPECT_EQ(Call("Clock", "Read").result.type, QZVT_EMPTY);

    tessaly::FakeClock clock;
    // 0x80000000 * 1000 is a multiple of 2^31, so the low 31 bits of the microseconds are those of
    // 123456789. The large value means the counts overflow 31 bits, which makes the masks below
    // matter.
    clock.SetMicroseconds(0x80000000ull * 1000 + 123456789ull);
    qzxSetRealtimeClock(&clock);
    const uint64_t us = clock.GetTimeMicrosec();
    struct Case
    {
        const char* member;
        int32_t expected;
    } cases[] = {
        {"Read", static_cast<int32_t>(clock.GetTimeMillisec() & 0x7FFFFFFF)},
        {"ReadMicrosec", static_cast<int32_t>(us & 0x7FFFFFFF)},
        {"Read10thMillisec", static_cast<int32_t>((us / 100) & 0x7FFFFFFF)},
        {"Read100thMillisec", static_cast<int32_t>((us / 10) & 0x7FFFFFFF)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.member);
        CallResult r = Call("Clock", c.member);
        EXPECT_EQ(r.result.lVal, c.expected);
        EXPECT_GE(r.result.lVal, 0);
    }
    // Reserved slot 7 is set on the clock directly and must read back as 99 through the script.
    clock.SetReservedValue(7, 99);
    EXPECT_EQ(Call("Clock", "GetReservedValue", {Value::Long(7)}).result.lVal, 99);
    EXPECT_EQ(GetProperty(m_instance, "Clock", nullptr, "Guid").resultText, clock.GetGuidString());
}

TEST_F(ModuleObjectBindings, DebugPrintAssertAndSwitches)
{
    CDebug* debug = qzxGetDebugObjectPtr(true);
    ASSERT_NE(debug, nullptr);
    std::vector<std::string> printed;
    // A capture-less lambda converts to a plain function pointer; the vector is passed through the
    // data pointer.
    auto callback = [](void* data, const char* text) { static_cast<std::vector<std::string>*>(data)->push_back(text); };
    debug->RegisterPrintCallback(callback, &printed);

    // While disabled, Print records nothing and Assert(false) does not raise. Enabled reads back
    // as 0 here and -1 once enabled.
    EXPECT_FALSE(SetProperty(m_instance, "Debug", nullptr, "Enabled", Value::Boolean(false)).raised);
    Call("Debug", "Print", {Value::String("hidden")});
    Call("Debug", "Assert", {Value::Boolean(false)});
    EXPECT_EQ(GetProperty(m_instance, "Debug", nullptr, "Enabled").result.boolVal, 0);

    EXPECT_FALSE(SetProperty(m_instance, "Debug", nullptr, "Enabled", Value::Boolean(true)).raised);
    Call("Debug", "Print", {Value::String("shown")});
    // Once enabled, a false Assert raises fatal 10006.
    CallResult r = CallMethod(m_instance, "Debug", nullptr, "Assert", {Value::Boolean(false)});
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, 10006);
    EXPECT_TRUE(r.fatal);
    Call("Debug", "Assert", {Value::Boolean(true)});
    EXPECT_EQ(GetProperty(m_instance, "Debug", nullptr, "Enabled").result.boolVal, -1);
    // Only the Print issued while enabled reached the callback.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("shown"), std::string::npos);

    EXPECT_FALSE(SetProperty(m_instance, "Debug", nullptr, "Flag", Value::Long(5)).raised);
    EXPECT_EQ(GetProperty(m_instance, "Debug", nullptr, "Flag").result.lVal, 5);
    // The callback is removed before the vector it writes to goes out of scope.
    debug->UnRegisterPrintCallback(callback, &printed);
}

TEST_F(ModuleObjectBindings, Summation)
{
    CallResult created = fake_engine::CreateObject(m_instance, "Summation");
    ASSERT_FALSE(created.raised);
    void* sum = created.result.objVal;
    // Adding 2, 4 and 9 and then removing 9 leaves {2, 4}: N 2, total 6, mean 3, and sample
    // variance ((2-3)^2 + (4-3)^2) / (2-1) = 2.
    for (double x : {2.0, 4.0, 9.0})
    {
        EXPECT_FALSE(CallMethod(m_instance, "Summation", sum, "AddObservation", {Value::Double(x)}).raised);
    }
    EXPECT_FALSE(CallMethod(m_instance, "Summation", sum, "RemoveObservation", {Value::Double(9.0)}).raised);
    EXPECT_EQ(CallMethod(m_instance, "Summation", sum, "N", {}).result.lVal, 2);
    EXPECT_DOUBLE_EQ(CallMethod(m_instance, "Summation", sum, "Mean", {}).result.dblVal, 3.0);
    EXPECT_DOUBLE_EQ(CallMethod(m_instance, "Summation", sum, "Total", {}).result.dblVal, 6.0);
    EXPECT_DOUBLE_EQ(CallMethod(m_instance, "Summation", sum, "VarS", {}).result.dblVal, 2.0);
    EXPECT_FALSE(CallMethod(m_instance, "Summation", sum, "Reset", {}).raised);
    EXPECT_EQ(CallMethod(m_instance, "Summation", sum, "N", {}).result.lVal, 0);

    CallResult logged = fake_engine::CreateObject(m_instance, "LoggableSummation");
    EXPECT_FALSE(SetProperty(m_instance, "LoggableSummation", logged.result.objVal, "LogEnabled",
                             Value::Boolean(true))
                     .raised);
    EXPECT_EQ(GetProperty(m_instance, "LoggableSummation", logged.result.objVal, "LogEnabled").result.boolVal, -1);
    // Both created objects are released before TearDown destroys the instance.
    fake_engine::ReleaseObject(m_instance, "LoggableSummation", logged.result.objVal);
    fake_engine::ReleaseObject(m_instance, "Summation", sum);
}

} // namespace
