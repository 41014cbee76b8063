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

// Whether a paradigm packed for the launcher version `expected` (its
// RunnerFileVersion) runs in a launcher of version `actual`: the texts must
// be the same, character for character. The launcher refuses the paradigm
// otherwise (15007), and the packer refuses to pack it.
bool RunnerFileVersionMatches(const std::string& expected, const CFileVersion& actual);

// Whether `text` is a version in the form the launcher writes its own,
// "Major.Minor.Internal.Build" (decimal, no leading zeros, no spaces).
bool IsFileVersionText(const std::string& text);

// The full path of the running program, or empty when it cannot be obtained.
std::string GetProgramPath();

} // namespace trialplayer
