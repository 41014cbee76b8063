// File functions of the built-in library (the statements call FileTable directly), Environ and DoEvents.
#include "quill/lib/binary_io.h"
#include "quill/lib/builtins_table.h"
#include "quill/lib/files.h"
#include "quill/value_convert.h"

#include <cstdlib>
#include <string>

// The process environment list, which numbered Environ walks.
extern char** environ;

namespace quill
{

namespace
{

// Calls made without a file table raise BadFileNameOrNumber instead of failing on a null pointer.
FileTable& Files(const CallContext& context)
{
    if (!context.files)
        Raise(RunError::BadFileNameOrNumber);
    return *context.files;
}

// Null raises InvalidUseOfNull rather than being converted to a number.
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
    // Without an argument, FreeNumber is asked for range 0. The number it returns is narrowed to
    // Integer.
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
    // With no arguments, Dir continues the previous search through DirNext. With a pattern, it
    // starts a new search filtered by attributes, which default to 0.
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

Value LibPut(std::span<Value> args, CallContext& context)
{
    int32_t number = FileNumber(args[0]);
    // The position comes from args[1] through ToLong. The value in args[2] is encoded by
    // EncodeForPut before the bytes are written.
    Files(context).WriteBytes(number, ToLong(args[1]), EncodeForPut(args[2], ToBoolean(args[3])));
    return Value();
}

Value LibGet(std::span<Value> args, CallContext& context)
{
    FileTable& files = Files(context);
    int32_t number = FileNumber(args[0]);
    int64_t position = ToLong(args[1]);
    // The first read starts at the position given; the rest follow it.
    auto read = [&](size_t count)
    {
        std::string bytes = files.ReadBytes(number, position, count);
        // After the first read the position is 0, which ReadBytes receives for every later read of
        // the same value.
        position = 0;
        return bytes;
    };
    return DecodeForGet(args[2], ToBoolean(args[3]), read);
}

Value LibSeek(std::span<Value> args, CallContext& context)
{
    FileTable& files = Files(context);
    int32_t number = FileNumber(args[0]);
    // One argument reads the position. Two arguments set it, and a Null position raises
    // InvalidUseOfNull.
    if (!HasArg(args, 1))
        return Value::Long(static_cast<int32_t>(files.SeekPosition(number)));
    if (args[1].IsNull())
        Raise(RunError::InvalidUseOfNull);
    files.SetSeekPosition(number, ToLong(args[1]));
    return Value();
}

Value LibLoc(std::span<Value> args, CallContext& context)
{
    return Value::Long(static_cast<int32_t>(Files(context).Loc(FileNumber(args[0]))));
}

Value LibInput(std::span<Value> args, CallContext& context)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    // The character count comes first and the file number second, matching Input(count, #file).
    int32_t count = ToLong(args[0]);
    return Value::String(Files(context).ReadChars(FileNumber(args[1]), count));
}

Value LibFileLen(std::span<Value> args, CallContext& context)
{
    return Value::Long(static_cast<int32_t>(Files(context).FileLength(NameArg(args[0]))));
}

Value LibGetAttr(std::span<Value> args, CallContext& context)
{
    return Value::Integer(static_cast<int16_t>(Files(context).Attributes(NameArg(args[0]))));
}

Value LibFileCopy(std::span<Value> args, CallContext& context)
{
    Files(context).CopyFile(NameArg(args[0]), NameArg(args[1]));
    return Value();
}

Value LibMkDir(std::span<Value> args, CallContext& context)
{
    Files(context).MakeFolder(NameArg(args[0]));
    return Value();
}

Value LibRmDir(std::span<Value> args, CallContext& context)
{
    Files(context).RemoveFolder(NameArg(args[0]));
    return Value();
}

Value LibChDir(std::span<Value> args, CallContext& context)
{
    Files(context).ChangeFolder(NameArg(args[0]));
    return Value();
}

Value LibCurDir(std::span<Value> args, CallContext& context)
{
    // One file system, no drives: a drive letter names the same current folder.
    if (HasArg(args, 0))
        NameArg(args[0]);
    // The folder returned is the one ChangeFolder last set.
    return Value::String(Files(context).CurrentFolder());
}

Value LibEnviron(std::span<Value> args, CallContext&)
{
    const Value& what = args[0];
    if (what.IsNull())
        Raise(RunError::InvalidUseOfNull);
    if (what.IsString())
    {
        std::string name = Utf16ToUtf8(what.RawString());
        // An empty name or one containing '=' raises InvalidCall before getenv is asked.
        if (name.empty() || name.find('=') != std::string::npos)
            Raise(RunError::InvalidCall);
        const char* value = std::getenv(name.c_str());
        // A variable that is not set gives an empty string, not Null.
        return Value::Utf8(value ? value : "");
    }
    // By number: the n-th entry as "NAME=value", "" past the last.
    int32_t n = ToLong(what);
    // Counts from 1, and numbers below 1 raise InvalidCall.
    if (n < 1)
        Raise(RunError::InvalidCall);
    // Counts down n for each entry. For example, n = 2 returns the second entry, and running off
    // the end returns "".
    for (char** entry = environ; *entry; ++entry)
        if (--n == 0)
            return Value::Utf8(*entry);
    return Value::String(u"");
}

Value LibDoEvents(std::span<Value>, CallContext& context)
{
    // Only sets a flag for the caller to act on. No events are handled here, and the result is
    // always Integer 0.
    context.yieldRequested = true;
    return Value::Integer(0);
}

} // namespace quill
