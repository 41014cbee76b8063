// Malformed input of every kind reaches the value layer from scripts: each
// parser and formatter must answer or raise a run-time error, never crash.
#include "quill/format.h"
#include "quill/tests/lib_test_support.h"
#include "quill/value_date.h"
#include "quill/value_ops.h"

#include <random>

using namespace quill;
using namespace quill::test;

namespace
{

// Builds a string of 0 to maxLength UTF-16 units, each picked uniformly from the alphabet, so
// empty strings come up too.
std::u16string RandomText(std::mt19937& rng, size_t maxLength)
{
    // Digits, pattern and separator characters, letters that format and date patterns read, and
    // non-ASCII units, so random picks often land on special cases of the parsers and formatters.
    static const std::u16string alphabet = u"0123456789#@&!<>[]-*?.,;:/\\\"' eEdDhHmMnNsSyYqwtcAaPp%+$()\u00e9\u20ac\xD800";
    std::uniform_int_distribution<size_t> length(0, maxLength);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::u16string s(length(rng), u' ');
    for (auto& c : s)
        c = alphabet[pick(rng)];
    return s;
}

} // namespace

TEST(LibRobustness, RandomTextThroughParsersFormatsAndPatterns)
{
    // A fixed seed replays the same inputs on each run, so any crash repeats.
    std::mt19937 rng(20261213);
    CallContext cx;
    int raised = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::u16string a = RandomText(rng, 12), b = RandomText(rng, 12);
        Value va = Value::String(a);
        // A raising call skips the calls after it for this input; only RuntimeError is caught, so
        // any other exception fails the test.
        try
        {
            (void)ParseDate(a);
            (void)ParseNumber(a);
            (void)FormatValue(Value::Double(std::ldexp(double(rng() % 100000) - 50000, int(rng() % 80) - 40)), b);
            (void)FormatValue(va, b);
            (void)FormatValue(Value::Date(double(rng() % 3000000) - 600000), b);
            (void)LikeMatch(a, b, (i & 1) != 0);
        }
        catch (const RuntimeError&)
        {
            ++raised;
        }
        // Each built-in has its own try, so one that raises does not keep the others from running.
        for (const char* name : {"Val", "CDate", "CDbl", "IsDate", "Trim", "StrReverse", "Asc", "Hex"})
        {
            try
            {
                std::vector<Value> args{va};
                (void)Call(cx, name, args);
            }
            catch (const RuntimeError&)
            {
                ++raised;
            }
        }
    }
    EXPECT_GT(raised, 0); // the inputs did reach the error paths
}
