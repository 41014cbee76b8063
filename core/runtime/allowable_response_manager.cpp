/*
 * Parses an allowable-response text into a set of names and answers whether a response is in that
 * set. Insert walks the text one UTF-8 character at a time and gathers brace groups. It passes
 * each complete name to ProcessResponse, whose virtual IsResponseValid lets a subclass accept its
 * own names, and then to InsertResponse, which either raises a category flag or appends the name.
 * The IsResponseAllowable overloads check the flags first and the stored names second.
 */
#include "core/runtime/allowable_response_manager.h"

#include <algorithm>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/response_data.h"

namespace
{

// Bytes of the UTF-8 character that starts at text[i] (1 for a stray byte).
size_t CharLength(std::string_view text, size_t i)
{
    // Lead bytes of the form 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give 1 to 4 bytes; a
    // continuation or invalid byte counts as 1. The min keeps a truncated sequence at the end
    // inside the text. For 'é' (C3 A9), 0xC3 >> 5 is 6, so the length is 2.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 1;
    return std::min(n, text.size() - i);
}

size_t CharCount(std::string_view text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        ++count;
    return count;
}

constexpr std::string_view kAny = "{ANY}";
constexpr std::string_view kAnyReleases = "{-ANY}";

} // namespace

int32_t CAllowableResponseManager::Release()
{
    const int32_t count = --m_nRefCount;
    if (count == 0)
        delete this;
    return count;
}

std::string CAllowableResponseManager::GetEntry(uint32_t index) const
{
    return index >= 1 && index <= m_entries.size() ? m_entries[index - 1] : std::string();
}

void CAllowableResponseManager::Reset()
{
    m_bAllowsAny = false;
    m_bAllowsAnyReleases = false;
    m_entries.clear();
}

void CAllowableResponseManager::Insert(std::string_view text)
{
    EnsureBaseKitStrings();
    // Reset comes before the empty check, so even a failing call leaves the old set cleared.
    Reset();
    if (text.empty())
        ThrowRteException(10001);
    std::string buffer;
    buffer.reserve(64);
    bool inBraces = false;
    for (size_t i = 0; i < text.size();)
    {
        const size_t n = CharLength(text, i);
        const std::string_view ch = text.substr(i, n);
        i += n;
        // A second '{' inside a group and any '}' outside one are ignored, so 'a{b{c}}' yields 'a'
        // and '{bc}'.
        if (ch == "{")
        {
            if (!inBraces)
            {
                inBraces = true;
                buffer = "{";
            }
        }
        else if (ch == "}")
        {
            if (inBraces)
            {
                inBraces = false;
                buffer += "}";
                HandOver(buffer);
            }
        }
        else if (inBraces)
            buffer += ch;
        else
        {
            // Outside braces each character is a name of its own: 'ab' gives 'a' and 'b'.
            buffer = ch;
            HandOver(buffer);
        }
    }
    // Only an open group can leave text here, because every completed name clears the buffer;
    // '{ab' raises 10000 with '{ab'.
    if (!buffer.empty())
        ThrowRteException(10000, buffer);
}

void CAllowableResponseManager::HandOver(std::string& buffer)
{
    if (!ProcessResponse(buffer))
        ThrowRteException(10000, buffer);
    buffer.clear();
}

bool CAllowableResponseManager::ProcessResponse(std::string_view text)
{
    if (!IsResponseValid(text))
        return false;
    InsertResponse(text);
    return true;
}

void CAllowableResponseManager::InsertResponse(std::string_view text)
{
    // Categories only set their flag and are never stored, so giving '{ANY}' twice raises no
    // 10002.
    if (UpdateCategoryResponse(text, true))
        return;
    if (std::find(m_entries.begin(), m_entries.end(), text) != m_entries.end())
        ThrowRteException(10002);
    m_entries.emplace_back(text);
}

bool CAllowableResponseManager::UpdateCategoryResponse(std::string_view text, bool apply)
{
    if (text == kAny)
    {
        if (apply)
            m_bAllowsAny = true;
        return true;
    }
    if (text == kAnyReleases)
    {
        if (apply)
            m_bAllowsAnyReleases = true;
        return true;
    }
    return false;
}

bool CAllowableResponseManager::IsResponseRelease(std::string_view text)
{
    // '{-}' has three characters and is not a release name; '{-x}' and '{-ANY}' are.
    return text.starts_with("{-") && CharCount(text) > 3;
}

bool CAllowableResponseManager::IsResponseAllowable(std::string_view text)
{
    if (text.empty())
        return false;
    // A release-form name is covered by the {-ANY} flag and any other name by {ANY}; otherwise it
    // must match a stored name exactly.
    if (IsResponseRelease(text) ? m_bAllowsAnyReleases : m_bAllowsAny)
        return true;
    return std::find(m_entries.begin(), m_entries.end(), text) != m_entries.end();
}

bool CAllowableResponseManager::IsResponseAllowable(CResponseData* response)
{
    if (response == nullptr || response->GetData() == 0)
        return false;
    // A nonzero state is checked against {ANY} and a zero state against {-ANY}. If that flag is
    // off, the response text must match a stored name.
    if (response->GetState() != 0 ? m_bAllowsAny : m_bAllowsAnyReleases)
        return true;
    const std::string text = response->GetResponse();
    return !text.empty() && std::find(m_entries.begin(), m_entries.end(), text) != m_entries.end();
}
