// Writes a zip archive: one raw-deflate entry per added file (deflated by
// several threads in pieces), then the central directory. No ZIP64, no
// encryption, no extra fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trialplayer
{

// What the writer recorded of one entry; also what the archive check
// compares against.
struct ZipEntryRecord
{
    std::string name; // as stored, "/"-separated
    uint16_t flags = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localHeaderOffset = 0;
    // The file's permission bits, recorded for an entry whose name is
    // marked UTF-8 (stored as made on Unix), so that it unpacks as private
    // as the file was.
    uint32_t mode = 0;
};

class CZipWriter
{
public:
    // The largest entry count and offset the plain zip format can record.
    static constexpr uint32_t MaxEntries = 0xFFFF;
    static constexpr uint64_t MaxOffset = 0xFFFFFFFEull;

    // Replaces whatever is at `path` and opens the archive for writing.
    // Throws CZvkSimpleException: 32004 (cannot remove the old file), 30002
    // (cannot create the folder), 32002 (cannot open), 32003 (level not in
    // -1 to 9; the empty file has then been created).
    CZipWriter(const std::string& path, int level);
    // Writes into the file already open as `fd` (an empty file, locked by
    // its creator against removal), named `path` in messages: the archive
    // is the very file that was locked, never one made anew under its name.
    // The descriptor stays the caller's, and so does the lock: the writer
    // works on a duplicate of it. Throws 32002 (cannot use the descriptor),
    // 32003.
    CZipWriter(int fd, const std::string& path, int level);
    ~CZipWriter();
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    // Appends `filePath` (opened by that very name) deflated under
    // `entryName` ("\" becomes "/"). Throws 32009 (a name that could lead out of the folder it
    // is unpacked into: see IsSafeEntryName), 32001 (cannot open or read the file), 30000 (no usable
    // modification time), 32000 (deflate or write failed: the archive is
    // then unusable), 32005 (out of memory), 32006 (the archive would need
    // ZIP64).
    void AddFile(const std::string& filePath, const std::string& entryName);

    // Writes the central directory and the end record, flushes the file to
    // disk and closes it. Throws 32007 when any of that fails. Does nothing
    // when the archive is closed already or a write has failed before.
    void Close();

    const std::vector<ZipEntryRecord>& GetEntries() const { return m_entries; }

private:
    struct Piece;
    struct DeflatedEntry
    {
        uint32_t crc = 0;
        uint64_t size = 0; // bytes read
    };
    // Deflates the open file into the archive at the current position, in
    // pieces that several threads deflate at once. Throws as AddFile does.
    DeflatedEntry DeflateFile(int src, const std::string& filePath);
    // Throws 32003 when the level is not in -1 to 9.
    void CheckLevel();
    void WriteAll(const void* data, size_t size);
    void WriteAt(uint64_t offset, const void* data, size_t size);
    // A write into the archive failed (errno `error`): 32000, naming the
    // file being added, the archive and the system's reason.
    [[noreturn]] void ThrowWriteFailure(int error);
    // The archive could not be finished: 32007 with the system's reason
    // when there is one (0: none).
    [[noreturn]] void ThrowIncomplete(int error);
    void CloseQuietly() noexcept;

    std::string m_path;
    int m_fd = -1;
    bool m_failed = false;
    int m_writeErrno = 0; // of the write that failed
    std::string m_adding; // the file AddFile is packing, for messages
    int m_level;
    uint64_t m_position = 0;
    std::vector<ZipEntryRecord> m_entries;
    // Buffers of the pieces in flight, one per worker, kept between entries.
    std::vector<Piece> m_pieces;
};

// False for an entry name that could be unpacked outside the target folder
// by some reader: empty, absolute, a drive ("C:"), or a ".." part, with "/"
// or "\" as separators.
bool IsSafeEntryName(std::string_view name);

// Converts a time in seconds since 1970 (UTC) to DOS time and date; false
// outside 1980 to 2107.
bool ToDosDateTime(int64_t unixSeconds, uint16_t& dosTime, uint16_t& dosDate);

} // namespace trialplayer
