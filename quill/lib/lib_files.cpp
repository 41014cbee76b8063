// File functions of the built-in library (the statements call FileTable directly).
#include "quill/lib/builtins_table.h"
#include "quill/lib/files.h"
#include "quill/value_convert.h"

namespace quill
{

namespace
{

FileTable& Files(const CallContext& context)
{
    if (!context.files)
        Raise(RunError::BadFileNameOrNumber);
    return *context.files;
}

int32_t FileNumber(const Value& v)
{
    if (v.IsNull())
        Raise(RunError::InvalidUseOfNull);
    return ToLong(v);
}

std::u16string NameArg(const Value& v)
{
    if (v.IsNull())
        Raise(RunError::InvalidUseOfNull);
    return ToText(v);
}

} // namespace

Value LibEof(std::span<Value> args, CallContext& context)
{
    return Value::Boolean(Files(context).AtEnd(FileNumber(args[0])));
}

Value LibFreeFile(std::span<Value> args, CallContext& context)
{
    int32_t range = HasArg(args, 0) ? ToLong(args[0]) : 0;
    return Value::Integer(static_cast<int16_t>(Files(context).FreeNumber(range)));
}

Value LibLOF(std::span<Value> args, CallContext& context)
{
    return Value::Long(static_cast<int32_t>(Files(context).Length(FileNumber(args[0]))));
}

Value LibDir(std::span<Value> args, CallContext& context)
{
    FileTable& files = Files(context);
    if (!HasArg(args, 0))
        return Value::String(files.DirNext());
    int32_t attributes = HasArg(args, 1) ? ToLong(args[1]) : 0;
    return Value::String(files.Dir(NameArg(args[0]), attributes));
}

Value LibKill(std::span<Value> args, CallContext& context)
{
    Files(context).Kill(NameArg(args[0]));
    return Value();
}

} // namespace quill
