/*
 * Looks up TrialCore's numbered texts in a fixed table by linear search. It copies the matching
 * text out and returns false for any number the table lacks.
 */
#include "host/trialcore_strings.h"

namespace trialcore
{
namespace
{

struct NumberedText
{
    uint32_t id;
    const char* text;
};

// TrialCore carries no patch letter (20001).
constexpr NumberedText kTexts[] = {
    {kUserSettingsKeyString, "Halvane\\Quill\\User Settings"},
    {kServicePackString, "0"},
    {kPersistVersionString, "301"},
};

} // namespace

bool LoadTrialCoreString(uint32_t id, std::string& text)
{
    // The first matching id wins, and `text` is left untouched when none matches.
    for (const NumberedText& entry : kTexts)
    {
        if (entry.id == id)
        {
            text = entry.text;
            return true;
        }
    }
    return false;
}

} // namespace trialcore
