// Lexer: turns Quill source text into tokens (continuations joined, comments dropped, literals valued).
#include "quill/lexer.h"

#include "quill/diagnostics.h"

#include <cctype>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace quill
{

namespace
{

// Lower-cases ASCII letters only; every other byte, including UTF-8 bytes, comes back as it is, so
// names match ignoring case only for ASCII letters.
char LexerLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool IsIdentStart(char c)
{
    auto u = static_cast<unsigned char>(c);
    // Any byte at 0x80 or above may start or continue a name, so UTF-8 letters pass through whole.
    return std::isalpha(u) || u >= 0x80;
}

bool IsIdentChar(char c)
{
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Value of a digit or a hex letter in either case, and 99 for anything else, so a radix test such
// as DigitValue(c) < 16 rejects it.
int DigitValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    c = LexerLower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 99;
}

// Built once from the QUILL_KEYWORDS list: byName maps each keyword's lower-cased text to its
// enumerator, and texts holds each spelling in list order after a leading empty entry; KeywordText
// indexes texts by the enumerator's value.
struct KeywordTable
{
    std::unordered_map<std::string, Keyword> byName;
    std::vector<const char*> texts;
    KeywordTable()
    {
        texts.push_back("");
#define QUILL_KEYWORD_ADD(name, text)                                                                        \
    {                                                                                                        \
        std::string lower = text;                                                                            \
        for (char& c : lower)                                                                                \
            c = LexerLower(c);                                                                               \
        byName.emplace(lower, Keyword::name);                                                                \
        texts.push_back(text);                                                                               \
    }
        QUILL_KEYWORDS(QUILL_KEYWORD_ADD)
#undef QUILL_KEYWORD_ADD
    }
};

const KeywordTable& Keywords()
{
    static const KeywordTable table;
    return table;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t LexerDaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Counts years from March so a leap day is the last day of its counted year; January and
    // February count as months 10 and 11 of the year before.
    y -= m <= 2;
    // era is the 400-year cycle, rounded toward negative infinity for years before 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int LexerDaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// Reads `#...#` contents: a date (y-m-d, y/m/d, m/d/y, m-d-y), a time (h:m[:s] [AM|PM]) or both.
bool ParseDateText(std::string_view text, double& serial)
{
    size_t i = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    // Reads up to six digits; digits is the count, so the caller can tell a four-digit year from a
    // shorter field.
    auto number = [&](int& value, int& digits) {
        value = 0;
        digits = 0;
        while (i < text.size() && IsDigit(text[i]) && digits < 6)
        {
            value = value * 10 + (text[i] - '0');
            ++digits;
            ++i;
        }
        return digits > 0;
    };
    skipSpaces();
    bool haveDate = false;
    bool haveTime = false;
    int64_t days = 0;
    double fraction = 0;
    size_t save = i;
    int a = 0, b = 0, c = 0, da = 0, db = 0, dc = 0;
    // A date needs a number followed by '-' or '/'; otherwise the scan goes back to save and the
    // text is read as a time alone.
    if (number(a, da) && i < text.size() && (text[i] == '-' || text[i] == '/'))
    {
        char sep = text[i++];
        // Both separators must be the same character: 1-2/3 fails.
        if (!number(b, db) || i >= text.size() || text[i] != sep)
            return false;
        ++i;
        if (!number(c, dc))
            return false;
        int year, month, day;
        // A four-digit first field means year, month, day; anything else means month, day, year. A
        // year of two digits or fewer below 30 gets 2000 added, otherwise 1900: year 29 becomes
        // 2029 and year 30 becomes 1930.
        if (da == 4)
        {
            year = a;
            month = b;
            day = c;
        }
        else
        {
            month = a;
            day = b;
            year = c;
            if (dc <= 2)
                year += year < 30 ? 2000 : 1900;
        }
        // Years outside 100 to 9999, months outside 1 to 12, and days past the month's length such
        // as day 29 of February in a non-leap year make the whole literal invalid; the month check
        // runs before LexerDaysInMonth indexes its table.
        if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
            day > LexerDaysInMonth(year, month))
            return false;
        days = LexerDaysFromCivil(year, month, day) + 25569;
        haveDate = true;
        skipSpaces();
    }
    else
    {
        i = save;
    }
    // Whatever follows a date must be a time: h:m, an optional :s, then an optional AM or PM.
    if (i < text.size())
    {
        int h = 0, m = 0, s = 0, dh = 0, dm = 0, ds = 0;
        if (!number(h, dh) || i >= text.size() || text[i] != ':')
            return false;
        ++i;
        if (!number(m, dm))
            return false;
        if (i < text.size() && text[i] == ':')
        {
            ++i;
            if (!number(s, ds))
                return false;
        }
        skipSpaces();
        if (i + 1 < text.size() + 0 && (LexerLower(text[i]) == 'a' || LexerLower(text[i]) == 'p') &&
            LexerLower(text[i + 1]) == 'm')
        {
            bool pm = LexerLower(text[i]) == 'p';
            i += 2;
            // With AM or PM the hour must be 1 to 12; 12 AM becomes 0 and 12 PM stays 12, since 12
            // % 12 + 12 = 12.
            if (h < 1 || h > 12)
                return false;
            h = (h % 12) + (pm ? 12 : 0);
        }
        skipSpaces();
        // The time must use the rest of the text, and the 24-hour value must not pass 23:59:59.
        if (i != text.size() || h > 23 || m > 59 || s > 59)
            return false;
        // Fraction of a day: 6:00 gives 21600 / 86400 = 0.25.
        fraction = (h * 3600.0 + m * 60.0 + s) / 86400.0;
        haveTime = true;
    }
    if (!haveDate && !haveTime)
        return false;
    // The whole days form the integer part and the time the fraction; for a negative day count the
    // fraction is subtracted, so day -1 at 6:00 gives -1.25.
    serial = days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
    return true;
}

} // namespace

Keyword LookupKeyword(std::string_view word)
{
    // Words over ten characters return None without a lookup.
    if (word.size() > 10)
        return Keyword::None;
    // Matches ignoring case because the table's keys were lower-cased the same way.
    std::string lower(word);
    for (char& c : lower)
        c = LexerLower(c);
    const auto& table = Keywords().byName;
    auto it = table.find(lower);
    return it == table.end() ? Keyword::None : it->second;
}

const char* KeywordText(Keyword keyword)
{
    return Keywords().texts[static_cast<size_t>(keyword)];
}

char SuffixChar(Suffix suffix)
{
    static const char chars[] = {'\0', '%', '&', '!', '#', '@', '$'};
    return chars[static_cast<size_t>(suffix)];
}

// Case-folded key for name lookups, built the same way NamesEqual compares, so two names are equal
// exactly when their keys are.
std::string NameKey(std::string_view name)
{
    std::string key(name);
    for (auto& c : key)
        c = LexerLower(c);
    return key;
}

bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LexerLower(a[i]) != LexerLower(b[i]))
            return false;
    return true;
}

