/*
 * Drives the typed-value parser, formatter and base64 codec through tables of cases. Each parse
 * row gives a data type name and text and says whether ParseTypedValue must accept them; accepted
 * rows then check the kind, variant type code and value. Format rows check the text that
 * FormatTypedValue produces, or that it refuses. The base64 test round-trips short byte runs and
 * checks how malformed input is rejected.
 */
#include "platform/xml/xml_typed_value.h"

#include <gtest/gtest.h>

using namespace tessaly::xml;

TEST(XmlTypedValue, ParseTable)
{
    struct Case
    {
        const char* type;
        const char* text;
        bool ok;
        XmlValueKind kind;
        int32_t vt;
        double number; // integer, unsigned, real or bool as a double
    };
    // Rows pin the limits: int fails one past 2147483647, i8 takes its minimum, ui1 takes 255 but
    // not 256, ui4 takes a leading plus but not -1, r4 rejects 1e39, nan is refused, and boolean
    // takes only 1 or 0. Int trims spaces, while the empty type reads " x " as a string.
    const Case cases[] = {
        {"", " x ", true, XmlValueKind::String, 8, 0},
        {"string", "", true, XmlValueKind::String, 8, 0},
        {"int", " -42 ", true, XmlValueKind::Integer, 3, -42},
        {"int", "2147483648", false, XmlValueKind::Empty, 0, 0},
        {"int", "12abc", false, XmlValueKind::Empty, 0, 0},
        {"int", "", false, XmlValueKind::Empty, 0, 0},
        {"i1", "-128", true, XmlValueKind::Integer, 16, -128},
        {"i2", "32768", false, XmlValueKind::Empty, 0, 0},
        {"i8", "-9223372036854775808", true, XmlValueKind::Integer, 20, -9223372036854775808.0},
        {"ui1", "255", true, XmlValueKind::UnsignedInteger, 17, 255},
        {"ui1", "256", false, XmlValueKind::Empty, 0, 0},
        {"ui4", "-1", false, XmlValueKind::Empty, 0, 0},
        {"ui4", "+4294967295", true, XmlValueKind::UnsignedInteger, 19, 4294967295.0},
        {"ui8", "18446744073709551615", true, XmlValueKind::UnsignedInteger, 21, 18446744073709551615.0},
        {"r8", "1.5E3", true, XmlValueKind::Double, 5, 1500},
        {"r8", "nan", false, XmlValueKind::Empty, 0, 0},
        {"r4", "1e39", false, XmlValueKind::Empty, 0, 0},
        {"boolean", "1", true, XmlValueKind::Boolean, 11, 1},
        {"boolean", "0", true, XmlValueKind::Boolean, 11, 0},
        {"boolean", "true", false, XmlValueKind::Empty, 0, 0},
        {"dateTime", "1899-12-31T12:00:00", true, XmlValueKind::Date, 7, 1.5},
        {"date", "2000-01-01", true, XmlValueKind::Date, 7, 36526},
        {"time", "06:00:00", true, XmlValueKind::Date, 7, 0.25},
        {"dateTime.tz", "1899-12-31T13:00:00+01:00", true, XmlValueKind::Date, 7, 1.5},
        {"dateTime", "1899-12-29T06:00:00", true, XmlValueKind::Date, 7, -1.25},
        {"dateTime", "2000-13-01T00:00:00", false, XmlValueKind::Empty, 0, 0},
    };
    for (const Case& c : cases)
    {
        XmlTypedValue v;
        // ASSERT stops the test at the first row whose acceptance differs; rejected rows are not
        // checked further.
        ASSERT_EQ(ParseTypedValue(c.type, c.text, v), c.ok) << c.type << " " << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(v.kind, c.kind) << c.type << " " << c.text;
        EXPECT_EQ(v.variantType, c.vt) << c.type;
        double n = 0;
        switch (v.kind)
        {
        case XmlValueKind::Integer:
            n = static_cast<double>(v.integer);
            break;
        case XmlValueKind::UnsignedInteger:
            n = static_cast<double>(v.unsignedInteger);
            break;
        case XmlValueKind::Double:
        // Dates are day counts with the time as a fraction: 1899-12-31T12:00 is 1.5, so day 0 is
        // 1899-12-30. The +01:00 offset is taken off, so 13:00+01:00 is also 1.5, and
        // 1899-12-29T06:00 gives -1.25.
        case XmlValueKind::Date:
            n = v.real;
            break;
        case XmlValueKind::Boolean:
            n = v.boolean ? 1 : 0;
            break;
        default:
            // A string keeps its text exactly, and n stays 0, as the string rows expect.
            EXPECT_EQ(v.text, c.text);
        }
        EXPECT_DOUBLE_EQ(n, c.number) << c.type << " " << c.text;
    }
}

