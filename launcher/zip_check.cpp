/*
 * Reads a zip archive back and checks it against the expected records, stopping at the first
 * mismatch with a message in error. It first takes the end record from the file's last 22 bytes
 * and matches its counts and directory placement. It then walks the central directory in order,
 * comparing each header field by field with its local header. Finally it inflates each entry's
 * data to recompute its size and CRC. Every header is read by absolute offset, while the name and
 * the data are read from where the previous read stopped.
 */
#include "launcher/zip_check.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace trialplayer
{

namespace
{

uint32_t Get16(const uint8_t* p)
{
    // Little-endian: bytes {0x34, 0x12} give 0x1234.
    return p[0] | p[1] << 8;
}

uint32_t Get32(const uint8_t* p)
{
    return Get16(p) | Get16(p + 2) << 16;
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadAt(std::FILE* f, uint64_t offset, void* buffer, size_t size)
{
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, f) == size;
}

// Inflates `compressed` bytes from the current position; gives the size and
// CRC of what came out.
bool InflateEntry(std::FILE* f, uint32_t compressed, uint64_t& size, uint32_t& crc)
{
    z_stream zs{};
    // A window of -15 selects raw deflate with a 32 KiB window and no zlib header, as stored zip
    // data has.
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    uint8_t in[16384];
    uint8_t out[16384];
    uLong c = crc32(0, nullptr, 0);
    size = 0;
    uint32_t left = compressed;
    int rc = Z_OK;
    while (rc != Z_STREAM_END)
    {
        // Input is refilled only once the previous buffer is used up; left caps reading at this
        // entry's compressed bytes, so a stream that wants more ends the loop instead of reading
        // into the next header.
        if (zs.avail_in == 0)
        {
            size_t want = std::min<size_t>(sizeof in, left);
            if (want == 0 || std::fread(in, 1, want, f) != want)
                break;
            left -= static_cast<uint32_t>(want);
            zs.next_in = in;
            zs.avail_in = static_cast<uInt>(want);
        }
        zs.next_out = out;
        zs.avail_out = sizeof out;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        size_t produced = sizeof out - zs.avail_out;
        c = crc32(c, out, static_cast<uInt>(produced));
        size += produced;
    }
    // The stream must end exactly on the last compressed byte: nothing left unread in the entry
    // and nothing unconsumed in the buffer.
    bool ok = rc == Z_STREAM_END && left == 0 && zs.avail_in == 0;
    inflateEnd(&zs);
    crc = static_cast<uint32_t>(c);
    return ok;
}

} // namespace

bool CheckZipArchive(const std::string& path, const std::vector<ZipEntryRecord>& expected, std::string& error)
{
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f)
    {
        error = "cannot open " + path;
        return false;
    }
    if (fseeko(f.get(), 0, SEEK_END) != 0)
    {
        error = "cannot seek in " + path;
        return false;
    }
    const uint64_t fileSize = static_cast<uint64_t>(ftello(f.get()));
    uint8_t end[22];
    // The end record must be the file's last 22 bytes, so an archive with a trailing comment fails
    // here.
    if (fileSize < 22 || !ReadAt(f.get(), fileSize - 22, end, 22) || Get32(end) != 0x06054b50)
    {
        error = "no end record";
        return false;
    }
    const uint32_t count = Get16(end + 10);
    const uint32_t dirSize = Get32(end + 12);
    const uint32_t dirOffset = Get32(end + 16);
    // The count is compared modulo 65536 because the record holds 16 bits; entries on this disk
    // must equal the total, and the directory plus the end record must reach exactly to the end of
    // the file.
    if (count != (expected.size() & 0xFFFF) || Get16(end + 8) != count ||
        uint64_t{dirOffset} + dirSize + 22 != fileSize)
    {
        error = "end record does not match";
        return false;
    }
    uint64_t at = dirOffset;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const ZipEntryRecord& want = expected[i];
        uint8_t central[46];
        if (!ReadAt(f.get(), at, central, 46) || Get32(central) != 0x02014b50)
        {
            error = "central header missing for " + want.name;
            return false;
        }
        const uint32_t nameLength = Get16(central + 28);
        std::string name(nameLength, '\0');
        // Extra field and comment lengths must be zero, because the next central header is taken
        // to start 46 plus the name's length bytes further on.
        if (std::fread(name.data(), 1, nameLength, f.get()) != nameLength || name != want.name ||
            Get16(central + 8) != want.flags || Get32(central + 16) != want.crc ||
            Get32(central + 20) != want.compressedSize || Get32(central + 24) != want.uncompressedSize ||
            Get32(central + 42) != want.localHeaderOffset || Get16(central + 30) != 0 ||
            Get16(central + 32) != 0)
        {
            error = "central header differs for " + want.name;
            return false;
        }
        at += 46 + nameLength;

        uint8_t local[30];
        if (!ReadAt(f.get(), want.localHeaderOffset, local, 30) || Get32(local) != 0x04034b50 ||
            Get32(local + 14) != want.crc || Get32(local + 18) != want.compressedSize ||
            Get32(local + 22) != want.uncompressedSize || Get16(local + 26) != nameLength ||
            Get16(local + 28) != 0)
        {
            error = "local header differs for " + want.name;
            return false;
        }
        std::string localName(nameLength, '\0');
        if (std::fread(localName.data(), 1, nameLength, f.get()) != nameLength || localName != want.name)
        {
            error = "local name differs for " + want.name;
            return false;
        }
        uint64_t size = 0;
        uint32_t crc = 0;
        // The file position is now just past the local name, which with a zero extra length is
        // where the data starts.
        if (!InflateEntry(f.get(), want.compressedSize, size, crc) || size != want.uncompressedSize ||
            crc != want.crc)
        {
            error = "data of " + want.name + " does not inflate to its size and CRC";
            return false;
        }
    }
    // The walk must use up the recorded directory size exactly, so stray bytes after the last
    // header fail the check.
    if (at != uint64_t{dirOffset} + dirSize)
    {
        error = "central directory size does not match";
        return false;
    }
    return true;
}

} // namespace trialplayer
