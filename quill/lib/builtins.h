// The built-in function library of Quill: one table of names with their
// argument counts, each a function over values with the same signature, so
// the compiler can resolve a name once and the VM can call it directly.
#pragma once

#include "quill/value.h"

#include <span>
#include <string_view>

namespace quill
{

class Clock;
class FileTable;

// What a built-in may need of the calling script and the run.
struct CallContext
{
    bool textCompare = false;       // Option Compare Text in the calling module
    int32_t optionBase = 0;         // Option Base of the calling module (Array)
    const Clock* clock = nullptr;   // Now, Date, Time, Timer; the system clock when null
    FileTable* files = nullptr;     // EOF, FreeFile, LOF, Dir, Kill; error 52 when null
    int32_t errNumber = 0;          // Err.Number, for Error$ without an argument
    bool yieldRequested = false;    // DoEvents: the host's yield is due at once
};

// Arguments arrive in order; an omitted optional argument in the middle is
// Value::Missing(), omitted trailing ones are simply absent.
using BuiltinFn = Value (*)(std::span<Value> args, CallContext& context);

struct Builtin
{
    const char* name;   // without "$"
    int8_t minArgs;
    int8_t maxArgs;
    bool hasDollarForm; // Name$ exists and returns a String
    BuiltinFn fn;
    BuiltinFn dollarFn; // Name$ when it is not simply the text of Name
};

// Every built-in function, in the table's order.
std::span<const Builtin> AllBuiltins();

// Finds "Left", "left$", "LEFT"...; null for a name that is not built in.
// `dollar` tells whether the name was spelt with "$" (the String form).
const Builtin* FindBuiltin(std::string_view name, bool* dollar = nullptr);

// The statement Mid$(target, start[, length]) = replacement: overwrites
// characters of the String in `target` in place, never changing its length;
// 5 for a start outside the string or a negative length, 94 for Null.
void AssignMid(Value& target, const Value& start, const Value* length, const Value& replacement);

// Calls with the argument count checked (450 when wrong); the String form
// turns a Null result into error 94 and the result into a String.
Value CallBuiltin(const Builtin& builtin, bool dollar, std::span<Value> args, CallContext& context);

} // namespace quill
