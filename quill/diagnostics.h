// Diagnostics: the compiler's error numbers and texts, and the error record with its position.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quill
{

// X(enumerator, number, text); a "%s" takes the one detail the error carries.
#define QUILL_COMPILE_ERRORS(X)                                                                            \
    X(SyntaxError, 1001, "Syntax error")                                                                    \
    X(Expected, 1002, "Expected: %s")                                                                       \
    X(InvalidCharacter, 1003, "Invalid character")                                                          \
    X(UnterminatedString, 1004, "Expected: end of string (\")")                                             \
    X(InvalidNumber, 1005, "Invalid number")                                                                \
    X(Overflow, 1006, "Overflow")                                                                           \
    X(InvalidDate, 1007, "Invalid date literal")                                                            \
    X(TooComplex, 1008, "Expression too complex or nested too deeply")                                      \
    X(InvalidOutsideProcedure, 1009, "Invalid outside procedure")                                           \
    X(InvalidInsideProcedure, 1010, "Invalid inside procedure")                                             \
    X(BlockWithout, 1011, "%s")                                                                             \
    X(DirectiveError, 1012, "%s")                                                                           \
    X(ContinuationAtEnd, 1013, "Line continuation without a following line")                                \
    X(TooManyLines, 1014, "Too many lines in the source")                                                   \
    X(InvalidUse, 1015, "Invalid use of %s")                                                                \
    X(TooManyDimensions, 1016, "Too many dimensions")                                                       \
    X(OutOfMemory, 1017, "Out of memory")                                                                   \
    X(LabelNotDefined, 1018, "Label not defined")                                                           \
    X(DuplicateLabel, 1019, "Duplicate label")                                                              \
    X(ExitNotWithin, 1020, "%s")                                                                            \
    X(VariableNotDefined, 1021, "Variable not defined: %s")                                                 \
    X(ProcedureNotDefined, 1022, "Sub or Function not defined: %s")                                         \
    X(TypeMismatch, 1023, "Type mismatch%s")                                                                \
    X(WrongArgumentCount, 1024, "Wrong number of arguments: %s")                                            \
    X(DuplicateDeclaration, 1025, "Duplicate declaration in current scope: %s")                             \
    X(TypeNotDefined, 1026, "User-defined type not defined: %s")                                            \
    X(ConstantRequired, 1027, "Constant expression required")                                               \
    X(MemberNotFound, 1028, "Method or data member not found: %s")                                          \
    X(InvalidNew, 1029, "Invalid use of New keyword")                                                       \
    X(ArgumentNotOptional, 1030, "Argument not optional")                                                   \
    X(NamedArgumentNotFound, 1031, "Named argument not found: %s")                                          \
    X(AssignmentToConstant, 1032, "Assignment to constant not permitted")                                   \
    X(TooManyVariables, 1033, "Too many local, nonstatic variables")                                       \
    X(ByRefMismatch, 1034, "ByRef argument type mismatch")                                                 \
    X(DuplicateNamedArgument, 1035, "Duplicate named argument: %s")                                        \
    X(ReadOnlyProperty, 1036, "Can't assign to read-only property: %s")

// The enumerators follow the order of the rows in the X-macro table, so each one's underlying
// value is its position (SyntaxError 0, Expected 1 and so on), not its error number. The number
// shown to users, such as 1001, is a separate value that must be obtained through ErrorNumber.
enum class ErrorCode : uint16_t
{
// Only the first field of each row is kept here, so the number and the text play no part in the
// enum; the helper macro is undefined right afterwards so its name does not leak to includers.
#define QUILL_ERROR_ENUM(name, number, text) name,
    QUILL_COMPILE_ERRORS(QUILL_ERROR_ENUM)
#undef QUILL_ERROR_ENUM
};

int32_t ErrorNumber(ErrorCode code);
// The message text with its detail in place of "%s".
std::string ErrorText(ErrorCode code, std::string_view detail = {});

// One reported compile error, with its number, its finished text and where it occurred. When a
// failure has no source position (QzvmCompile reports an exception from the compiler as Out of
// memory), line and column are both 0.
struct Diagnostic
{
    // A nonzero number signals failure: QzvmCompile returns this value as its result when there is
    // an error, so 0 must stay reserved for success.
    int32_t number = 0;
    // The message after the detail string has been substituted into the "%s" of its table row.
    std::string text;
    int32_t line = 0;   // 1-based in the compiled source
    int32_t column = 0; // 1-based, characters
};

// Thrown inside the front end at the first error; the entry points turn it into a Diagnostic.
class CompileError : public std::runtime_error
{
public:
    // The detail fills the "%s" of the row for this code and can be left empty for messages that
    // have no "%s". Line and column follow the same 1-based convention as the Diagnostic fields.
    CompileError(ErrorCode code, int32_t line, int32_t column, std::string_view detail = {});
    // The reference points into the exception object itself, so a catch block must copy the
    // diagnostic before the exception is destroyed.
    const Diagnostic& GetDiagnostic() const { return m_diagnostic; }

private:
    // Holds the number, the text and the position that the entry points copy out when they catch
    // this exception.
    Diagnostic m_diagnostic;
};

} // namespace quill
