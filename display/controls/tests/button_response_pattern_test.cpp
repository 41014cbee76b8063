// Button response patterns: what each text means (names, press state, kept
// and open bits, keys), which records and texts it matches, and the texts
// that are no patterns at all.
#include <gtest/gtest.h>

#include "common/rte_exception.h"
#include "display/controls/button_response_pattern.h"
#include "display/controls/button_types.h"

using namespace buttons;

namespace
{
// One row: a pattern text, the state bits and key index of a record, the button name, and whether
// the pattern must match.
struct MatchCase
{
    const char* pattern;
    uint32_t state;
    uint32_t keyIndex;
    const char* name;
    bool matches;
};

// The records of a button OK whose plain response is its Click.
constexpr uint32_t kPlainClick = kPress | kClick | kPlain;
// The press of Down carries kPress; its release in the next line carries only kDown.
constexpr uint32_t kDownPress = kPress | kDown;
constexpr uint32_t kDownRelease = kDown;

// Rows show that "{OK}" takes plain clicks on any key but refuses ones with the Secondary or
// Inactive bit; "-" wants the release and "~" takes either; ".Inactive" lets the Inactive bit go
// either way; "{*.Check?}" matches a plain click but not a check; "@" lists allowed keys; names
// and gestures match without regard to case; a trailing "|" adds no empty name.
const MatchCase kMatches[] = {
    {"{OK}", kPlainClick, 1, "OK", true},
    {"{OK}", kPlainClick, 7, "OK", true},
    {"{OK}", kDownPress, 1, "OK", false},
    {"{OK}", kPlainClick | kSecondary, 2, "OK", false},
    {"{OK}", kPlainClick | kInactive, 1, "OK", false},
    {"{OK.Click}", kPlainClick, 1, "OK", true},
    {"{OK.Click}", kPress | kClick, 1, "OK", true},
    {"{-OK.Down}", kDownRelease, 1, "OK", true},
    {"{-OK.Down}", kDownPress, 1, "OK", false},
    {"{~OK.Down}", kDownPress, 1, "OK", true},
    {"{~OK.Down}", kDownRelease, 1, "OK", true},
    {"{OK|Cancel.Hover.Inactive}", kPress | kHover, 0, "Cancel", true},
    {"{OK|Cancel.Hover.Inactive}", kPress | kHover | kInactive, 0, "OK", true},
    {"{OK|Cancel.Hover.Inactive}", kHover, 0, "OK", false},
    {"{*.Check}", kPress | kCheck, 1, "Anything", true},
    {"{*.Check?}", kPlainClick, 1, "Anything", true},
    {"{*.Check?}", kPress | kCheck, 1, "Anything", false},
    {"{OK.Click@2}", kPress | kClick, 2, "OK", true},
    {"{OK.Click@2}", kPress | kClick, 1, "OK", false},
    {"{OK@1|2}", kPlainClick, 2, "OK", true},
    {"{OK@1|2}", kPlainClick, 3, "OK", false},
    {"{ok}", kPlainClick, 1, "OK", true},
    {"{OK|}", kPlainClick, 1, "OK", true},
    {"{OK|}", kPlainClick, 1, "", false},
    {"{*}", kPlainClick, 1, "Any", true},
    {"{OK.click}", kPress | kClick, 1, "OK", true},
    // Hover and fixation through the keyboard focus carry key index 0,
    // which counts as key 32.
    {"{OK.Hover@32}", kPress | kHover, 0, "OK", true},
};

TEST(ButtonResponsePattern, MatchesRecordsAsItsTextSays)
{
    for (const MatchCase& c : kMatches)
    {
        const CButtonResponsePattern p(c.pattern);
        EXPECT_TRUE(p.IsValid()) << c.pattern;
        // KeyBit turns the row's key index into the key mask that Matches compares against.
        EXPECT_EQ(p.Matches(c.state, KeyBit(c.keyIndex), c.name), c.matches)
            << c.pattern << " against state " << std::hex << c.state << " key " << std::dec << c.keyIndex
            << " " << c.name;
    }
}

TEST(ButtonResponsePattern, BracesAreOptionalAndNamesListsEnd)
{
    const CButtonResponsePattern a("{OK}");
    // With or without braces, the text parses into the same names, value, don't-care bits and
    // keys.
    for (const char* same : {"OK}", "OK"})
    {
        const CButtonResponsePattern b(same);
        EXPECT_EQ(b.GetNames(), a.GetNames()) << same;
        EXPECT_EQ(b.GetValue(), a.GetValue()) << same;
        EXPECT_EQ(b.GetDontCare(), a.GetDontCare()) << same;
        EXPECT_EQ(b.GetKeys(), a.GetKeys()) << same;
    }
    // The trailing "|" leaves one name, not an empty second name.
    EXPECT_EQ(CButtonResponsePattern("{OK|}").GetNames(), std::vector<std::string>{"OK"});
    EXPECT_FALSE(CButtonResponsePattern("{*}").HasNames());
}

TEST(ButtonResponsePattern, MalformedTextsAreInvalidAndMatchNothing)
{
    // An unknown gesture, keys 0 and 33, a wrong closing bracket, an empty or missing name, a key
    // that is no number, and a leading "|" are all refused; keys 1 to 32 are the ones accepted.
    for (const char* bad :
         {"{OK.Tap}", "{OK@0}", "{OK@33}", "{OK.Click]}", "{}", "{.Click}", "{OK@x}", "{|OK}"})
    {
        const CButtonResponsePattern p(bad);
        EXPECT_FALSE(p.IsValid()) << bad;
        // An invalid pattern matches nothing, not even the plain click of OK.
        EXPECT_FALSE(p.Matches(kPlainClick, KeyBit(1), "OK")) << bad;
    }
}

TEST(ButtonResponsePattern, SingleResponsesAreOneNameOneKeyAndOneGesture)
{
    EXPECT_TRUE(CButtonResponsePattern("{OK}").IsSingleResponse());
    // A release with one name, one key and one gesture is still single.
    EXPECT_TRUE(CButtonResponsePattern("{-OK.Down@2}").IsSingleResponse());
    EXPECT_FALSE(CButtonResponsePattern("{OK|Cancel}").IsSingleResponse());
    EXPECT_FALSE(CButtonResponsePattern("{OK@1|2}").IsSingleResponse());
    // Two gestures, two names, two keys or the "*" wildcard each make a pattern not single.
    EXPECT_FALSE(CButtonResponsePattern("{OK.Down.Click}").IsSingleResponse());
    EXPECT_FALSE(CButtonResponsePattern("{*}").IsSingleResponse());
}

TEST(ButtonAllowableResponses, TextsMatchTheStoredPatterns)
{
    // Created with new and freed through Release at the end.
    auto* set = new CButtonAllowableResponseManager();
    // One Insert of two concatenated patterns stores two patterns.
    set->Insert("{OK}{Cancel.Hover}");
    EXPECT_EQ(set->GetPatternCount(), 2u);
    EXPECT_TRUE(set->IsResponseAllowable("{OK}"));
    // "{OK}" restricts no key, so "{OK@2}" is allowed.
    EXPECT_TRUE(set->IsResponseAllowable("{OK@2}"));
    EXPECT_FALSE(set->IsResponseAllowable("{OK.Click}"));
    EXPECT_TRUE(set->IsResponseAllowable("{Cancel.Hover}"));
    // "{Cancel.Hover}" also allows its Inactive form but not its release.
    EXPECT_TRUE(set->IsResponseAllowable("{Cancel.Hover.Inactive}"));
    EXPECT_FALSE(set->IsResponseAllowable("{-Cancel.Hover}"));
    EXPECT_FALSE(set->IsResponseAllowable("{*}"));
    set->Release();
}

TEST(ButtonAllowableResponses, AnInvalidEntryIsRefusedWith10000)
{
    auto* set = new CButtonAllowableResponseManager();
    int32_t error = 0;
    try
    {
        // The first entry is valid, but "{OK.Tap}" names an unknown gesture, so the Insert throws.
        set->Insert("{OK}{OK.Tap}");
    }
    catch (const CRteException& e)
    {
        error = static_cast<int32_t>(e.ErrNum());
    }
    EXPECT_EQ(error, 10000);
    // The set is released whether or not the Insert threw.
    set->Release();
}
} // namespace