// True only for a plain name: no keyword and no type suffix, compared ignoring ASCII case.
bool Token::IsWord(std::string_view word) const
{
    return kind == TokenKind::Identifier && keyword == Keyword::None && suffix == Suffix::None &&
           NamesEqual(text, word);
}

Lexer::Lexer(std::string_view source) : m_source(source)
{
    // A byte-order mark is not part of the text.
    if (m_source.substr(0, 3) == "\xEF\xBB\xBF")
        m_source.remove_prefix(3);
}

// Returns '\0' past the end; Next tells that apart from a real NUL byte by checking m_pos first.
char Lexer::Peek(size_t ahead) const
{
    return m_pos + ahead < m_source.size() ? m_source[m_pos + ahead] : '\0';
}

// Counts columns in characters: UTF-8 continuation bytes (10xxxxxx) move m_pos but not the column;
// it stops at the end of the text.
void Lexer::Advance(size_t bytes)
{
    for (size_t i = 0; i < bytes && m_pos < m_source.size(); ++i)
    {
        auto u = static_cast<unsigned char>(m_source[m_pos++]);
        if ((u & 0xC0) != 0x80)
            ++m_column;
    }
}

// Fails with TooManyLines once kMaxLines is reached; m_lineStart marks that the next token begins
// a line, which directives require.
void Lexer::NewLine(size_t bytes)
{
    m_pos += bytes;
    if (m_line >= kMaxLines)
        Fail(ErrorCode::TooManyLines, m_line, 1);
    ++m_line;
    m_column = 1;
    m_lineStart = true;
}

