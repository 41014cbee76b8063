/*
 * Turns error numbers into the texts scripts see and builds the RuntimeError exceptions that Raise
 * throws. The switch is expanded from QUILL_RUNTIME_ERRORS, the same table that defines RunError,
 * so each number's text follows its row.
 */
#include "quill/value_error.h"

namespace quill
{

const char* RuntimeErrorText(int32_t number)
{
    switch (number)
    {
// Each table row X(num, name, text) becomes `case num: return text;`.
#define QUILL_ERROR_CASE(num, name, text)                                                                    \
    case num:                                                                                                \
        return text;
        QUILL_RUNTIME_ERRORS(QUILL_ERROR_CASE)
#undef QUILL_ERROR_CASE
    default:
        return "Application-defined or object-defined error";
    }
}

RuntimeError::RuntimeError(int32_t number, std::string description)
    : std::runtime_error(std::move(description)), m_number(number)
{
}

// The description is the table text for the code.
RuntimeError::RuntimeError(RunError code)
    : std::runtime_error(RuntimeErrorText(static_cast<int32_t>(code))), m_number(static_cast<int32_t>(code))
{
}

void Raise(RunError code)
{
    throw RuntimeError(code);
}

void Raise(int32_t number, std::string description)
{
    throw RuntimeError(number, std::move(description));
}

} // namespace quill
