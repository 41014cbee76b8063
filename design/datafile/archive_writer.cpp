// Writing the archive byte conventions.
#include "design/datafile/archive_writer.h"

#include <bit>
#include <cstring>
#include <ctime>

#include "platform/storage/storage.h"

namespace tessaly::datafile
{
namespace
{
// Large enough that the file sees few, long writes.
constexpr size_t kArchiveBuffer = 1 << 16;
// Class numbers at or above this tag are written as the tag followed by a 32-bit value.
constexpr uint32_t kBigNumber = 0x7FFF;
} // namespace

// The whole buffer is allocated up front; m_used tracks how much of it is filled.
ArchiveWriter::ArchiveWriter(tessaly::storage::IStreamWriter& stream)
    : m_stream(stream), m_buffer(kArchiveBuffer)
{
}

void ArchiveWriter::Drain()
{
    // After one failed write, later drains discard the buffer, and m_ok stays false.
    if (m_used > 0 && m_ok)
        m_ok = m_stream.Write(m_buffer.data(), m_used);
    m_used = 0;
}

void ArchiveWriter::Put(const void* bytes, size_t size)
{
    if (size == 0)
        return; // an empty text's data may be null
    // If the data does not fit, the buffer is drained first. Data larger than the whole buffer is
    // then written straight to the stream. For example, with 65,000 bytes used and 1,000 bytes to
    // add, the buffer is drained and the 1,000 bytes go to its start.
    if (m_used + size > kArchiveBuffer)
    {
        Drain();
        if (size > kArchiveBuffer)
        {
            if (m_ok)
                m_ok = m_stream.Write(bytes, size);
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_used, bytes, size);
    m_used += size;
}

void ArchiveWriter::Byte(uint8_t value)
{
    Put(&value, 1);
}

void ArchiveWriter::Word(uint16_t value)
{
    // Low byte first.
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Put(b, 2);
}

void ArchiveWriter::Dword(uint32_t value)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    Put(b, 4);
}

void ArchiveWriter::DateTime(double value, int32_t status)
{
    // Status first, then the double's bit pattern, low half before high half.
    Long(status);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Dword(static_cast<uint32_t>(bits));
    Dword(static_cast<uint32_t>(bits >> 32));
}

void ArchiveWriter::Text(std::u16string_view text)
{
    // After the marker comes the length in units: below 255 as one byte; up to 65,533 as 0xFF and
    // a word; beyond that as 0xFF, 0xFFFF and a dword. For 300 units the bytes are FF FE FF FF 2C
    // 01.
    static constexpr uint8_t kMarker[3] = {0xFF, 0xFE, 0xFF};
    Put(kMarker, 3);
    const size_t n = text.size();
    if (n < 0xFF)
        Byte(static_cast<uint8_t>(n));
    else if (n < 0xFFFE)
    {
        Byte(0xFF);
        Word(static_cast<uint16_t>(n));
    }
    else
    {
        Byte(0xFF);
        Word(0xFFFF);
        Dword(static_cast<uint32_t>(n));
    }
    // Little-endian units, as the machine holds them.
    static_assert(std::endian::native == std::endian::little);
    Put(text.data(), n * 2);
}

void ArchiveWriter::Count(uint32_t count)
{
    // 0xFFFF escapes to a dword. For example, 70,000 is written as FF FF 70 11 01 00.
    if (count < 0xFFFF)
        Word(static_cast<uint16_t>(count));
    else
    {
        Word(0xFFFF);
        Dword(count);
    }
}

void ArchiveWriter::Guid(const GUID& value)
{
    Dword(value.Data1);
    Word(value.Data2);
    Word(value.Data3);
    // The eight trailing bytes are written in their stored order.
    Put(value.Data4, 8);
}

void ArchiveWriter::NewObject(std::string_view className)
{
    // A linear search through the classes already named in this stream.
    for (const auto& [name, number] : m_classes)
    {
        if (name == className)
        {
            // The high bit marks a class reference; class number 3, for example, is written as
            // 0x8003.
            if (number < kBigNumber)
                Word(static_cast<uint16_t>(0x8000 | number));
            else
            {
                Word(kBigNumber);
                Dword(0x80000000u | number);
            }
            // Classes and objects share one numbering, so every object uses up a number as well.
            ++m_nextNumber; // the object's own number
            return;
        }
    }
    // A new class: the tag 0xFFFF, schema 1, the name's length as a word, then its narrow bytes
    // with no marker.
    Word(0xFFFF);
    Word(1); // schema
    Word(static_cast<uint16_t>(className.size()));
    Put(className.data(), className.size());
    // The class takes the current number and the object the next one. In a new stream the first
    // class is 1 and its object 2, so the next new class gets 3.
    m_classes.emplace_back(std::string(className), m_nextNumber++);
    ++m_nextNumber;
}

bool ArchiveWriter::Close()
{
    Drain();
    // The stream is closed even after a failed write.
    const bool closed = m_stream.Close();
    return m_ok && closed;
}

double AutomationDate(int year, int month, int day, int hour, int minute, int second)
{
    // The calendar time read as if it were UTC gives its days since 1970
    // without any time-zone shift; 25,569 days lie between the two epochs.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, so no time-zone offset is applied.
    const int64_t seconds = ::timegm(&t);
    // This is floor division. For one second before 1970, seconds is -1, so days is -1 and rest is
    // 86,399, which gives 25,568.99999.
    const int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const int64_t rest = seconds - days * 86400;
    return static_cast<double>(days + 25569) + static_cast<double>(rest) / 86400.0;
}

double AutomationDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return AutomationDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

} // namespace tessaly::datafile
