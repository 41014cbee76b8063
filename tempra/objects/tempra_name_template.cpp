/*
 * Expands name templates: names in square brackets become context values, and when expanding,
 * @-tokens such as @Serial or @Increment are filled from a NameTemplateSource. FindNoCase and
 * ReplaceNoCase give the case-insensitive, non-overlapping substitution used for @Auto and for
 * each token. ResolveNameTemplate works in a fixed order: @Auto substitution, @increment
 * rewriting, a character scan that resolves brackets and records which tokens appear, then
 * replacement of only the recorded tokens.
 */
#include "tempra/objects/tempra_name_template.h"

#include <array>
#include <cctype>
#include <vector>

#include "platform/text/utf.h"
#include "tempra/objects/tempra_strings.h"

namespace temprakit
{
namespace
{

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Returns the first case-insensitive match at or after from, or npos; an empty needle, or one
// longer than text, never matches.
size_t FindNoCase(const std::string& text, const std::string& what, size_t from)
{
    if (what.empty() || what.size() > text.size())
        return std::string::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
    {
        size_t k = 0;
        while (k < what.size() && Lower(text[i + k]) == Lower(what[k]))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string::npos;
}

enum Token
{
    kChannel,
    kDevice,
    kSerial,
    kLogLevel,
    kFriendly,
    kRunningSample,
    kCurrent,
    kPreview,
    kIncrement,
    kSessionDate,
    kSessionTime,
    kExperiment,
    kTokenCount
};

constexpr std::array<const char*, kTokenCount> kTokens = {
    "@Channel", "@Device",  "@Serial",    "@LogLevel",    "@Friendly",    "@RunningSample",
    "@Current", "@Preview", "@Increment", "@SessionDate", "@SessionTime", "@Experiment"};

} // namespace

// Scans left to right without overlap and never rescans inserted text, so a replacement that
// contains what cannot loop; an empty what returns text unchanged.
std::string ReplaceNoCase(const std::string& text, const std::string& what, const std::string& with)
{
    std::string out;
    size_t from = 0;
    for (size_t at = FindNoCase(text, what, 0); at != std::string::npos; at = FindNoCase(text, what, from))
    {
        out.append(text, from, at - from);
        out += with;
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string ResolveNameTemplate(const std::string& input, int32_t incrementType, bool expand, bool brackets,
                                const NameTemplateSource& source)
{
    std::string text = input;
    if (expand)
    {
        text = ReplaceNoCase(text, "@Auto", source.autoDefinition);
        // Any @auto left after substitution, such as a definition that names itself, is refused
        // rather than expanded again.
        if (FindNoCase(text, "@auto", 0) != std::string::npos)
            ThrowTempraError(kAutoRecursive);
    }
    // Type 1 makes increments read the current count and type 2 the next one; neither rewritten
    // form advances the counter.
    if (incrementType == 1)
        text = ReplaceNoCase(text, "@increment", "@current");
    else if (incrementType == 2)
        text = ReplaceNoCase(text, "@increment", "@preview");

    std::string out;
    std::vector<std::string> names;
    std::string token;
    std::array<bool, kTokenCount> seen{};
    // Writes to the innermost open bracket name, or to the output when none is open, so a nested
    // bracket's value becomes part of the outer name.
    auto put = [&](const std::string& piece)
    {
        if (names.empty())
            out += piece;
        else
            names.back() += piece;
    };
    for (char c : text)
    {
        switch (c)
        {
        // The '@' goes straight to out and starts a token that grows until a space, dot or
        // bracket.
        case '@':
            token.assign(1, '@');
            out.push_back(c);
            break;
        case '[':
            token.clear();
            if (brackets)
                names.emplace_back();
            else
                out.push_back(c);
            break;
        case ']':
            token.clear();
            if (!names.empty())
            {
                const std::string name = names.back();
                names.pop_back();
                put(source.contextValue ? source.contextValue(name) : std::string());
            }
            else
            {
                out.push_back(c);
            }
            break;
        case ' ':
        case '.':
            token.clear();
            put(std::string(1, c));
            break;
        default:
            if (!token.empty())
            {
                token.push_back(c);
                // A token is marked once its text so far equals a token name, so '@Serial'
                // followed by 'X' still marks kSerial.
                for (size_t i = 0; i < kTokens.size(); ++i)
                    if (tessaly::EqualsIgnoreCase(token, kTokens[i]))
                        seen[i] = true;
            }
            put(std::string(1, c));
            break;
        }
    }
    // An unclosed '[' gives its text without the bracket, the oldest first.
    for (const std::string& name : names)
        out += name;
    // Without expansion, brackets are resolved but tokens stay as written.
    if (!expand)
        return out;

    auto value = [&](const char* name)
    { return source.contextValue ? source.contextValue(name) : std::string(); };
    auto replace = [&](Token t, const std::string& with) { out = ReplaceNoCase(out, kTokens[t], with); };
    std::string s;
    if (seen[kSerial])
    {
        if (!source.serial || !source.serial(s))
            s.clear();
        replace(kSerial, s);
    }
    if (seen[kRunningSample])
        replace(kRunningSample, value((value("Running") + ".Sample").c_str()));
    // Unlike serial and friendly, an unavailable level leaves the token as written instead of
    // emptying it.
    if (seen[kLogLevel] && source.levelName && source.levelName(s))
        replace(kLogLevel, s);
    if (seen[kDevice])
        replace(kDevice, source.deviceName);
    if (seen[kFriendly])
    {
        if (!source.friendly || !source.friendly(s))
            s.clear();
        replace(kFriendly, s);
    }
    int32_t unused = 0;
    // Without a counter, a local variable takes the increment, so nothing persists between calls.
    int32_t& counter = source.counter != nullptr ? *source.counter : unused;
    // Increment runs before Current and Preview so they see the new count: a counter of 4 gives
    // @Increment 5, @Current 5 and @Preview 6.
    if (seen[kIncrement])
        replace(kIncrement, std::to_string(++counter));
    if (seen[kCurrent])
        replace(kCurrent, std::to_string(counter));
    if (seen[kPreview])
        replace(kPreview, std::to_string(counter + 1));
    if (seen[kExperiment])
        replace(kExperiment, value("Experiment"));
    if (seen[kSessionDate])
        replace(kSessionDate, value("SessionDate"));
    if (seen[kSessionTime])
        replace(kSessionTime, value("SessionTime"));
    if (seen[kChannel] && source.channel)
        replace(kChannel, *source.channel);
    return out;
}

} // namespace temprakit
