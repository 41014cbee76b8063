// Every built-in function that takes arguments by position takes them by name too, one name for each place.
#include "quill/lib/builtin_params.h"
#include "quill/lib/builtins_table.h"
#include "quill/token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

TEST(BuiltinParams, OneNameForEachPlace)
{
#define QUILL_CHECK_PARAMS(fname, minArgs, maxArgs, dollar)                                                  \
    {                                                                                                        \
        const quill::Builtin* b = quill::FindBuiltin(#fname);                                                \
        ASSERT_NE(b, nullptr) << #fname;                                                                     \
        auto params = quill::BuiltinParams(*b);                                                              \
        EXPECT_TRUE(maxArgs <= 0 || params.size() == size_t(maxArgs)) << #fname;                             \
        std::set<std::string> seen;                                                                          \
        for (const auto& p : params)                                                                         \
            EXPECT_TRUE(seen.insert(quill::NameKey(p.name)).second) << #fname << " " << p.name;              \
    }
    QUILL_BUILTINS(QUILL_CHECK_PARAMS)
#undef QUILL_CHECK_PARAMS
    EXPECT_EQ(quill::BuiltinParams(*quill::FindBuiltin("Choose")).size(), 1u);
    EXPECT_TRUE(quill::BuiltinParams(*quill::FindBuiltin("Array")).empty());
}

} // namespace
