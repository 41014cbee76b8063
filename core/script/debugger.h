// The engine side of the script debugger: stopping the running script, the
// loop that runs while a thread is stopped (the display module's window
// shows it), listing a stopped thread's variables and evaluating a snippet
// of statements in the stopped script's context.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "quill/qzvm.h"

struct ThreadErrorRecord;

// One listed variable, as the display module's window reads it.
struct RteDebugVariable
{
    char name[QZVM_NAME_BYTES];
    char typeName[QZVM_NAME_BYTES];
    uint16_t typeWord;
    uint16_t info1;
    uint16_t info2;
    int32_t scope; // 1 public, 2 private, else the call level
    int32_t valueResult;
    // A String holds its engine string handle, an object the module's pointer.
    qzVARIANT value;
};

// What the window receives when the loop starts.
struct RteDebugWindowInfo
{
    qzHTHREAD thread;
    qzHINSTANCE instance;
    int32_t column;
    uint16_t suspended; // 1 when the thread is suspended
    uint16_t line;
    int32_t callLevel;
    int32_t count;
    RteDebugVariable* variables;
};

// The window message of the loop: the record when it starts, null when it ends.
inline constexpr uint32_t kDebuggerWindowMessage = 0x401;

// In a windowed run with a running thread: asks the current thread to stop
// for the debugger. Otherwise nothing.
TESSALY_C_EXPORT void RteDebug_Enter();
// The loop; errors inside it land in the record, never leave it.
TESSALY_C_EXPORT void RteDebug_Main(qzHTHREAD thread, ThreadErrorRecord* error);
TESSALY_C_EXPORT void RteDebug_Exit();
TESSALY_C_EXPORT bool RteDebug_IsDebugging();
// Without records: the number of variables of the scope. With records: how
// many were filled (at most capacity); arrays, constants, engine
// temporaries and records are left out.
TESSALY_C_EXPORT int32_t RteDebug_GetVariables(qzHTHREAD thread, int32_t scope, RteDebugVariable* records,
                                               int32_t capacity);
// Compiles and runs the statements with the listed variables declared and
// copied in; 0 on success, else the error number (printed to the debug
// output, never raised).
TESSALY_C_EXPORT int32_t RteDebug_ExecScript(qzHINSTANCE instance, const char* statements,
                                             const RteDebugVariable* records, int32_t count,
                                             qzHTHREAD thread);

// The snippet's source for the records and statements; lines before the
// statements are counted into preludeLines. With castObjects false every
// object is declared As Variant and reached without a class cast.
std::string BuildDebugSnippet(const char* statements, const RteDebugVariable* records, int32_t count,
                              bool castObjects, int32_t& preludeLines);
