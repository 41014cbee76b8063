// Run-time errors of the Quill value layer: the numbered error table and the
// exception that carries one from a value operation up to the VM.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quill
{

// Number, name and the text a script sees in Err.Description.
#define QUILL_RUNTIME_ERRORS(X)                                                                              \
    X(3, ReturnWithoutGoSub, "Return without GoSub")                                                         \
    X(5, InvalidCall, "Invalid procedure call or argument")                                                  \
    X(6, Overflow, "Overflow")                                                                               \
    X(7, OutOfMemory, "Out of memory")                                                                       \
    X(9, SubscriptOutOfRange, "Subscript out of range")                                                      \
    X(10, ArrayFixedOrLocked, "This array is fixed or temporarily locked")                                   \
    X(11, DivisionByZero, "Division by zero")                                                                \
    X(13, TypeMismatch, "Type mismatch")                                                                     \
    X(14, OutOfStringSpace, "Out of string space")                                                           \
    X(16, ExpressionTooComplex, "Expression too complex")                                                    \
    X(17, CantPerformOperation, "Can't perform requested operation")                                         \
    X(18, UserInterrupt, "User interrupt occurred")                                                          \
    X(20, ResumeWithoutError, "Resume without error")                                                        \
    X(28, OutOfStackSpace, "Out of stack space")                                                             \
    X(35, ProcedureNotDefined, "Sub or Function not defined")                                                \
    X(51, InternalError, "Internal error")                                                                   \
    X(52, BadFileNameOrNumber, "Bad file name or number")                                                    \
    X(53, FileNotFound, "File not found")                                                                    \
    X(54, BadFileMode, "Bad file mode")                                                                      \
    X(55, FileAlreadyOpen, "File already open")                                                              \
    X(57, DeviceIoError, "Device I/O error")                                                                 \
    X(58, FileAlreadyExists, "File already exists")                                                          \
    X(61, DiskFull, "Disk full")                                                                             \
    X(62, InputPastEnd, "Input past end of file")                                                            \
    X(63, BadRecordNumber, "Bad record number")                                                              \
    X(67, TooManyFiles, "Too many files")                                                                    \
    X(68, DeviceUnavailable, "Device unavailable")                                                           \
    X(70, PermissionDenied, "Permission denied")                                                             \
    X(75, PathFileAccessError, "Path/File access error")                                                     \
    X(76, PathNotFound, "Path not found")                                                                    \
    X(91, ObjectNotSet, "Object variable or With block variable not set")                                    \
    X(92, ForLoopNotInitialized, "For loop not initialized")                                                 \
    X(93, InvalidPatternString, "Invalid pattern string")                                                    \
    X(94, InvalidUseOfNull, "Invalid use of Null")                                                           \
    X(380, InvalidPropertyValue, "Invalid property value")                                                   \
    X(381, InvalidPropertyArrayIndex, "Invalid property array index")                                        \
    X(423, PropertyOrMethodNotFound, "Property or method not found")                                         \
    X(424, ObjectRequired, "Object required")                                                                \
    X(438, MemberNotSupported, "Object doesn't support this property or method")                             \
    X(445, ActionNotSupported, "Object doesn't support this action")                                         \
    X(446, NamedArgsNotSupported, "Object doesn't support named arguments")                                  \
    X(448, NamedArgumentNotFound, "Named argument not found")                                                \
    X(449, ArgumentNotOptional, "Argument not optional")                                                     \
    X(450, WrongArgumentCount, "Wrong number of arguments or invalid property assignment")                   \
    X(451, NotAnObjectResult,                                                                                \
      "Property let procedure not defined and property get procedure did not return an object")              \
    X(457, DuplicateKey, "This key is already associated with an element of this collection")

// The enumerators take their values from the table, so static_cast<int32_t>(code) is the number a
// script sees; RunError::DivisionByZero is 11, for example. The underlying int32_t matches
// m_number and the parameter of RuntimeErrorText.
enum class RunError : int32_t
{
// Each row expands to `name = num,`; the text column is dropped here and used by RuntimeErrorText.
#define QUILL_ERROR_ENUM(num, name, text) name = num,
    QUILL_RUNTIME_ERRORS(QUILL_ERROR_ENUM)
#undef QUILL_ERROR_ENUM
};

// The text for an error number; numbers outside the table get the text a
// script sees for its own Err.Raise numbers.
const char* RuntimeErrorText(int32_t number);

// A run-time error raised by a value operation or a library function. The VM
// catches it at the instruction that failed and routes it to On Error.
class RuntimeError : public std::runtime_error
{
public:
    // Keeps the number and description exactly as given, with no table lookup, so a number outside
    // the table is carried unchanged with its own text.
    RuntimeError(int32_t number, std::string description);
    // explicit, so a RunError is never turned into an exception by an implicit conversion; the
    // description is looked up with RuntimeErrorText.
    explicit RuntimeError(RunError code);

    // The error number; the description is what(), inherited from std::runtime_error.
    int32_t Number() const { return m_number; }

private:
    // Stored here because std::runtime_error keeps only a message string.
    int32_t m_number;
};

// Always throws RuntimeError(code) and never returns. Callers can therefore end a non-void
// function, or a switch default, with Raise and need no return after it, as ToDecimal and KindOf
// do.
[[noreturn]] void Raise(RunError code);
// Throws with a number and text chosen by the caller, for errors that RunError does not list.
[[noreturn]] void Raise(int32_t number, std::string description);

} // namespace quill
