// Value token parser.
#include "common/value_token_parser.h"

#include "common/string_buffer.h"

#include <algorithm>

namespace
{
// Returns the byte length of the UTF-8 character starting at at, judged from its lead byte alone
// and cut to the bytes left. For example, 0xe2 gives 3, but only 2 when two bytes remain. ASCII
// and stray continuation bytes give 1, so the loop always moves forward.
size_t ParserCharLength(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t n = 1;
    if (lead >= 0xf0 && lead < 0xf8)
        n = 4;
    else if (lead >= 0xe0 && lead < 0xf0)
        n = 3;
    else if (lead >= 0xc0 && lead < 0xe0)
        n = 2;
    return std::min(n, text.size() - at);
}
} // namespace

void CValueTokenParser::Parse(std::string_view text, bool allowDuplicates)
{
    m_tokens.clear();
    m_cursor = 1;

    CStringBuffer work(64);
    bool inGroup = false;
    int depth = 0;

    // Stores the pending text as one token and resets the group and bracket state. A token already
    // stored is dropped when duplicates are allowed; otherwise it throws before the list changes.
    auto finish = [&]
    {
        const std::string_view token = work.GetView();
        const bool known = std::find(m_tokens.begin(), m_tokens.end(), token) != m_tokens.end();
        if (known && !allowDuplicates)
            throw CValueTokenError("Value contains duplicate entries");
        if (!known)
            m_tokens.emplace_back(token);
        work.Empty();
        inGroup = false;
        depth = 0;
    };

    // Trace of ab{SPACE}[Attr]: a and b each finish at once, the group collects until its } and
    // the reference until its ]. That gives four tokens.
    for (size_t at = 0; at < text.size();)
    {
        const size_t n = ParserCharLength(text, at);
        const std::string_view ch = text.substr(at, n);
        at += n;
        if (ch == " ")
            throw CValueTokenError("Value contains spaces, which are not permitted");
        if (ch == "{")
        {
            if (inGroup)
                throw CValueTokenError("Value contains redundant opening {");
            inGroup = true;
            work.SetChar('{');
        }
        else if (ch == "}")
        {
            if (!inGroup)
                throw CValueTokenError("Value contains closing } without prior opening {");
            if (depth > 0)
                throw CValueTokenError(
                    "Value contains closing } in an attribute reference without proper closing ]");
            work.AppendChar('}');
            finish();
        }
        else if (ch == "[")
        {
            if (depth == 0 && !inGroup)
                work.Empty();
            ++depth;
            work.AppendChar('[');
        }
        else if (ch == "]")
        {
            if (depth == 0)
                throw CValueTokenError("Value contains illegal attribute reference");
            --depth;
            work.AppendChar(']');
            // Brackets nest, so [a[b]] finishes only when depth falls back to zero. Inside a group
            // a ] never finishes the token; the closing } does.
            if (depth == 0 && !inGroup)
                finish();
        }
        else
        {
            work.Append(ch);
            if (!inGroup && depth == 0)
                finish();
        }
    }

    // Text still pending at the end means an unclosed group or reference. For example, [Attr
    // raises Error Parsing with [Attr quoted.
    if (work.GetLength() > 0)
    {
        if (inGroup)
            throw CValueTokenError("Value contains opening { without ending }");
        // The whole pending text is named, however long: the message is
        // built in a string, not a fixed buffer.
        throw CValueTokenError("Error Parsing \"" + std::string(work.GetView()) + "\"");
    }
}

const char* CValueTokenParser::GetNextToken()
{
    // The cursor is 1-based. The returned pointer stays valid until the next Parse replaces the
    // tokens.
    if (m_cursor < 1 || static_cast<size_t>(m_cursor) > m_tokens.size())
        return nullptr;
    return m_tokens[static_cast<size_t>(m_cursor++) - 1].c_str();
}