bool Lexer::AtLineEnd(size_t at) const
{
    return at >= m_source.size() || m_source[at] == '\n' || m_source[at] == '\r';
}

void Lexer::Fail(ErrorCode code, int32_t line, int32_t column) const
{
    throw CompileError(code, line, column);
}

// " _" at the end of a line joins the next line to this one.
bool Lexer::SkipContinuation()
{
    // Only a '_' followed by nothing but blanks up to a line end counts; callers have already seen
    // a blank before it.
    if (Peek() != '_')
        return false;
    size_t at = m_pos + 1;
    while (at < m_source.size() && (m_source[at] == ' ' || m_source[at] == '\t'))
        ++at;
    if (at < m_source.size() && m_source[at] != '\n' && m_source[at] != '\r')
        return false;
    // A continuation with no line after it is an error rather than an end of text.
    if (at >= m_source.size())
        Fail(ErrorCode::ContinuationAtEnd, m_line, m_column);
    m_pos = at;
    // CRLF counts as one line end.
    size_t width = (m_source[at] == '\r' && at + 1 < m_source.size() && m_source[at + 1] == '\n') ? 2 : 1;
    // The joined line does not begin a new logical line, so m_lineStart keeps the value it had
    // before the '_'.
    bool wasLineStart = m_lineStart;
    NewLine(width);
    m_lineStart = wasLineStart;
    return true;
}

void Lexer::SkipComment()
{
    // Stops at the line end without consuming it, so the Newline token still follows.
    while (!AtLineEnd(m_pos))
        Advance();
}

void Lexer::SkipLine()
{
    // Consumes up to and including the next line end, following continuations, then leaves the
    // state as if a Newline had just been returned.
    while (m_pos < m_source.size())
    {
        char c = m_source[m_pos];
        if (c == '\n' || c == '\r')
        {
            NewLine((c == '\r' && Peek(1) == '\n') ? 2 : 1);
            break;
        }
        if ((c == ' ' || c == '\t') && Peek(1) == '_')
        {
            // Steps past the blank so SkipContinuation sees the '_' at m_pos.
            Advance();
            if (SkipContinuation())
                continue;
            continue;
        }
        Advance();
    }
    // Resetting the previous kind lets the next token start a statement, which the Rem rule and
    // the end-of-text Newline rule both read.
    m_previousKind = TokenKind::Newline;
    m_previousKeyword = Keyword::None;
}

bool Lexer::AtDirective() const
{
    // Looks ahead without moving: true when, after blanks, '#' is followed by a name start.
    size_t at = m_pos;
    while (at < m_source.size() && (m_source[at] == ' ' || m_source[at] == '\t'))
        ++at;
    return at + 1 < m_source.size() && m_source[at] == '#' && IsIdentStart(m_source[at + 1]);
}

