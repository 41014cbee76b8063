// The one formatter for the system's printf-style message texts. Message
// texts keep their printf form ("%s", "%i", "%08x", "%I64d", "%hs") and always
// go through this formatter; a format that came from outside (a string
// table, a file, a script) must never reach a C library printf. The formatter
// is type-safe: it never reads an argument that was not passed and never
// reinterprets one as something it is not.
//
// Conversions: %d %i %u %x %X %o %c %C %s %S %e %E %f %F %g %G %p and %%,
// with the flags - + space # 0, a width, a precision, and * for either (taken
// from the next argument; a negative width means left-aligned, a negative
// precision means none). Size prefixes: hh h l w I I32 (all as 32-bit Windows
// does them: l is 32-bit), ll I64 (64-bit). For strings every prefix is
// accepted and ignored (%s, %hs, %ls, %S all print a UTF-8 or UTF-16 text).
//
// Rules:
// - "<?>" is printed in place of a conversion whose argument is missing or
//   does not fit it (a text for %d, a number for %s, a floating value for
//   %d or %x, a non-integer for *). That conversion still uses up the
//   arguments it asked for, so the ones after it stay in place.
// - Anything that is not a known conversion is printed literally ("%n",
//   "%k", "%5y", a lone "%" at the end) and uses no argument.
// - Widths and precisions are capped at kFormatMaxWidth.
// - Integers follow 32-bit Windows: without a 64-bit prefix a value of a
//   32-bit (or narrower) type is taken as 32 bits, so %x of -1 is "ffffffff"
//   and %d of 0xFFFFFFFFu is "-1". A value of a 64-bit type is printed
//   exactly by %d and %i (where 32-bit Windows would have misread it); for
//   %u %x %o it is taken as 32 bits when it lies in [INT32_MIN, UINT32_MAX]
//   and as all 64 bits otherwise. %I64x of -1 is sixteen f's; %hd and %hu
//   take the low 16 bits.
// - Integers are accepted for %c (a code point), %p, and for the floating
//   conversions (converted to double). Pointers are accepted for %x %u %p.
// - %c of 0 prints nothing; %c of an invalid code point prints U+FFFD.
// - %s of a null const char* or nullptr prints "(null)". Width and precision
//   of %s count code points and never cut a character.
// - %p prints 8 upper-case hexadecimal digits when the value fits 32 bits,
//   16 otherwise.
// - Floating values are printed as the C library does (inf, nan; exponents
//   with at least two digits).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessaly
{

inline constexpr int kFormatMaxWidth = 4096;

// One argument of the formatter: any integer, bool, character, enum,
// floating value, text (UTF-8 or UTF-16) or pointer. A UTF-8 text given as a
// pointer, a view or a named string is referred to, not copied: it must stay
// alive while the argument is in use.
class FormatArg
{
public:
    enum class Kind : uint8_t
    {
        Signed,
        Unsigned,
        Real,
        Text,
        Pointer,
    };

    template <std::integral T> FormatArg(T value) noexcept
    {
        m_wide = sizeof(T) > 4;
        if constexpr (std::is_signed_v<T>)
        {
            m_kind = Kind::Signed;
            m_signed = static_cast<int64_t>(value);
        }
        else
        {
            m_kind = std::is_same_v<T, bool> ? Kind::Signed : Kind::Unsigned;
            m_unsigned = static_cast<uint64_t>(value);
        }
    }
    template <class E>
    requires std::is_enum_v<E> FormatArg(E value)
    noexcept : FormatArg(static_cast<std::underlying_type_t<E>>(value)) {}
    FormatArg(double value) noexcept : m_kind(Kind::Real), m_real(value) {}
    FormatArg(const char* text) noexcept;
    FormatArg(const std::string& text) noexcept : m_kind(Kind::Text), m_text(text) {}
    // A temporary string is kept by the argument, so a list of arguments
    // built from temporaries stays valid.
    FormatArg(std::string&& text) noexcept : m_kind(Kind::Text), m_ownsText(true), m_owned(std::move(text)) {}
    FormatArg(std::string_view text) noexcept : m_kind(Kind::Text), m_text(text) {}
    FormatArg(const char16_t* text);
    FormatArg(std::u16string_view text);
    FormatArg(const std::u16string& text) : FormatArg(std::u16string_view(text)) {}
    FormatArg(const void* pointer) noexcept : m_kind(Kind::Pointer), m_pointer(pointer) {}
    FormatArg(std::nullptr_t) noexcept : m_kind(Kind::Pointer), m_pointer(nullptr) {}

    FormatArg(const FormatArg&) = default;
    FormatArg& operator=(const FormatArg&) = default;

    Kind GetKind() const { return m_kind; }
    // True for an integer of a 64-bit type.
    bool IsWide() const { return m_wide; }
    int64_t GetSigned() const { return m_signed; }
    uint64_t GetUnsigned() const { return m_unsigned; }
    double GetReal() const { return m_real; }
    const void* GetPointer() const { return m_pointer; }
    // The UTF-8 text; IsNullText() when a null pointer was passed as text.
    std::string_view GetText() const { return m_ownsText ? std::string_view(m_owned) : m_text; }
    bool IsNullText() const { return m_nullText; }

private:
    Kind m_kind = Kind::Signed;
    bool m_wide = false;
    bool m_nullText = false;
    bool m_ownsText = false;
    union
    {
        int64_t m_signed = 0;
        uint64_t m_unsigned;
        double m_real;
        const void* m_pointer;
    };
    std::string_view m_text;
    std::string m_owned; // converted UTF-16 text
};

// Formats with the arguments given; never throws for any format text (only
// std::bad_alloc can escape).
std::string FormatV(std::string_view format, std::span<const FormatArg> args);

template <class... A> std::string Format(std::string_view format, const A&... args)
{
    if constexpr (sizeof...(A) == 0)
    {
        return FormatV(format, {});
    }
    else
    {
        const FormatArg list[] = {FormatArg(args)...};
        return FormatV(format, list);
    }
}

} // namespace tessaly
