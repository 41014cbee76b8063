// Choosing and grouping functions of the built-in library: IIf, Choose, Switch
// and Partition. Like VBA, they receive every argument evaluated: an error in
// a part that is not chosen is raised all the same.
#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"

#include <string>

namespace quill
{

Value LibIIf(std::span<Value> args, CallContext&)
{
    // Null is not True: the false part.
    return !args[0].IsNull() && ToBoolean(args[0]) ? args[1] : args[2];
}

Value LibChoose(std::span<Value> args, CallContext&)
{
    // A fractional index goes to the nearest whole number; one outside the
    // choices gives Null.
    double index = RoundHalfEven(ToDouble(args[0]));
    if (index < 1 || index > double(args.size() - 1))
        return Value::Null();
    return args[size_t(index)];
}

Value LibSwitch(std::span<Value> args, CallContext&)
{
    if (args.size() % 2 != 0)
        Raise(RunError::InvalidCall);
    for (size_t i = 0; i < args.size(); i += 2)
    {
        if (args[i].IsNull())
            Raise(RunError::InvalidUseOfNull);
        if (ToBoolean(args[i]))
            return args[i + 1];
    }
    return Value::Null();
}

Value LibPartition(std::span<Value> args, CallContext&)
{
    for (size_t i = 0; i < 4; ++i)
        if (args[i].IsNull())
            return Value::Null();
    int64_t number = ToLong(args[0]), start = ToLong(args[1]), stop = ToLong(args[2]),
            interval = ToLong(args[3]);
    if (start < 0 || stop <= start || interval < 1)
        Raise(RunError::InvalidCall);
    // Both sides of the colon are as wide as the widest bound that can appear.
    size_t width = std::max(std::to_string(stop + 1).size(), std::to_string(start - 1).size());
    auto side = [&](int64_t n, bool blank)
    {
        std::string text = blank ? std::string() : std::to_string(n);
        return std::string(width - text.size(), ' ') + text;
    };
    std::string out;
    if (number < start)
        out = side(0, true) + ":" + side(start - 1, false);
    else if (number > stop)
        out = side(stop + 1, false) + ":" + side(0, true);
    else
    {
        int64_t low = start + (number - start) / interval * interval;
        out = side(low, false) + ":" + side(std::min(low + interval - 1, stop), false);
    }
    return Value::Utf8(out);
}

} // namespace quill
