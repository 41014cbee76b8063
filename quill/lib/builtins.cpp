/*
 * Builds the built-in table from the QUILL_BUILTINS list and indexes it by lowercased name on the
 * first lookup. It then checks each call's argument count and required arguments, and turns the
 * result of a String form into text. FindBuiltin resolves the entry and the dollar flag that
 * CallBuiltin then takes.
 */
#include "quill/lib/builtins.h"

#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"

#include <string>
#include <unordered_map>

namespace quill
{

namespace
{

// Only Date and Time get their own String-form functions. A null here makes CallBuiltin run the
// plain function and convert its result to text.
constexpr BuiltinFn OwnDollarForm(std::string_view name)
{
    if (name == "Date")
        return &LibDateDollar;
    if (name == "Time")
        return &LibTimeDollar;
    return nullptr;
}

constexpr Builtin kBuiltins[] = {
#define QUILL_BUILTIN_ENTRY(name, minArgs, maxArgs, dollar)                                                 \
    {#name, minArgs, maxArgs, dollar, &Lib##name, OwnDollarForm(#name)},
    QUILL_BUILTINS(QUILL_BUILTIN_ENTRY)
#undef QUILL_BUILTIN_ENTRY
};

// Folds ASCII only: bytes outside A–Z pass through unchanged.
std::string BuiltinLower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const std::unordered_map<std::string, const Builtin*>& Index()
{
    // Built on the first lookup. If two names lower to the same key, emplace keeps the first
    // entry.
    static const auto index = [] {
        std::unordered_map<std::string, const Builtin*> map;
        for (const auto& b : kBuiltins)
            map.emplace(BuiltinLower(b.name), &b);
        return map;
    }();
    return index;
}

} // namespace

std::span<const Builtin> AllBuiltins()
{
    return kBuiltins;
}

// Example: a compare of 1 or 2 gives true and 0 gives false. An absent compare or -1 falls back to
// context.textCompare, and 3 raises InvalidCall. Null is checked before ToLong, so it raises
// InvalidUseOfNull.
bool TextCompareArg(std::span<Value> args, size_t i, const CallContext& context)
{
    if (!HasArg(args, i))
        return context.textCompare;
    if (args[i].IsNull())
        Raise(RunError::InvalidUseOfNull);
    switch (ToLong(args[i]))
    {
    case -1:
        return context.textCompare;
    case 0:
        return false;
    case 1:
    case 2:
        return true;
    default:
        Raise(RunError::InvalidCall);
    }
}

const Builtin* FindBuiltin(std::string_view name, bool* dollar)
{
    // Example: "left$" drops the "$", finds Left and sets *dollar. "Len$" returns null because Len
    // has no String form, and *dollar is left unset.
    bool hasDollar = !name.empty() && name.back() == '$';
    if (hasDollar)
        name.remove_suffix(1);
    auto it = Index().find(BuiltinLower(name));
    if (it == Index().end() || (hasDollar && !it->second->hasDollarForm))
        return nullptr;
    if (dollar)
        *dollar = hasDollar;
    return it->second;
}

Value CallBuiltin(const Builtin& builtin, bool dollar, std::span<Value> args, CallContext& context)
{
    // A negative maxArgs lifts the upper bound, as for Array, Choose and Switch.
    if (args.size() < size_t(builtin.minArgs) || (builtin.maxArgs >= 0 && args.size() > size_t(builtin.maxArgs)))
        Raise(RunError::WrongArgumentCount);
    // The functions that tell what a value is take an omitted argument as the Error value it is.
    bool inspects = builtin.fn == &LibIsMissing || builtin.fn == &LibIsError || builtin.fn == &LibVarType ||
                    builtin.fn == &LibTypeName;
    // Only the required places are checked. A Missing value in an optional place reaches the
    // function.
    for (size_t i = 0; i < size_t(builtin.minArgs); ++i)
        if (args[i].IsMissing() && !inspects)
            Raise(RunError::ArgumentNotOptional);
    Value result = (dollar && builtin.dollarFn) ? builtin.dollarFn(args, context) : builtin.fn(args, context);
    if (dollar)
    {
        if (result.IsNull())
            Raise(RunError::InvalidUseOfNull);
        if (!result.IsString())
            result = Value::String(ToText(result));
    }
    return result;
}

} // namespace quill
