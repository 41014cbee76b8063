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

std::string GetProgramPath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace trialplayer
