// Reading a binary data file back: the session's record tree with its values,
// the formats, variables, levels, contents and version record, for checks
// and tools. Damaged files give an error, never a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::datafile
{

struct StoredRecord
{
    std::string className;
    uint32_t id = 0;
    uint32_t number = 0;
    uint16_t format = 0;
    uint16_t flags = 0;
    std::vector<uint16_t> valueFlags;
    std::vector<std::u16string> values;
    std::vector<StoredRecord> children;
};

struct StoredSession
{
    uint32_t storage = 0;
    uint32_t subject = 0;
    std::u16string experiment;
    double created = 0;
    StoredRecord record;
};

struct StoredFormat
{
    uint16_t key = 0;
    uint16_t id = 0;
    uint32_t level = 0;
    std::vector<std::u16string> names;
};

struct StoredVariable
{
    std::u16string key;
    std::u16string name;
    uint32_t type = 0;
    uint16_t flags = 0;
    std::vector<uint32_t> levels;
};

struct StoredLevel
{
    std::u16string name;
    uint32_t level = 0;
};

struct StoredContentsEntry
{
    uint32_t subject = 0;
    uint32_t session = 0;
    std::u16string experiment;
    uint32_t index = 0;
};

struct StoredFile
{
    std::u16string formatName;
    std::vector<uint32_t> versions;
    double sessionDate = 0;
    std::vector<StoredSession> sessions;
    std::vector<StoredFormat> formats;
    std::vector<StoredVariable> variables;
    std::vector<StoredLevel> levels;
    std::vector<StoredContentsEntry> contents;
    std::string interfaceBytes;
};

// false, with a reason, when the file is missing, not a compound file, or a
// stream does not hold what it should.
bool ReadStoredFile(const std::string& path, StoredFile& file, std::string& error);

} // namespace tessaly::datafile
