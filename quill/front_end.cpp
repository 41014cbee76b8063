// Front end: source text to syntax tree, or the first error with its position.
#include "quill/front_end.h"

#include "quill/preprocessor.h"

#include <new>

namespace quill
{

ParseResult ParseSource(std::string_view source, const ParseLimits& limits)
{
    ParseResult result;
    try
    {
        Preprocessor preprocessor(source, limits);
        Parser parser(preprocessor, limits);
        result.module = parser.ParseModule();
    }
    catch (const CompileError& error)
    {
        result.module.reset();
        result.error = error.GetDiagnostic();
    }
    catch (const std::bad_alloc&)
    {
        result.module.reset();
        result.error = Diagnostic{ErrorNumber(ErrorCode::OutOfMemory), ErrorText(ErrorCode::OutOfMemory), 0, 0};
    }
    return result;
}

} // namespace quill
