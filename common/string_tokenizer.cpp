// In-place tokenizer.
#include "common/string_tokenizer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
size_t SequenceLength(unsigned char lead)
{
    // Continuation bytes 0x80 to 0xBF and bytes from 0xF8 up count as one byte each.
    if (lead >= 0xf0 && lead < 0xf8)
        return 4;
    if (lead >= 0xe0 && lead < 0xf0)
        return 3;
    if (lead >= 0xc0 && lead < 0xe0)
        return 2;
    return 1;
}

// Length of the whole character at `at`, clipped to the text's end.
size_t TokenizerCharLength(std::string_view text, size_t at)
{
    size_t n = SequenceLength(static_cast<unsigned char>(text[at]));
    // A sequence cut off by the end is shortened, so the compare never reads past the text.
    return std::min(n, text.size() - at);
}
} // namespace

int CStringTokenizer::Tokenize(char* text, const char* delimiters)
{
    m_fields.clear();
    m_cursor = 0;
    if (text == nullptr)
        return 0;
    m_fields.push_back(text);
    // A null text gives 0 fields; a missing or empty delimiter set, or an empty text, gives the
    // whole text as the one field.
    if (delimiters == nullptr || *delimiters == '\0' || *text == '\0')
        return 1;

    const std::string_view delims(delimiters);
    const size_t length = std::strlen(text);
    size_t at = 0;
    while (at < length)
    {
        const size_t n = TokenizerCharLength(std::string_view(text, length), at);
        const std::string_view ch(text + at, n);
        bool isDelimiter = false;
        // Each delimiter is compared as a whole sequence, so a multi-byte delimiter matches only
        // the same bytes and never one byte inside another character.
        for (size_t d = 0; d < delims.size() && !isDelimiter;)
        {
            const size_t dn = TokenizerCharLength(delims, d);
            isDelimiter = delims.substr(d, dn) == ch;
            d += dn;
        }
        if (isDelimiter)
        {
            // Every byte of the delimiter is zeroed and the next field starts right after it:
            // "a,,b" with "," gives "a", "" and "b", 3 fields; a trailing delimiter leaves a
            // pointer at the terminator.
            std::memset(text + at, 0, n);
            m_fields.push_back(text + at + n);
        }
        at += n;
    }
    return static_cast<int>(m_fields.size());
}

char* CStringTokenizer::GetNextToken()
{
    // The cursor is reset only by Tokenize, so fields can be read once per cut.
    if (m_cursor >= static_cast<int>(m_fields.size()))
        return nullptr;
    return m_fields[m_cursor++];
}
