// The version of a program file: the version record compiled into the
// program itself.
#pragma once

#include <cstdint>
#include <string>

namespace trialplayer
{

class CFileVersion
{
public:
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Internal = 0;
    uint32_t Build = 0;

    // Reads the version of the file at `path`. Only the running program
    // carries a version record that can be read; for any other file, or a
    // path that cannot be resolved, returns false and leaves the fields.
    bool Read(const std::string& path);
    // "Major.Minor.Internal.Build".
    std::string ToText() const;

    // The version compiled into this program.
    static CFileVersion Own();
};

// The full path of the running program, or empty when it cannot be obtained.
std::string GetProgramPath();

} // namespace trialplayer
