// Calling built-ins by name in the library tests.
#pragma once

#include "quill/lib/builtins.h"
#include "quill/lib/clock.h"
#include "quill/tests/value_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quill::test
{

// Short names for the arguments of the library tables.
inline const Value N = Value::Null();
inline Value D(double v)
{
    return Value::Double(v);
}

// Calls `name` (with or without "$") as a script would.
inline Value Call(CallContext& context, const char* name, std::vector<Value> args = {})
{
    bool dollar = false;
    const Builtin* b = FindBuiltin(name, &dollar);
    if (!b)
        throw std::logic_error(std::string("no built-in ") + name);
    return CallBuiltin(*b, dollar, args, context);
}

// One row of a library table: a call, and the text of its result or the error it raises.
struct LibCase
{
    const char* name;
    std::vector<Value> args;
    const char* text; // expected Text() of the result, unless error is set
    int error = 0;
};

inline void RunCases(CallContext& context, const std::vector<LibCase>& cases)
{
    for (const auto& c : cases)
    {
        std::string where = std::string(c.name) + " (expecting " + (c.error ? std::to_string(c.error) : c.text) + ")";
        if (c.error)
        {
            EXPECT_EQ(ErrorOf([&] { Call(context, c.name, c.args); }), c.error) << where;
            continue;
        }
        try
        {
            Value r = Call(context, c.name, c.args);
            EXPECT_EQ(r.IsNull() ? std::string("<Null>") : Text(r), c.text) << where;
        }
        catch (const RuntimeError& e)
        {
            ADD_FAILURE() << where << ": raised " << e.Number();
        }
    }
}

} // namespace quill::test
