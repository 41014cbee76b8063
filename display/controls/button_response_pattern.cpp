/*
 * Parses button response pattern texts into names, required and don't-care state bits and a key
 * set, then matches them against response states, key bits and names. Parse walks the text once in
 * a fixed order: an optional brace, the "~" and "-" prefixes, "|"-separated names, "."-led suffix
 * words, then "@" key numbers. A malformed part clears m_bValid instead of raising. The allowable
 * manager defers to its base class first and otherwise keeps each category entry as a parsed
 * pattern, checking a text by parsing it and testing it against every stored pattern.
 */
#include "display/controls/button_response_pattern.h"

#include <bit>
#include <cstdlib>

#include "common/string_cache.h"
#include "display/controls/button_responses.h"
#include "display/controls/button_types.h"

using namespace buttons;

namespace
{
bool IsStop(char c)
{
    return c == '.' || c == '@' || c == '}';
}

// The bit a suffix word names, by its length as the words are told apart;
// 0 for an unknown word, kGestures | kMarks for "*".
uint32_t SuffixBit(std::string_view word)
{
    auto is = [&](const char* name) { return CCaseInsStringCache::EqualNoCase(word, name); };
    switch (word.size())
    {
    case 1:
        return word == "*" ? kGestures | kMarks : 0;
    case 4:
        return is("Down") ? kDown : 0;
    case 5:
        return is("Click") ? kClick : is("Hover") ? kHover : is("Check") ? kCheck : 0;
    case 8:
        return is("DblClick")   ? kDblClick
               : is("Fixation") ? kFixation
               : is("Inactive") ? kInactive
               : is("Disabled") ? kDisabled
                                : 0;
    case 9:
        return is("Longpress") ? kLongpress : is("Secondary") ? kSecondary : 0;
    default:
        return 0;
    }
}
} // namespace

void CButtonResponsePattern::Parse(std::string_view text)
{
    *this = CButtonResponsePattern();
    size_t i = 0;
    auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
    if (at(i) == '{')
        ++i;
    if (at(i) == '~')
    {
        ++i;
        m_nDontCare |= kPress;
    }
    // Clears the default value bits, so the bit that m_nValue starts with is no longer required.
    if (at(i) == '-')
    {
        ++i;
        m_nValue = 0;
    }
    // Names up to the first suffix, key set or closing brace; "|" separates
    // them, and an empty name ends the list.
    m_bHasNames = true;
    std::string name;
    bool ended = false;
    while (i < text.size() && !IsStop(text[i]))
    {
        if (text[i] == '|')
        {
            // After an empty name, later names are dropped: "A||B" gives the names {A} only.
            if (!ended)
            {
                if (name.empty())
                    ended = true;
                else
                    m_names.push_back(name);
            }
            name.clear();
        }
        else
            name += text[i];
        ++i;
    }
    if (!ended && !name.empty())
        m_names.push_back(name);
    // A name list that is empty while names are required makes the pattern invalid, as in
    // "{.Click}". A "*" anywhere clears the names so that any button matches.
    const bool firstEmpty = m_names.empty();
    for (const std::string& n : m_names)
    {
        if (n == "*")
        {
            m_bHasNames = false;
            m_names.clear();
            break;
        }
    }
    if (m_bHasNames && firstEmpty)
        m_bValid = false;

    while (at(i) == '.')
    {
        ++i;
        size_t end = i;
        while (end < text.size() && !IsStop(text[end]))
            ++end;
        std::string_view word = text.substr(i, end - i);
        i = end;
        bool optional = false;
        // A trailing "?" makes the bit don't-care; mark bits are don't-care even without it. An
        // unknown word invalidates the pattern, but the remaining suffixes are still read.
        if (!word.empty() && word.back() == '?')
        {
            optional = true;
            word.remove_suffix(1);
        }
        const uint32_t bit = SuffixBit(word);
        if (bit == 0)
        {
            m_bValid = false;
            continue;
        }
        if (optional || (bit & kMarks) != 0)
            m_nDontCare |= bit;
        else
            m_nValue |= bit;
    }
    // With no gesture required, the pattern means a plain response: kPlain is required and every
    // gesture bit is ignored.
    if ((m_nValue & kGestures) == 0)
    {
        m_nValue |= kPlain;
        m_nDontCare = (m_nDontCare & ~kPlain) | kGestures;
    }
    if (at(i) == '@')
    {
        ++i;
        m_nKeys = 0;
        for (;;)
        {
            // The copy gives strtol a terminated string. "@1|3" sets m_nKeys to 0b101, while "@"
            // with no digits gives 0 and is invalid.
            const std::string digits(text.substr(i));
            char* end = nullptr;
            const long n = std::strtol(digits.c_str(), &end, 10);
            i += static_cast<size_t>(end - digits.c_str());
            const char next = at(i);
            if ((next != '\0' && next != '|' && next != '}') || n < 1 || n > 32)
            {
                m_bValid = false;
                break;
            }
            m_nKeys |= 1u << (n - 1);
            if (next != '|')
                break;
            ++i;
        }
    }
    if (i < text.size() && text[i] != '}')
        m_bValid = false;
}