Token Lexer::Next()
{
    Token token;
    // Blanks, continuations and ' comments are consumed before the token; spaceBefore records any
    // blank, and a '_' is a continuation only when a blank came before it.
    for (;;)
    {
        char c = Peek();
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v')
        {
            token.spaceBefore = true;
            Advance();
            continue;
        }
        if (c == '_' && token.spaceBefore && SkipContinuation())
            continue;
        if (c == '\'')
        {
            SkipComment();
            continue;
        }
        break;
    }
    token.line = m_line;
    token.column = m_column;
    token.lineStart = m_lineStart;
    char c = Peek();
    // At the end of the text one Newline is produced when the last token was not one, then
    // EndOfFile on every later call.
    if (m_pos >= m_source.size())
    {
        // The last line needs no line end of its own.
        if (m_previousKind != TokenKind::Newline && m_previousKind != TokenKind::EndOfFile)
            token.kind = TokenKind::Newline;
        else
            token.kind = TokenKind::EndOfFile;
    }
    else if (c == '\n' || c == '\r')
    {
        token.kind = TokenKind::Newline;
        NewLine((c == '\r' && Peek(1) == '\n') ? 2 : 1);
    }
    else if (c == '\0')
    {
        Fail(ErrorCode::InvalidCharacter, token.line, token.column);
    }
    else if (IsIdentStart(c))
    {
        token = LexIdentifier(std::move(token));
    }
    else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)) && m_previousKind != TokenKind::Identifier &&
                            !(m_previousKind == TokenKind::Operator && m_previousText == ")")))
    {
        token = LexNumber(std::move(token));
    }
    else if (c == '&' && ((LexerLower(Peek(1)) == 'h' && DigitValue(Peek(2)) < 16) ||
                          (LexerLower(Peek(1)) == 'o' && DigitValue(Peek(2)) < 8) || IsDigit(Peek(1))))
    {
        Advance();
        int radix = 8;
        if (LexerLower(Peek()) == 'h')
        {
            radix = 16;
            Advance();
        }
        else if (LexerLower(Peek()) == 'o')
        {
            Advance();
        }
        token = LexRadixNumber(std::move(token), radix);
    }
    else if (c == '"')
    {
        token = LexString(std::move(token));
    }
    else if (c == '#' && token.lineStart && IsIdentStart(Peek(1)))
    {
        Advance();
        token.kind = TokenKind::Directive;
        size_t start = m_pos;
        while (IsIdentChar(Peek()))
            Advance();
        token.text = std::string(m_source.substr(start, m_pos - start));
    }
    else if (c == '#' && TryLexDate(token))
    {
    }
    else
    {
        token = LexOperator(std::move(token));
    }

    // Keeps this token's kind, keyword and operator text for the context rules: Rem, the leading
    // '.', and the end-of-text Newline.
    if (token.kind != TokenKind::Newline)
        m_lineStart = false;
    m_previousKind = token.kind;
    m_previousKeyword = token.keyword;
    if (token.kind == TokenKind::Operator)
        m_previousText = token.text;
    return token;
}

Token Lexer::LexIdentifier(Token token)
{
    size_t start = m_pos;
    while (IsIdentChar(Peek()))
        Advance();
    token.kind = TokenKind::Identifier;
    token.text = std::string(m_source.substr(start, m_pos - start));
    // A suffix character right after the name joins the token; '!' counts only when no name start
    // or '[' follows, '#' only when no name character follows, and '&' also not before '"', '(' or
    // another '&'.
    char next = Peek(1);
    switch (Peek())
    {
    case '%':
        token.suffix = Suffix::Integer;
        break;
    case '$':
        token.suffix = Suffix::String;
        break;
    case '@':
        token.suffix = Suffix::Currency;
        break;
    case '!':
        if (!IsIdentStart(next) && next != '[')
            token.suffix = Suffix::Single;
        break;
    case '#':
        if (!IsIdentChar(next))
            token.suffix = Suffix::Double;
        break;
    case '&':
        if (!IsIdentChar(next) && next != '"' && next != '(' && next != '&')
            token.suffix = Suffix::Long;
        break;
    default:
        break;
    }
    // A name with a suffix returns before the keyword lookup, so it is never a keyword.
    if (token.suffix != Suffix::None)
    {
        Advance();
        return token;
    }
    token.keyword = LookupKeyword(token.text);
    // Rem is a comment only at the start of a statement, after a line end, ':', Then or Else; the
    // rest of the line is skipped and the next token is returned in its place, marked as spaced.
    if (token.keyword == Keyword::Rem)
    {
        bool statementStart = m_previousKind == TokenKind::Newline || m_previousKind == TokenKind::Colon ||
                              m_previousKeyword == Keyword::Then || m_previousKeyword == Keyword::Else;
        if (statementStart)
        {
            SkipComment();
            Token end = Next();
            end.spaceBefore = true;
            return end;
        }
    }
    return token;
}

