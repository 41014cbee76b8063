// Every built-in function that takes arguments by position takes them by name too, one name for each place.
#include "quill/lib/builtin_params.h"
#include "quill/lib/builtins_table.h"
#include "quill/token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

// One entry per built-in of the table: its name and the most arguments it takes. A table walked by a
// loop keeps the test one small function (the macro's checks written out per built-in made a body that
// the sanitizer build took many minutes to compile).
struct BuiltinRow
{
    const char* name;
    int maxArgs;
};

#define QUILL_PARAMS_ROW(fname, minArgs, maxArgs, dollar) {#fname, maxArgs},
const BuiltinRow kBuiltins[] = {QUILL_BUILTINS(QUILL_PARAMS_ROW)};
#undef QUILL_PARAMS_ROW

TEST(BuiltinParams, OneNameForEachPlace)
{
    for (const BuiltinRow& row : kBuiltins)
    {
        const quill::Builtin* b = quill::FindBuiltin(row.name);
        ASSERT_NE(b, nullptr) << row.name;
        auto params = quill::BuiltinParams(*b);
        EXPECT_TRUE(row.maxArgs <= 0 || params.size() == size_t(row.maxArgs)) << row.name;
        std::set<std::string> seen;
        for (const auto& p : params)
            EXPECT_TRUE(seen.insert(quill::NameKey(p.name)).second) << row.name << " " << p.name;
    }
    EXPECT_EQ(quill::BuiltinParams(*quill::FindBuiltin("Choose")).size(), 1u);
    EXPECT_TRUE(quill::BuiltinParams(*quill::FindBuiltin("Array")).empty());
}

} // namespace
