// Reading the text data log line by line: UTF-16LE after its byte-order mark
// (UTF-8 after a UTF-8 mark), lines ending at a line feed with a carriage
// return before it removed, each line's position kept so that a frame can be
// read again later.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly::datafile
{

class TextLogReader
{
public:
    TextLogReader() = default;
    TextLogReader(const TextLogReader&) = delete;
    TextLogReader& operator=(const TextLogReader&) = delete;
    ~TextLogReader();

    // Reads the file only up to byte at, and then bytes as though the file
    // went on with them (in the file's encoding): a log cut short read with
    // the lines its run had still to write. Set before Open; OpenSame takes
    // it over.
    void SetContinuation(uint64_t at, std::string bytes);
    // Opens the file read-only; 0 on success, else the errno.
    int Open(const std::string& path);
    // Reads the file another reader has open, from its start, in the same
    // encoding: each reader keeps its own place, so several threads can
    // read one log at once. 0 on success, else the errno.
    int OpenSame(const TextLogReader& other);
    void Close();

    // The next line without its line end; false at the end of the file or on
    // a read error (ReadFailed tells which). Every call first counts a line,
    // so the count names the line just read, or one past the last at the end.
    // The view stays valid until the next ReadLine, Seek or Close: most lines
    // are shown where they lie in the read buffer, without a copy.
    bool ReadLine(std::u16string_view& line);
    bool ReadFailed() const { return m_readFailed; }
    // True when the last line read ended with the file instead of a line
    // feed: a log's writer ends every line, so such a line was cut short.
    bool LastLineUnended() const { return m_unended; }
    int32_t LineCount() const { return m_lineCount; }
    // Where the next line starts, for Seek.
    uint64_t Position() const { return m_bufferStart + m_pos; }
    // Goes back (or on) to a position that Position gave; the line count
    // becomes lineCount.
    void Seek(uint64_t position, int32_t lineCount);

private:
    bool Fill();
    void Reset();

    int m_fd = -1;
    bool m_utf8 = false;
    bool m_readFailed = false;
    bool m_unended = false;
    int32_t m_lineCount = 0;
    // UTF-16 units, so that a line of the log can be viewed where it lies;
    // reads and the UTF-8 path see its bytes.
    std::u16string m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    uint64_t m_bufferStart = 0;
    uint64_t m_readAt = 0; // where the next read starts in the file
    uint64_t m_continueAt = UINT64_MAX;
    std::string m_continuation;
    std::string m_pending; // a UTF-8 line's bytes
    std::u16string m_line; // a line that is not wholly in the buffer, or converted
    char* Bytes() { return reinterpret_cast<char*>(m_buffer.data()); }
};

} // namespace tessaly::datafile
