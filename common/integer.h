// Checked conversions of floating-point results to 32- and 64-bit integers
// (rounding half away from zero, a defined error when the value does not
// fit) and the reading and writing of integers as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

class TESSALY_EXPORT CInteger
{
public:
    virtual ~CInteger() = default;

    // Thrown by value when a conversion does not fit. The number, text and
    // fatal flag follow from the kind alone.
    class TESSALY_EXPORT CIntegerException
    {
    public:
        enum Kind : int32_t
        {
            Overflow = 0,
            Underflow = 1,
            General = 2,
        };

        explicit CIntegerException(int32_t kind);

        int32_t GetKind() const { return m_kind; }
        int32_t GetNumber() const { return m_number; }
        const std::string& GetText() const { return m_text; }
        bool IsFatal() const { return m_fatal; }

    private:
        int32_t m_kind;
        int32_t m_number;
        std::string m_text;
        bool m_fatal;
    };
};

class TESSALY_EXPORT CInteger32 : public CInteger
{
public:
    // Rounds to the nearest integer, halves away from zero; throws
    // CIntegerException: overflow from 2147483647.5 on (the first value that
    // rounds past the range), underflow below -2147483648.
    // A NaN gives -2147483648, as the processor's conversion does.
    explicit CInteger32(double value);
    // Reads a decimal number, or a hexadecimal one after "&H" or "0x" when
    // base is 0 or 16; base 0 otherwise means 10. Leading blanks and tabs
    // are skipped, reading stops at the first non-digit, no digits give 0
    // and values beyond the range are clamped. Never throws.
    CInteger32(std::string_view text, int base);

    // The value in the given radix (2 to 36), upper case; radix 10 writes a
    // sign, other radixes write the bits as an unsigned number. An
    // unsupported radix gives the empty text.
    std::string ToString(int radix) const;

    int32_t m_nValue = 0;
};

class TESSALY_EXPORT CInteger64 : public CInteger
{
public:
    // As CInteger32(double) over the 64-bit range.
    explicit CInteger64(double value);

    std::string ToString(int radix) const;

    int64_t m_nValue = 0;
};
