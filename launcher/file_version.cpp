#include "launcher/file_version.h"

#include "launcher/messages.h"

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
    std::string own = GetProgramPath();
    std::error_code ec;
    if (own.empty() || path.empty() || !std::filesystem::equivalent(own, path, ec) || ec)
        return false;
    *this = Own();
    return true;
}

std::string CFileVersion::ToText() const
{
    return FormatMessageText("%i.%i.%i.%i", {int64_t{Major}, int64_t{Minor}, int64_t{Internal}, int64_t{Build}});
}

std::string GetProgramPath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace trialplayer
