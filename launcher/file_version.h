// The version of a program file, read from the version record compiled into
// it, in the four-part form the launcher compares.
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

    // Reads the file version of the file at `path`. False when the file has
    // no version record; the fields then stay as they were.
    bool Read(const std::string& path);
    // "Major.Minor.Internal.Build".
    std::string ToText() const;

    // The version this build compiles into its programs.
    static CFileVersion Own();
};

// The full path of the running program, or empty when it cannot be obtained.
std::string GetProgramPath();

} // namespace trialplayer
