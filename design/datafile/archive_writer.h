// The byte conventions of the binary data file's streams: little-endian
// numbers, marked UTF-16 texts with their length prefix, counts, dates,
// GUIDs and object references that name each class once per stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/guid.h"

namespace tessaly::storage
{
class IStreamWriter;
}

namespace tessaly::datafile
{

class ArchiveWriter
{
public:
    // Writes through a 64 KiB buffer into the stream.
    explicit ArchiveWriter(tessaly::storage::IStreamWriter& stream);
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void Byte(uint8_t value);
    void Word(uint16_t value);
    void Dword(uint32_t value);
    void Long(int32_t value) { Dword(static_cast<uint32_t>(value)); }
    // Status (0 valid), then the automation date.
    void DateTime(double value, int32_t status = 0);
    void Text(std::u16string_view text);
    void Count(uint32_t count);
    void Guid(const GUID& value);
    // The reference that starts a new object of the class: the class by
    // name the first time, by number after that; the object takes the next
    // number. Its fields follow.
    void NewObject(std::string_view className);
    void Null() { Word(0); }

    // Everything buffered goes to the stream, which is closed; false when any
    // write failed.
    bool Close();
    bool Ok() const { return m_ok; }

private:
    void Put(const void* bytes, size_t size);
    void Drain();

    tessaly::storage::IStreamWriter& m_stream;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    bool m_ok = true;
    uint32_t m_nextNumber = 1;
    std::vector<std::pair<std::string, uint32_t>> m_classes;
};

// Days since 30 December 1899 with the time of day as the fraction, from a
// local calendar time in whole seconds.
double AutomationDate(int year, int month, int day, int hour, int minute, int second);
// The local time now as an automation date, in whole seconds.
double AutomationDateNow();

} // namespace tessaly::datafile