Token Lexer::LexNumber(Token token)
{
    size_t start = m_pos;
    bool isFloat = false;
    while (IsDigit(Peek()))
        Advance();
    // A '.' joins the number when a digit follows it; in "1.Foo" the '.' is left for the next
    // token.
    if (Peek() == '.' && IsDigit(Peek(1)))
    {
        isFloat = true;
        Advance();
        while (IsDigit(Peek()))
            Advance();
    }
    else if (Peek() == '.' && !IsIdentStart(Peek(1)))
    {
        isFloat = true; // "1." is 1.0
        Advance();
    }
    char e = LexerLower(Peek());
    // The exponent may use E or D, with an optional sign that must be followed by a digit; D is
    // rewritten to e for strtod, so 1D3 is 1000.
    if ((e == 'e' || e == 'd') &&
        (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2)))))
    {
        isFloat = true;
        Advance(2);
        while (IsDigit(Peek()))
            Advance();
    }
    std::string text(m_source.substr(start, m_pos - start));
    for (char& ch : text)
        if (ch == 'd' || ch == 'D')
            ch = 'e';
    switch (Peek())
    {
    case '%':
        token.suffix = Suffix::Integer;
        break;
    case '&':
        token.suffix = Suffix::Long;
        break;
    case '!':
        token.suffix = Suffix::Single;
        break;
    case '#':
        token.suffix = Suffix::Double;
        break;
    case '@':
        token.suffix = Suffix::Currency;
        break;
    default:
        break;
    }
    if (token.suffix != Suffix::None)
        Advance();
    // A name character right after the literal, as in 12abc or 1%x, is an InvalidNumber error.
    if (IsIdentChar(Peek()))
        Fail(ErrorCode::InvalidNumber, token.line, token.column);

    double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value))
        Fail(ErrorCode::Overflow, token.line, token.column);
    if (isFloat || token.suffix == Suffix::Single || token.suffix == Suffix::Double ||
        token.suffix == Suffix::Currency)
    {
        // A fractional text with a % or & suffix must fit that type after rounding: 32767.4%
        // passes and becomes 32767.
        if ((token.suffix == Suffix::Integer && std::fabs(value) > 32767.5) ||
            (token.suffix == Suffix::Long && std::fabs(value) > 2147483647.5))
            Fail(ErrorCode::Overflow, token.line, token.column);
        if (token.suffix == Suffix::Integer || token.suffix == Suffix::Long)
        {
            token.kind = TokenKind::Integer;
            token.intValue = static_cast<int64_t>(std::nearbyint(value));
            return token;
        }
        token.kind = TokenKind::Float;
        token.floatValue = value;
        return token;
    }
    // An integral literal is Integer when it fits, else Long, else Double.
    if (value > 2147483647.0)
    {
        if (token.suffix != Suffix::None)
            Fail(ErrorCode::Overflow, token.line, token.column);
        token.kind = TokenKind::Float;
        token.floatValue = value;
        return token;
    }
    token.kind = TokenKind::Integer;
    token.intValue = std::stoll(text);
    if (token.suffix == Suffix::Integer && token.intValue > 32767)
        Fail(ErrorCode::Overflow, token.line, token.column);
    // Unsuffixed, 40000 becomes a Long and 3000000000 a Float.
    if (token.suffix == Suffix::None)
        token.suffix = token.intValue <= 32767 ? Suffix::Integer : Suffix::Long;
    return token;
}

