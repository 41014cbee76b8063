// Front end: source text to syntax tree, or the first error with its position.
#include "quill/front_end.h"

#include "quill/preprocessor.h"

#include <algorithm>
#include <new>

namespace quill
{

namespace
{

// Passes the tokens on and reports every line up to the one of each token as it goes by.
class ProgressSource : public TokenSource
{
public:
    ProgressSource(TokenSource& inner, const LineProgress& progress, int32_t lines)
        : m_inner(inner), m_progress(progress), m_lines(lines)
    {
    }

    Token Next() override
    {
        Token token = m_inner.Next();
        int32_t upTo = token.kind == TokenKind::EndOfFile ? m_lines : std::min(token.line, m_lines);
        while (m_reported < upTo)
            m_progress(++m_reported);
        return token;
    }

private:
    TokenSource& m_inner;
    const LineProgress& m_progress;
    int32_t m_lines;
    int32_t m_reported = 0;
};

// Lines of the text as the lexer counts them: a last line without its line end counts.
int32_t CountLines(std::string_view source)
{
    auto breaks = static_cast<int32_t>(std::count(source.begin(), source.end(), '\n'));
    return source.empty() || source.back() == '\n' ? breaks : breaks + 1;
}

} // namespace

ParseResult ParseSource(std::string_view source, const ParseLimits& limits, const LineProgress& progress)
{
    ParseResult result;
    try
    {
        Preprocessor preprocessor(source, limits);
        if (progress)
        {
            ProgressSource reporting(preprocessor, progress, CountLines(source));
            Parser parser(reporting, limits);
            result.module = parser.ParseModule();
        }
        else
        {
            Parser parser(preprocessor, limits);
            result.module = parser.ParseModule();
        }
    }
    catch (const CompileError& error)
    {
        result.module.reset();
        result.error = error.GetDiagnostic();
    }
    catch (const std::bad_alloc&)
    {
        result.module.reset();
        result.error =
            Diagnostic{ErrorNumber(ErrorCode::OutOfMemory), ErrorText(ErrorCode::OutOfMemory), 0, 0};
    }
    return result;
}

} // namespace quill
