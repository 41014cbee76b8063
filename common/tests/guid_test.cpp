/*
 * Checks that CGuid reads a GUID from its braced, dashed and bare hexadecimal forms in either
 * case. It also checks that GuidLiteral gives the same fields at compile time, and that ToString
 * writes the layout chosen by a format letter. Each case is compared field by field with a
 * reference table. The last tests show that text which is no GUID yields the zero GUID. They also
 * show that an object can be empty, which differs from holding the zero GUID: a moved-from object
 * stays empty until its text is asked for.
 */
#include "common/guid.h"
#include "common/guid_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace
{
// Fields and forms produced once with python3's uuid module.
struct Reference
{
    const char* dashedUpper;
    uint32_t data1;
    uint16_t data2, data3;
    // The last eight bytes in the order they appear in the text, so the fourth group fills
    // Data4[0..1] and the fifth fills Data4[2..7].
    uint8_t data4[8];
    const char* bareLower;
};

const Reference kReferences[] = {
    {"C6EA798E-9777-4DB8-BDB7-E93C3B717FA0",
     0xc6ea798e,
     0x9777,
     0x4db8,
     {0xbd, 0xb7, 0xe9, 0x3c, 0x3b, 0x71, 0x7f, 0xa0},
     "c6ea798e97774db8bdb7e93c3b717fa0"},
    {"00000000-0000-0000-0000-000000000001",
     0x00000000,
     0x0000,
     0x0000,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
     "00000000000000000000000000000001"},
    {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
     0xffffffff,
     0xffff,
     0xffff,
     {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     "ffffffffffffffffffffffffffffffff"},
    {"01234567-89AB-CDEF-0011-223344556677",
     0x01234567,
     0x89ab,
     0xcdef,
     {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
     "0123456789abcdef0011223344556677"},
};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsZero(const CGuid& g)
{
    // Compares with a value-initialized GUID, so all four fields must be zero.
    return g.GetValue() == GUID{};
}
} // namespace

TEST(Guid, EveryAcceptedFormGivesTheReferenceFields)
{
    for (const Reference& r : kReferences)
    {
        const std::string dashed = r.dashedUpper;
        // Five texts per reference: braced upper and lower case, dashed lower and upper case, and
        // the bare lower-case digits.
        for (const std::string& text :
             {"{" + dashed + "}", "{" + Lower(dashed) + "}", Lower(dashed), dashed, std::string(r.bareLower)})
        {
            CGuid g(text);
            const GUID v = g.GetValue();
            EXPECT_EQ(v.Data1, r.data1) << text;
            EXPECT_EQ(v.Data2, r.data2) << text;
            EXPECT_EQ(v.Data3, r.data3) << text;
            EXPECT_EQ(std::memcmp(v.Data4, r.data4, 8), 0) << text;
        }
    }
}

TEST(Guid, TextWorkedOutWhileCompilingGivesTheReferenceFields)
{
    // The same references as above, written as compile-time texts.
    constexpr GUID kCompiled[] = {GuidLiteral("{C6EA798E-9777-4DB8-BDB7-E93C3B717FA0}"),
                                  GuidLiteral("{00000000-0000-0000-0000-000000000001}"),
                                  GuidLiteral("{ffffffff-ffff-ffff-ffff-ffffffffffff}"),
                                  GuidLiteral("{01234567-89AB-CDEF-0011-223344556677}")};
    // Keeps the two tables in step, so adding a reference without a compiled text fails at build
    // time.
    static_assert(std::size(kCompiled) == std::size(kReferences));
    for (size_t i = 0; i < std::size(kReferences); ++i)
    {
        const Reference& r = kReferences[i];
        EXPECT_EQ(kCompiled[i].Data1, r.data1) << r.dashedUpper;
        EXPECT_EQ(kCompiled[i].Data2, r.data2) << r.dashedUpper;
        EXPECT_EQ(kCompiled[i].Data3, r.data3) << r.dashedUpper;
        EXPECT_EQ(std::memcmp(kCompiled[i].Data4, r.data4, 8), 0) << r.dashedUpper;
    }
}

TEST(Guid, LayoutsAndCase)
{
    for (const Reference& r : kReferences)
    {
        const std::string dashed = r.dashedUpper;
        CGuid g(dashed);
        // The second argument picks upper case, and "B" wraps the dashed form in braces.
        EXPECT_EQ(g.ToString("B", true), "{" + dashed + "}");
        // A null format falls back to the braced form.
        EXPECT_EQ(g.ToString(nullptr, false), "{" + Lower(dashed) + "}");
        // An unknown letter such as "X" also gives the braced form.
        EXPECT_EQ(g.ToString("X", true), "{" + dashed + "}");
        EXPECT_EQ(g.ToString("D", false), Lower(dashed));
        // Only the first character is read, so "Dxyz" acts as "D".
        EXPECT_EQ(g.ToString("Dxyz", true), dashed);
        EXPECT_EQ(g.ToString("N", false), r.bareLower);
        EXPECT_EQ(g.ToString("P", true), "(" + dashed + ")");
        // Only the upper-case letter selects a layout.
        EXPECT_EQ(g.ToString("d", true), "{" + dashed + "}");
    }
}

TEST(Guid, TextThatIsNoGuidGivesZero)
{
    const char* bad[] = {
        "",
        "C6EA798E-9777-4DB8-BDB7-E93C3B717FA0}",   // closing brace only: 33 characters remain
        "{C6EA798E97774DB8BDB7E93C3B717FA0}",      // braces around bare digits
        "C6EA798E97774DB8BDB7E93C3B717FA",         // 31 digits
        "G6EA798E97774DB8BDB7E93C3B717FA0",        // not hexadecimal
        "{C6EA798E-9777-4DB8-BDB7-E93C3B717FA0 }", // trailing blank
        "hello",
    };
    for (const char* text : bad)
    {
        // Each object starts from a valid GUID, so a zero result shows that Parse overwrote the
        // value rather than leaving it alone.
        CGuid g(std::string_view{"{C6EA798E-9777-4DB8-BDB7-E93C3B717FA0}"});
        g.Parse(text);
        // Text that fails to parse still leaves the object non-empty, holding the zero GUID.
        EXPECT_FALSE(g.IsEmpty()) << text;
        EXPECT_TRUE(IsZero(g)) << text;
    }
}

TEST(Guid, EmptyObjectsAndCopies)
{
    // An empty view parses like any bad text, giving the zero GUID rather than an empty object.
    CGuid parsedEmpty(std::string_view{});
    EXPECT_FALSE(parsedEmpty.IsEmpty());
    EXPECT_TRUE(IsZero(parsedEmpty));

    CGuid a{std::string_view{"{01234567-89AB-CDEF-0011-223344556677}"}};
    CGuid b(a);
    // Changing the copy must not change a.
    b.Parse("00000000000000000000000000000001");
    EXPECT_EQ(a.ToString("N", true), "0123456789ABCDEF0011223344556677");

    // A moved-from object is empty: its text is the zero GUID's, and asking
    // for it stores the zero GUID.
    CGuid source(a);
    CGuid moved(std::move(source));
    // Copying an empty object gives an empty object.
    CGuid copyOfEmpty(source); // NOLINT(bugprone-use-after-move): emptiness is what is tested
    EXPECT_TRUE(copyOfEmpty.IsEmpty());
    // ToString on an empty object returns the zero GUID's text and stores that GUID, so the object
    // is no longer empty afterwards.
    EXPECT_EQ(copyOfEmpty.ToString("B", true), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(copyOfEmpty.IsEmpty());

    CGuid target(a);
    // Assigning from an empty temporary also makes target empty, replacing the value it had copied
    // from a.
    target = CGuid(source);
    EXPECT_TRUE(target.IsEmpty());
    // The moved-to object holds what source held before the move.
    EXPECT_EQ(moved, a);
}
