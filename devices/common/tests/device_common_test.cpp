// What the device modules share: the byte-count rule, integers as bytes in
// both orders (short reads included), texts as Windows-1252 bytes, and a
// script call in which every kind of exception becomes a script error.
#include <gtest/gtest.h>

#include <array>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/tests/engine_stub/engine_stub.h"
#include "devices/common/ansi_text.h"
#include "devices/common/device_bytes.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_strings.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// CheckByteCount passes zero and positive counts through unchanged and throws the non-fatal 10048
// for any negative count, including the most negative one.
TEST(DeviceBytes, ANegativeCountIsAnInvalidParameter)
{
    EXPECT_EQ(devices::CheckByteCount(0), 0u);
    EXPECT_EQ(devices::CheckByteCount(5), 5u);
    for (int32_t bad : {-1, INT32_MIN})
    {
        try
        {
            devices::CheckByteCount(bad);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << bad;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 10048u);
            EXPECT_STREQ(e.ErrMsg(), "A parameter passed to the method/function is invalid");
            EXPECT_FALSE(e.IsFatal());
        }
    }
}

TEST(DeviceBytes, IntegersInBothByteOrders)
{
    // 258 is 0x0102, so little-endian gives 02 01 and big-endian gives 01 02.
    const auto little16 = devices::IntegerToBytes<2>(258, false);
    const auto big16 = devices::IntegerToBytes<2>(258, true);
    EXPECT_EQ(Bytes(little16.begin(), little16.end()), (Bytes{0x02, 0x01}));
    EXPECT_EQ(Bytes(big16.begin(), big16.end()), (Bytes{0x01, 0x02}));
    const auto little32 = devices::IntegerToBytes<4>(0x01020304, false);
    // The 0xFF high byte shows that a full 32-bit unsigned value comes through intact.
    const auto big32 = devices::IntegerToBytes<4>(0xFF020304u, true);
    EXPECT_EQ(Bytes(little32.begin(), little32.end()), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(Bytes(big32.begin(), big32.end()), (Bytes{0xFF, 2, 3, 4}));

    // Reads shorter than the width take the bytes present as the leading ones. A single byte 127
    // in a 2-byte big-endian read lands in the high byte (127 << 8 = 32512). Bytes 01 02 in a
    // 4-byte big-endian read give 0x01020000, and no bytes give 0.
    const struct
    {
        Bytes bytes;
        size_t width;
        bool big;
        uint32_t value;
    } reads[] = {
        {{2, 1}, 2, false, 258},
        {{1, 2}, 2, true, 258},
        {{127}, 2, false, 127},
        {{127}, 2, true, 127u << 8},
        {{4, 3, 2, 1}, 4, false, 0x01020304},
        {{1, 2, 3, 4}, 4, true, 0x01020304},
        {{1, 2}, 4, true, 0x01020000},
        {{}, 4, false, 0},
    };
    for (const auto& r : reads)
        EXPECT_EQ(devices::BytesToInteger(r.bytes, r.width, r.big), r.value);
}

TEST(AnsiText, TextsAreOneBytePerCharacter)
{
    // The input is UTF-8: é becomes 0xE9 and the euro sign becomes 0x80 in Windows-1252.
    EXPECT_EQ(devices::TextToAnsiBytes("h\xC3\xA9llo \xE2\x82\xAC", 100),
              (Bytes{'h', 0xE9, 'l', 'l', 'o', ' ', 0x80}));
    // The second argument caps the number of bytes produced.
    EXPECT_EQ(devices::TextToAnsiBytes("hello", 3), (Bytes{'h', 'e', 'l'}));
    // A character that Windows-1252 lacks and a byte that is not valid UTF-8 each become '?'.
    EXPECT_EQ(devices::TextToAnsiBytes("\xE4\xB8\xAD\xFF", 10), (Bytes{'?', '?'}));
    // Counts characters, not bytes, so h followed by é makes 2.
    EXPECT_EQ(devices::TextCharCount("h\xC3\xA9"), 2u);
    const Bytes raw{'a', 0xE9, 0x80, 0, 'z'};
    // Reading stops at the zero byte, so 'z' is never converted.
    EXPECT_EQ(devices::AnsiBytesToText(raw), "a\xC3\xA9\xE2\x82\xAC");
}

// Each instantiation throws one kind of exception, so each dispatch case exercises one catch path.
template <class E> void Thrower(qzHTHREAD, int32_t, qzARGS*)
{
    if constexpr (std::is_same_v<E, CRteException>)
        throw CRteException(21005, "send failed", false);
    else if constexpr (std::is_same_v<E, CRteException*>)
    {
        // Static, so the thrown pointer stays valid after the function returns.
        static CRteException held(16000, "Address Invalid", false);
        throw &held;
    }
    else if constexpr (std::is_same_v<E, CInteger::CIntegerException>)
        throw CInteger::CIntegerException(CInteger::CIntegerException::Overflow);
    else if constexpr (std::is_same_v<E, int>)
        throw 42;
    else if constexpr (std::is_same_v<E, std::bad_alloc>)
        throw std::bad_alloc();
    else
        throw E("other");
}

void Quiet(qzHTHREAD, int32_t, qzARGS*) {}

TEST(DeviceDispatch, EveryExceptionBecomesAScriptError)
{
    // Index 0 is a null binding, and index 7 is a binding that returns normally.
    const std::array<devices::DeviceBinding, 8> table = {
        nullptr,
        &Thrower<CRteException>,
        &Thrower<CRteException*>,
        &Thrower<CInteger::CIntegerException>,
        &Thrower<std::runtime_error>,
        &Thrower<int>,
        &Thrower<std::bad_alloc>,
        &Quiet,
    };
    const CInteger::CIntegerException overflow(CInteger::CIntegerException::Overflow);
    // Script errors keep their number and are not fatal. An integer exception keeps its number but
    // is fatal. Anything else, a null binding and an index past the end of the table all become
    // the fatal 10110.
    const struct
    {
        uint16_t index;
        int32_t fatal;
        int32_t number;
    } cases[] = {
        {1, 0, 21005}, {2, 0, 16000},  {3, 1, overflow.GetNumber()},
        {4, 1, 10110}, {5, 1, 10110},  {6, 1, 10110},
        {0, 1, 10110}, {99, 1, 10110},
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty error list, so exactly one error is expected.
        basekit_test::ResetStub();
        basekit_test::StubCall call(3);
        devices::DispatchDeviceCall(table, reinterpret_cast<qzHTHREAD>(1), c.index, 0, call.Args());
        ASSERT_EQ(basekit_test::Stub().errors.size(), 1u) << c.index;
        EXPECT_EQ(basekit_test::Stub().errors[0].number, c.number) << c.index;
        EXPECT_EQ(basekit_test::Stub().errors[0].fatal, c.fatal) << c.index;
    }
    basekit_test::ResetStub();
    basekit_test::StubCall call(3);
    // A binding that returns normally raises no error.
    devices::DispatchDeviceCall(table, reinterpret_cast<qzHTHREAD>(1), 7, 0, call.Args());
    EXPECT_TRUE(basekit_test::Stub().errors.empty());
}

} // namespace
