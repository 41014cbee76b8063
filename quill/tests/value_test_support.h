// Small helpers shared by the value and library tests.
#pragma once

#include "quill/value.h"
#include "quill/value_convert.h"

#include <string>

namespace quill::test
{

inline Value S(const char* text)
{
    return Value::Utf8(text);
}

inline std::string Text(const Value& v)
{
    return Utf16ToUtf8(ToText(v));
}

// The run-time error number `fn` raises, 0 when it raises none.
template <class F> int ErrorOf(F&& fn)
{
    try
    {
        fn();
    }
    catch (const RuntimeError& e)
    {
        return e.Number();
    }
    return 0;
}

} // namespace quill::test
