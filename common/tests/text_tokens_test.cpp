/*
 * Tests three text helpers. CStringBuffer is a growable text that stays terminated.
 * CStringTokenizer cuts a writable text at any of a set of delimiters and hands out the fields.
 * CValueTokenParser splits a value into single characters, braced names and bracketed references,
 * and reports bad input as CValueTokenError. Both tokenizers are read through GetNextToken until
 * it returns null.
 */
#include "common/string_buffer.h"
#include "common/string_tokenizer.h"
#include "common/value_token_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(StringBuffer, GrowsByStepAndStaysTerminated)
{
    CStringBuffer b(8);
    EXPECT_STREQ(b.GetText(), "");
    b.Append("abc");
    EXPECT_EQ(b.GetCapacity(), 8u);
    b.Append("defghij");
    // Seven more characters after three need 11 units with the terminator, more than 8, so the
    // capacity becomes length plus step: 3 + 7 + 8 = 18.
    EXPECT_EQ(b.GetCapacity(), 3u + 7u + 8u);
    // A null text appends nothing.
    b.Append(static_cast<const char*>(nullptr));
    EXPECT_STREQ(b.GetText(), "abcdefghij");

    // Empty clears the text but keeps the 18 units already allocated.
    b.Empty();
    EXPECT_STREQ(b.GetText(), "");
    EXPECT_EQ(b.GetCapacity(), 18u);
    b.SetText("xy");
    EXPECT_STREQ(b.GetText(), "xy");
    EXPECT_EQ(std::strlen(b.GetText()), 2u);
    // SetChar replaces the whole text with one character, and AppendChar then adds one more.
    b.SetChar('z');
    b.AppendChar('!');
    EXPECT_STREQ(b.GetText(), "z!");
    b.SetText(nullptr);
    EXPECT_EQ(b.GetLength(), 0u);

    // A copy keeps the source's growth step.
    CStringBuffer copy(b);
    EXPECT_EQ(copy.GetGrowthStep(), 8);
}

TEST(StringTokenizer, FieldsTable)
{
    struct Case
    {
        const char* text;
        const char* delimiters;
        std::vector<std::string> fields;
    };
    // Tokenize returns the field count: n delimiters give n + 1 fields. So an empty text gives one
    // empty field, a trailing delimiter gives an empty last field, and an empty delimiter set
    // leaves the text whole.
    const Case cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"a,b", "", {"a,b"}},
        {"a;b|c", ";|", {"a", "b", "c"}},
        {"x\xc2\xa7y\xc2\xa8z",
         "\xc2\xa7",
         {"x", "y\xc2\xa8z"}}, // a two-byte delimiter cuts whole characters only
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        CStringTokenizer t;
        EXPECT_EQ(t.Tokenize(text.data(), c.delimiters), static_cast<int>(c.fields.size())) << c.text;
        std::vector<std::string> got;
        while (const char* f = t.GetNextToken())
            got.emplace_back(f);
        EXPECT_EQ(got, c.fields) << c.text;
        // After the last field, the tokenizer keeps returning null.
        EXPECT_EQ(t.GetNextToken(), nullptr);
    }
}

TEST(ValueTokenParser, Tokens)
{
    struct Case
    {
        const char* text;
        bool duplicates;
        std::vector<std::string> tokens;
    };
    // Each character is its own token unless it sits inside braces or brackets; a whole group,
    // nested brackets included, is one token. With the flag set, a repeated token is kept once.
    // Case makes tokens differ, and a two-byte UTF-8 character is a single token.
    const Case cases[] = {
        {"abc", false, {"a", "b", "c"}},
        {"12{SPACE}[Attr]", false, {"1", "2", "{SPACE}", "[Attr]"}},
        {"[a[b]]", false, {"[a[b]]"}},
        {"{[x]}", false, {"{[x]}"}},
        {"aa", true, {"a"}},
        {"aA", false, {"a", "A"}},
        {"\xc3\xa4\xc3\xb6", false, {"\xc3\xa4", "\xc3\xb6"}},
        {"", false, {}},
    };
    for (const Case& c : cases)
    {
        CValueTokenParser p;
        p.Parse(c.text, c.duplicates);
        std::vector<std::string> got;
        while (const char* t = p.GetNextToken())
            got.emplace_back(t);
        EXPECT_EQ(got, c.tokens) << c.text;
    }
}

TEST(ValueTokenParser, Errors)
{
    struct Case
    {
        std::string text;
        bool duplicates;
        std::string error;
        size_t kept;
    };
    // kept is the number of tokens stored before the error: parsing stops at the first fault but
    // keeps what came before it. The long case checks that the whole unfinished reference is
    // quoted in the message.
    const Case cases[] = {
        {"ab c", false, "Value contains spaces, which are not permitted", 2},
        {"{A{", false, "Value contains redundant opening {", 0},
        {"{A", false, "Value contains opening { without ending }", 0},
        {"a}", false, "Value contains closing } without prior opening {", 1},
        {"{[a}", false, "Value contains closing } in an attribute reference without proper closing ]", 0},
        {"]", false, "Value contains illegal attribute reference", 0},
        {"[A", false, "Error Parsing \"[A\"", 0},
        {"aa", false, "Value contains duplicate entries", 1},
        {"x[" + std::string(2000, 'n'), false, "Error Parsing \"[" + std::string(2000, 'n') + "\"", 1},
    };
    for (const Case& c : cases)
    {
        CValueTokenParser p;
        try
        {
            p.Parse(c.text, c.duplicates);
            ADD_FAILURE() << "no error for " << c.text;
        }
        catch (const CValueTokenError& e)
        {
            // Every parse error carries code 1000.
            EXPECT_EQ(e.GetCode(), 1000);
            EXPECT_EQ(e.GetText(), c.error) << c.text;
        }
        EXPECT_EQ(p.GetCount(), c.kept) << c.text;
    }
}

TEST(ValueTokenParser, ParseRestartsTheCursor)
{
    CValueTokenParser p;
    p.Parse("ab", false);
    EXPECT_STREQ(p.GetNextToken(), "a");
    // A second Parse replaces the tokens and moves the cursor back to the first one.
    p.Parse("cd", false);
    EXPECT_STREQ(p.GetNextToken(), "c");
    EXPECT_STREQ(p.GetNextToken(), "d");
    EXPECT_EQ(p.GetNextToken(), nullptr);
}