bool CButtonResponsePattern::IsSingleResponse() const
{
    if (!m_bHasNames || m_names.size() != 1)
        return false;
    // All bits set means the keys are unrestricted and still count as single.
    if (m_nKeys != 0xFFFFFFFF && std::popcount(m_nKeys) != 1)
        return false;
    return (m_nValue & kPlain) != 0 || std::popcount(m_nValue & kGestures) <= 1;
}

bool CButtonResponsePattern::Matches(uint32_t state, uint32_t keyBits, std::string_view name) const
{
    if (!m_bValid)
        return false;
    // Only the bits outside the don't-care mask must agree; at least one key bit must then be
    // shared.
    if ((m_nValue & ~m_nDontCare) != (state & ~m_nDontCare))
        return false;
    if ((keyBits & m_nKeys) == 0)
        return false;
    if (!m_bHasNames)
        return true;
    for (const std::string& n : m_names)
        if (CCaseInsStringCache::EqualNoCase(n, name))
            return true;
    return false;
}

bool CButtonResponsePattern::Matches(CButtonResponseData* response) const
{
    if (!response)
        return false;
    // The record's key index is turned into one bit, so it meets m_nKeys like a parsed key set.
    return Matches(response->GetState(), KeyBit(response->GetExtra3()), response->GetButtonResponse());
}

bool CButtonAllowableResponseManager::IsResponseAllowable(std::string_view text)
{
    if (CAllowableResponseManager::IsResponseAllowable(text))
        return true;
    CButtonResponsePattern parsed(text);
    if (!parsed.HasNames())
        return false;
    // Only the first parsed name is tested, with the parsed value and keys standing in for the
    // state and key bits.
    const std::string first = parsed.GetNames().empty() ? std::string() : parsed.GetNames().front();
    for (const auto& pattern : m_patterns)
        if (pattern->Matches(parsed.GetValue(), parsed.GetKeys(), first))
            return true;
    return false;
}

bool CButtonAllowableResponseManager::IsResponseAllowable(CResponseData* response)
{
    return response != nullptr && IsResponseAllowable(response->GetResponse());
}

void CButtonAllowableResponseManager::Reset()
{
    CAllowableResponseManager::Reset();
    m_patterns.clear();
}

bool CButtonAllowableResponseManager::IsResponseValid(std::string_view text)
{
    return CButtonResponsePattern(text).IsValid();
}

bool CButtonAllowableResponseManager::UpdateCategoryResponse(std::string_view text, bool apply)
{
    // Probes the base class without applying it. Texts the base class rejects are kept as
    // patterns, so this always returns true.
    if (CAllowableResponseManager::UpdateCategoryResponse(text, false))
        return CAllowableResponseManager::UpdateCategoryResponse(text, apply);
    if (apply)
        m_patterns.push_back(std::make_unique<CButtonResponsePattern>(text));
    return true;
}
