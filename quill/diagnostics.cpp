// Diagnostics: error numbers and message texts of the front end.
#include "quill/diagnostics.h"

namespace quill
{

namespace
{

// Maps each ErrorCode to an error number and message pattern through a table built from the
// QUILL_COMPILE_ERRORS list and indexed by the code's integer value. ErrorText fills the pattern's
// placeholder with detail text, and CompileError combines number, text and source position into
// its diagnostic.
struct ErrorInfo
{
    int32_t number;
    const char* text;
};

constexpr ErrorInfo kErrors[] = {
#define QUILL_ERROR_INFO(name, number, text) {number, text},
    QUILL_COMPILE_ERRORS(QUILL_ERROR_INFO)
#undef QUILL_ERROR_INFO
};

} // namespace

int32_t ErrorNumber(ErrorCode code)
{
    return kErrors[static_cast<size_t>(code)].number;
}

std::string ErrorText(ErrorCode code, std::string_view detail)
{
    std::string_view pattern = kErrors[static_cast<size_t>(code)].text;
    std::string text;
    // Only the first "%s" is replaced; "bad %s" with detail "x" gives "bad x", and a pattern
    // without "%s" ignores detail.
    size_t at = pattern.find("%s");
    if (at == std::string_view::npos)
        return std::string(pattern);
    text.append(pattern.substr(0, at));
    text.append(detail);
    text.append(pattern.substr(at + 2));
    return text;
}

CompileError::CompileError(ErrorCode code, int32_t line, int32_t column, std::string_view detail)
    : std::runtime_error(ErrorText(code, detail))
{
    m_diagnostic.number = ErrorNumber(code);
    // what() returns the message the base class was built with above.
    m_diagnostic.text = what();
    m_diagnostic.line = line;
    m_diagnostic.column = column;
}

} // namespace quill