Token Lexer::LexRadixNumber(Token token, int radix)
{
    // Accumulates digits of the radix and fails with Overflow as soon as the value passes 32 bits.
    uint64_t value = 0;
    int digits = 0;
    while (DigitValue(Peek()) < radix)
    {
        value = value * radix + DigitValue(Peek());
        if (value > 0xFFFFFFFFull)
            Fail(ErrorCode::Overflow, token.line, token.column);
        ++digits;
        Advance();
    }
    // A name character or decimal digit after the last accepted digit is an error: &O78 stops at 8
    // and fails, as does &HFG at G.
    if (digits == 0 || IsIdentChar(Peek()) || IsDigit(Peek()))
        Fail(ErrorCode::InvalidNumber, token.line, token.column);
    if (Peek() == '%')
    {
        token.suffix = Suffix::Integer;
        Advance();
    }
    else if (Peek() == '&')
    {
        token.suffix = Suffix::Long;
        Advance();
    }
    token.kind = TokenKind::Integer;
    // Hexadecimal and octal literals wrap into the type's width: &H8000 is the Integer -32768.
    if (token.suffix == Suffix::None)
        token.suffix = value <= 0xFFFF ? Suffix::Integer : Suffix::Long;
    // &HFFFF is the Integer -1, &H10000 the Long 65536, and &HFFFF& the Long 65535.
    if (token.suffix == Suffix::Integer)
    {
        // A % suffix on a value wider than 16 bits is an Overflow.
        if (value > 0xFFFF)
            Fail(ErrorCode::Overflow, token.line, token.column);
        token.intValue = static_cast<int16_t>(static_cast<uint16_t>(value));
    }
    else
    {
        token.intValue = static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    return token;
}

Token Lexer::LexString(Token token)
{
    Advance(); // opening quote
    token.kind = TokenKind::String;
    for (;;)
    {
        // A line end or the end of text before the closing quote is an error; a doubled quote
        // inside stands for one quote character.
        if (AtLineEnd(m_pos))
            Fail(ErrorCode::UnterminatedString, token.line, token.column);
        char c = Peek();
        if (c == '"')
        {
            if (Peek(1) == '"')
            {
                token.text.push_back('"');
                Advance(2);
                continue;
            }
            Advance();
            break;
        }
        token.text.push_back(c);
        Advance();
    }
    return token;
}

bool Lexer::TryLexDate(Token& token)
{
    // Looks ahead without moving: the text up to the next '#' on this line may hold only digits,
    // blanks, '/', '-', ':' and the letters of AM and PM, and must hold a separator. Otherwise it
    // returns false and '#' is lexed as an operator; once that shape holds, a text ParseDateText
    // rejects is an InvalidDate error.
    size_t at = m_pos + 1;
    bool separator = false;
    while (at < m_source.size() && m_source[at] != '#' && m_source[at] != '\n' && m_source[at] != '\r')
    {
        char c = m_source[at];
        bool allowed = IsDigit(c) || c == ' ' || c == '\t' || c == '/' || c == '-' || c == ':' || c == 'a' ||
                       c == 'A' || c == 'p' || c == 'P' || c == 'm' || c == 'M';
        if (!allowed)
            return false;
        separator = separator || c == '/' || c == '-' || c == ':';
        ++at;
    }
    if (at >= m_source.size() || m_source[at] != '#' || !separator)
        return false;
    std::string_view text = m_source.substr(m_pos + 1, at - m_pos - 1);
    double serial = 0;
    if (!ParseDateText(text, serial))
        Fail(ErrorCode::InvalidDate, token.line, token.column);
    token.kind = TokenKind::Date;
    // The token keeps both the serial value and the raw text between the marks.
    token.floatValue = serial;
    token.text = std::string(text);
    // Advances past the closing '#' as well.
    Advance(at + 1 - m_pos);
    return true;
}

Token Lexer::LexOperator(Token token)
{
    // Two-character operators are tried first so "<=" is not read as '<' followed by '='.
    static const char* const twoChar[] = {"<>", "<=", ">=", ":="};
    token.kind = TokenKind::Operator;
    for (const char* op : twoChar)
    {
        if (Peek() == op[0] && Peek(1) == op[1])
        {
            token.text = op;
            Advance(2);
            return token;
        }
    }
    char c = Peek();
    static const std::string_view single = "+-*/\\^&=<>(),.;#!";
    // ':' has its own token kind, the statement separator the Rem rule checks; ":=" was already
    // matched above.
    if (c == ':')
    {
        token.kind = TokenKind::Colon;
        token.text = ":";
        Advance();
        return token;
    }
    // Any character not in the list is an InvalidCharacter error at the token's position.
    if (single.find(c) == std::string_view::npos)
        Fail(ErrorCode::InvalidCharacter, token.line, token.column);
    token.text = std::string(1, c);
    Advance();
    return token;
}

} // namespace quill
