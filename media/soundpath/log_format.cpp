// The log relay's message formatting.
#include "media/soundpath/log_format.h"

#include "platform/text/utf.h"

#include <cstdint>
#include <cstdio>

namespace SoundPath
{

// Turns a UTF-16 printf-style format into text in one pass, copying plain characters and expanding
// each conversion itself. For each conversion, only checked flags, capped widths and precisions
// and a size prefix are rebuilt into a narrow spec. That spec then goes to snprintf with an
// argument of the matching type, and the result is converted to UTF-16. Every piece goes through
// append or a single push, so the output never grows past limit - 1 characters.
std::u16string FormatLogMessage(const char16_t* format, va_list args, size_t limit)
{
    std::u16string out;
    if (!format || limit == 0)
    {
        return out;
    }
    // A limit of 2048 allows 2047 characters; the returned string's own terminator is not counted.
    const size_t max = limit - 1;
    // Each multi-character piece goes through append, which cuts it to the room that is left.
    auto append = [&](std::u16string_view text)
    {
        if (out.size() < max)
        {
            out.append(text.substr(0, max - out.size()));
        }
    };
    const char16_t* p = format;
    // Formatting stops as soon as max characters are written, even in the middle of the format.
    while (*p && out.size() < max)
    {
        if (*p != u'%')
        {
            out.push_back(*p++);
            continue;
        }
        // start marks the percent sign, so an unfinished or unknown conversion can be copied as
        // written.
        const char16_t* start = p++;
        if (*p == u'%')
        {
            out.push_back(u'%');
            ++p;
            continue;
        }
        // The conversion, rebuilt from checked characters only.
        std::string spec = "%";
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
        {
            spec.push_back(static_cast<char>(*p++));
        }
        // A star takes an int argument clamped to -1000..1000, and written digits keep only their
        // first three: %12345d formats as %123d, and %*d with 5000 as %1000d.
        auto number = [&]
        {
            if (*p == u'*')
            {
                ++p;
                int n = va_arg(args, int);
                n = n < -1000 ? -1000 : n > 1000 ? 1000 : n;
                spec += std::to_string(n);
                return;
            }
            int digits = 0;
            while (*p >= u'0' && *p <= u'9')
            {
                if (digits++ < 3)
                {
                    spec.push_back(static_cast<char>(*p));
                }
                ++p;
            }
        };
        number();
        if (*p == u'.')
        {
            spec.push_back('.');
            ++p;
            number();
        }
        enum class Size
        {
            Int,
            Short,
            Long,
            LongLong,
            SizeT
        } size = Size::Int;
        // The I64 test reads p[1] and p[2] only after the character before matched, so it never
        // reads past the terminator.
        if (*p == u'h')
        {
            size = Size::Short;
            ++p;
        }
        else if (*p == u'l')
        {
            size = Size::Long;
            ++p;
            if (*p == u'l')
            {
                size = Size::LongLong;
                ++p;
            }
        }
        else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4')
        {
            size = Size::LongLong;
            p += 3;
        }
        else if (*p == u'z')
        {
            size = Size::SizeT;
            ++p;
        }
        const char16_t conversion = *p;
        // A format that ends inside a conversion is copied as written and formatting stops.
        if (!conversion)
        {
            append(std::u16string_view(start, size_t(p - start)));
            break;
        }
        ++p;
        // snprintf truncates to this 512-byte buffer, so a 1000-wide field yields at most 511
        // characters.
        char buffer[512];
        buffer[0] = 0;
        switch (conversion)
        {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        {
            const char c = static_cast<char>(conversion);
            const bool isSigned = c == 'd' || c == 'i';
            if (size == Size::LongLong || size == Size::SizeT)
            {
                // z and the 64-bit sizes share the ll conversion; a size_t is read at its own
                // width and widened.
                const long long v = size == Size::SizeT ? static_cast<long long>(va_arg(args, size_t))
                                                        : va_arg(args, long long);
                spec += "ll";
                spec.push_back(c);
                if (isSigned)
                    std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
                else
                    std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned long long>(v));
            }
            else
            {
                // A 32-bit "long" as the callers' platform has it.
                int v = va_arg(args, int);
                if (size == Size::Short)
                {
                    // h keeps the low 16 bits: %hd of 70000 prints 4464, and %hu of -1 prints
                    // 65535.
                    v = isSigned ? static_cast<int16_t>(v) : static_cast<uint16_t>(v);
                }
                spec.push_back(c);
                if (isSigned)
                    std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
                else
                    std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned>(v));
            }
            append(tessaly::Utf8ToUtf16(buffer));
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G':
            spec.push_back(static_cast<char>(conversion));
            std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, double));
            append(tessaly::Utf8ToUtf16(buffer));
            break;
        case u'p':
            std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*));
            append(tessaly::Utf8ToUtf16(buffer));
            break;
        case u'c':
            // The loop condition guarantees room for this single unit; flags and width are
            // ignored.
            out.push_back(static_cast<char16_t>(va_arg(args, int)));
            break;
        case u's':
        case u'S':
        {
            // Either h or a capital S selects a UTF-8 argument, so %hs, %S and %hS all read char
            // pointers.
            const bool narrow = size == Size::Short || conversion == u'S';
            if (narrow)
            {
                const char* text = va_arg(args, const char*);
                append(text ? tessaly::Utf8ToUtf16(text) : u"(null)");
            }
            else
            {
                const char16_t* text = va_arg(args, const char16_t*);
                append(text ? std::u16string_view(text) : std::u16string_view(u"(null)"));
            }
            break;
        }
        default:
            // %n and the unknown: shown as written, no argument taken.
            append(std::u16string_view(start, size_t(p - start)));
            break;
        }
    }
    if (out.size() > max)
    {
        out.resize(max);
    }
    return out;
}

} // namespace SoundPath