TEST(XmlTypedValue, FormatTable)
{
    struct Case
    {
        const char* type;
        XmlTypedValue value;
        bool ok;
        const char* text;
    };
    // Values convert across kinds when they fit: Int32(3) as r8 gives "3", Int32(-1) as boolean
    // gives "1", and Boolean(true) as int gives "-1". 4000000000 does not fit int. r8 switches to
    // exponent form only for very small or very large magnitudes.
    const Case cases[] = {
        {"string", XmlTypedValue::String("a&b"), true, "a&b"},
        {"int", XmlTypedValue::Int32(-7), true, "-7"},
        {"int", XmlTypedValue::UInt32(4000000000u), false, ""},
        {"ui4", XmlTypedValue::UInt32(4000000000u), true, "4000000000"},
        {"r8", XmlTypedValue::Double(0.1), true, "0.1"},
        {"r8", XmlTypedValue::Int32(3), true, "3"},
        {"r8", XmlTypedValue::Double(1e7), true, "10000000"},
        {"r8", XmlTypedValue::Double(-1.25e-7), true, "-1.25e-07"},
        {"r8", XmlTypedValue::Double(1e300), true, "1e+300"},
        {"r4", XmlTypedValue::Double(0.1), true, "0.1"},
        {"boolean", XmlTypedValue::Boolean(true), true, "1"},
        {"boolean", XmlTypedValue::Int32(-1), true, "1"},
        {"int", XmlTypedValue::Boolean(true), true, "-1"},
        {"boolean", XmlTypedValue::String("maybe"), false, ""},
        {"bin.base64", XmlTypedValue::Bytes({'M', 'a'}), true, "TWE="},
        {"bin.hex", XmlTypedValue::Bytes({0xde, 0xad}), true, "dead"},
        {"bin.base64", XmlTypedValue::String("x"), false, ""},
        {"dateTime", XmlTypedValue::Double(1.5), true, "1899-12-31T12:00:00"},
        {"date", XmlTypedValue::String("2000-01-01"), true, "2000-01-01"},
    };
    for (const Case& c : cases)
    {
        std::string text;
        ASSERT_EQ(FormatTypedValue(c.type, c.value, text), c.ok) << c.type << " " << c.text;
        if (c.ok)
        {
            EXPECT_EQ(text, c.text) << c.type;
        }
    }
}

TEST(XmlTypedValue, Base64)
{
    // Lengths 0 to 9 cover every remainder modulo 3, so each padding form is round-tripped.
    for (size_t n = 0; n < 10; ++n)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(i * 37 + 200));
        std::vector<uint8_t> back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    std::vector<uint8_t> out;
    // Spaces and newlines in the input are skipped.
    EXPECT_TRUE(DecodeBase64("TW Fu\n", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Man");
    // Rejected: a length that is not a multiple of four, padding before a data character, and a
    // character outside the alphabet.
    EXPECT_FALSE(DecodeBase64("TWE", out));
    EXPECT_FALSE(DecodeBase64("TW=E", out));
    EXPECT_FALSE(DecodeBase64("T*E=", out));
}
