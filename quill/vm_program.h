// Compiled code: the procedures, constants, variable tables and record layouts that the code generator
// produces and the virtual machine runs. Immutable once compiled; scripts share it.
#pragma once

#include "quill/opcodes.h"
#include "quill/value.h"
#include "quill/value_record.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quill
{

struct Builtin;
struct ClassInfo;
struct MemberInfo;

// A declared type: a value type, possibly an array of it, a record layout or a module class.
struct DeclType
{
    VType type = VType::Variant; // element type for arrays
    bool isArray = false;
    const RecordLayout* record = nullptr;
    const ClassInfo* cls = nullptr; // module class of an Object
    uint16_t engineClass = 0;       // or the engine's own class (Collection)
    int32_t fixedLength = 0;        // String * n
};

// The value a variable of the type holds before anything is assigned.
Value DefaultValueOf(const DeclType& type);

struct VarInfo
{
    std::string name;
    DeclType type;
    bool isConst = false;
    bool isPublic = false;
    bool autoNew = false; // Dim x As New Class
    int32_t line = 0;
};

struct ParamInfo
{
    std::string name;
    DeclType type;
    bool byRef = true;
    bool optional = false;
    bool paramArray = false;
    int32_t defaultConst = -1; // constant index of an Optional default, -1: Missing
};

struct ProcInfo
{
    std::string name;
    bool isFunction = false;
    bool isPublic = true;
    DeclType returnType;
    std::vector<ParamInfo> params;
    std::vector<VarInfo> locals; // params first, then the result (functions), then Dims and temporaries
    std::vector<int32_t> staticGlobals; // Static locals live in globals: (local slot, global index) pairs
    int32_t resultSlot = -1;
    uint32_t codeStart = 0;
    uint32_t maxStack = 0; // most operand values one statement of it can push, an upper bound
    int32_t line = 0;
};

// ReDim/Dim of an array: what the new array holds.
struct ArraySpec
{
    VType elemType = VType::Variant;
    const RecordLayout* record = nullptr;
    int32_t fixedLength = 0;
    uint8_t dims = 0;
    bool preserve = false;
    bool fixed = false;
};

// A call of a module's function, sub, method or property resolved at compile time.
struct ExternCall
{
    const MemberInfo* member = nullptr;
    bool isMethod = false; // an object sits below the arguments
    bool isSet = false;    // a property written: the value is the last argument
    bool isLet = false;
    std::vector<bool> byRefArgs; // arguments that were passed by reference (write-back after the call)
};

struct Program
{
    std::vector<Instr> code;
    std::vector<int32_t> lines; // source line of each instruction
    std::vector<Value> constants;
    std::vector<ProcInfo> procs;
    std::vector<VarInfo> globals;
    std::vector<Value> globalInit; // initial value of each global
    std::vector<ArraySpec> arrays;
    std::vector<const Builtin*> builtins;
    std::vector<ExternCall> externs;
    std::vector<std::unique_ptr<RecordLayout>> records;
    std::unordered_map<uint32_t, uint32_t> resumeNext; // Line instruction -> where Resume Next goes
    // Numbered lines (`10 x = 1`) in code order: where each starts and its number, for Erl.
    std::vector<std::pair<uint32_t, int32_t>> numberedLines;
    bool textCompare = false;
    int32_t optionBase = 0;

    // -1 when absent (case-insensitive).
    int FindProc(std::string_view name) const;
};

} // namespace quill
