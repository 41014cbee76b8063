/*
 * Keeps a four-part version for the launcher. Own fills it from build constants, Read copies the
 * numbers from a file's version record, and ToText prints them joined by dots. Matching compares
 * that exact text, and IsFileVersionText accepts only text that ToText would print back unchanged.
 */
#include "launcher/file_version.h"

#include "common/file_version.h"
#include "launcher/launcher_utils.h"
#include "platform/text/format.h"

#include <filesystem>
#include <system_error>

namespace trialplayer
{

CFileVersion CFileVersion::Own()
{
    CFileVersion v;
    v.Major = TESSALY_VERSION_MAJOR;
    v.Minor = TESSALY_VERSION_MINOR;
    v.Internal = TESSALY_VERSION_INTERNAL;
    v.Build = TESSALY_VERSION_BUILD;
    return v;
}

bool CFileVersion::Read(const std::string& path)
{
    ::CFileVersion record;
    // Separators are normalized before loading. An empty path or a failed load returns false and
    // leaves the fields as they were.
    if (path.empty() || !record.Load(NormalizeSeparators(path).c_str(), false))
        return false;
    Major = record.m_nMajor;
    Minor = record.m_nMinor;
    Internal = record.m_nInternal;
    Build = record.m_nBuild;
    return true;
}

std::string CFileVersion::ToText() const
{
    return tessaly::Format("%i.%i.%i.%i", Major, Minor, Internal, Build);
}

bool RunnerFileVersionMatches(const std::string& expected, const CFileVersion& actual)
{
    return expected == actual.ToText();
}

bool IsFileVersionText(const std::string& text)
{
    CFileVersion parsed;
    // Points at the four fields in order, so one loop fills them.
    uint32_t* parts[] = {&parsed.Major, &parsed.Minor, &parsed.Internal, &parsed.Build};
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        // Each number after the first must follow a dot.
        if (i > 0 && (at >= text.size() || text[at++] != '.'))
            return false;
        const size_t start = at;
        uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
            value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
        // An empty part, or a value above 2147483647 such as 2147483648, is refused.
        if (at == start || value > 0x7FFFFFFF)
            return false;
        *parts[i] = static_cast<uint32_t>(value);
    }
    // Formatting it back gives the same text only without leading zeros or
    // anything after the fourth number.
    return at == text.size() && parsed.ToText() == text;
}

std::string GetProgramPath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Returns an empty string when the link cannot be read.
    return ec ? std::string() : path.string();
}

} // namespace trialplayer
