// The script's 64-bit integer object (script class Int64): assignment from
// text, numbers and word pairs, wrapping arithmetic, bitwise operations and
// shifts, comparisons, text forms, and conversions between the NTP, Unix and
// FILETIME time-stamp layouts. A read-only flag lets the run time hand out
// values that scripts cannot change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "core/object/rte_object.h"

class TESSALY_EXPORT CInt64 : public CRteObject
{
public:
    // Reads the installed realtime clock's reserved values 1001 (NTP seconds
    // of its start) and 1002 (NTP fraction); false when no clock is
    // installed. The clock module installs it.
    using StartTimeSource = bool (*)(int32_t& high, int32_t& low);
    static void SetStartTimeSource(StartTimeSource source);

    CInt64();

    bool GetReadOnly() const;
    void SetReadOnly(bool readOnly);
    // Raises 10093 when read-only.
    void CheckReadOnly() const;

    int64_t GetValueInt64() const;
    int32_t GetValueHigh() const;
    int32_t GetValueLow() const;
    double GetValueDouble() const;
    operator int64_t() const { return m_nValue; }

    bool IsZero() const;
    bool IsEven() const;
    bool IsOdd() const;
    bool IsGreaterThan(int64_t other) const;
    bool IsGreaterThanOrEqual(int64_t other) const;
    bool IsLessThan(int64_t other) const;
    bool IsLessThanOrEqual(int64_t other) const;

    // Every changing member raises 10093 on a read-only object first and
    // then changes nothing.
    void Assign(int64_t value);
    // The low word is taken as an unsigned 32-bit number.
    void Assign(int32_t high, int32_t low);
    // Rounds half away from zero; outside the 64-bit range raises the
    // integer overflow (10098) or underflow (10099) error, value unchanged.
    void Assign(double value);
    // A signed decimal after optional white space, clamped to the range; the
    // value read is stored, then 10096 is raised when anything is left over.
    // The empty text assigns 0.
    void Assign(std::string_view text);
    void Assign(const CInt64& other);
    // A null pointer assigns 0.
    void Assign(const CInt64* other);
    // The NTP time stamp of the realtime clock's start; 0 without a clock
    // or on a clock that keeps none.
    void AssignFromStartTimeNative();

    // Wrap modulo 2^64.
    void Add(int64_t value);
    void Subtract(int64_t value);
    void Multiply(int64_t value);
    // Truncates toward zero; 10095 for 0 (value unchanged); the most
    // negative value divided by -1 stays the most negative value.
    void Divide(int64_t value);
    void Increment();
    void Decrement();
    void BitwiseAnd(int64_t value);
    void BitwiseOr(int64_t value);
    void BitwiseXOr(int64_t value);
    // The low 8 bits of the count; 64 or more gives 0 (left) or the sign
    // (right, arithmetic).
    void LeftShift(uint16_t count);
    void RightShift(uint16_t count);

    // The argument is a time stamp in the layout after "From"; the value
    // becomes the same instant in the layout between "Assign" and "From".
    void AssignNTPFromFileTime(int64_t fileTime);
    void AssignUnixFromFileTime(int64_t fileTime);
    void AssignFileTimeFromNTP(int64_t ntp);
    void AssignFileTimeFromUnix(int64_t unixTime);
    void AssignUnixFromNTP(int64_t ntp);
    void AssignNTPFromUnix(int64_t unixTime);

    static FILETIME ConvertToFILETIME(int64_t value);
    static int64_t ConvertTo__int64(FILETIME value);

    // The eight bytes, least significant first, each 0 to 255, into
    // out[0..count-1]. A null target raises 10048; a target of fewer than
    // eight elements receives what fits and then raises 10048.
    void GetBytes(int16_t* out, size_t count) const;

    // Digits 0-9 and A-Z; a sign in radix 10 only, other radixes write the
    // bits unsigned. A radix outside 2 to 36 raises 10048.
    std::string ToString(int radix) const;
    // The empty format gives radix 10; "ntp" (any case) gives high and low
    // word unsigned, joined by a full stop. Otherwise the format may hold
    // "%%" and one integer conversion (flags "-+ #0", width and precision up
    // to 255, length "", "h", "l", "ll" or "I64", conversion d, i, u, x, X
    // or o); a 64-bit length prints the whole value, the others the low
    // word (or half-word) as a 32-bit printf would. Anything else raises
    // 10048: the format comes from a script and never reaches printf.
    std::string ToString(std::string_view format) const;

protected:
    ~CInt64() override = default;

private:
    int64_t m_nValue = 0;
    bool m_bReadOnly = false;
};
