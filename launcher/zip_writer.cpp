#include "launcher/zip_writer.h"

#include "launcher/launcher_utils.h"
#include "launcher/messages.h"
#include "launcher/zvk_simple_exception.h"
#include "platform/text/utf.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trialplayer
{

namespace
{

// An entry is deflated in pieces of this size, several at a time, each
// primed with the 32 KiB before it so that it compresses as well as one
// stream would; a piece ends on a byte boundary (a sync flush) and the last
// one ends the stream, so the pieces laid end to end are one valid deflate
// stream. Memory stays at a few pieces per worker, whatever the file's size.
constexpr size_t kPieceSize = 512 * 1024;
constexpr size_t kWindowSize = 32 * 1024;
constexpr unsigned kMaxWorkers = 4;
constexpr uint16_t kFlagUtf8 = 0x0800;

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The fields both headers share, from "version needed to extract" through
// the name length and the (empty) extra field's length.
void PutSharedFields(std::vector<uint8_t>& h, const ZipEntryRecord& e)
{
    Put16(h, 20); // version needed: deflate
    Put16(h, e.flags);
    Put16(h, 8); // method: deflate
    Put16(h, e.dosTime);
    Put16(h, e.dosDate);
    Put32(h, e.crc);
    Put32(h, e.compressedSize);
    Put32(h, e.uncompressedSize);
    Put16(h, static_cast<uint32_t>(e.name.size()));
    Put16(h, 0);
}

std::vector<uint8_t> LocalHeader(const ZipEntryRecord& e)
{
    std::vector<uint8_t> h;
    Put32(h, 0x04034b50);
    PutSharedFields(h, e);
    h.insert(h.end(), e.name.begin(), e.name.end());
    return h;
}

void AppendCentralHeader(std::vector<uint8_t>& h, const ZipEntryRecord& e)
{
    // A name flagged UTF-8 is said to come from a Unix system: Debian's
    // unzip reads the names of a FAT-made entry in the DOS code page
    // whatever the flag says, which garbles every non-ASCII letter. Such an
    // entry carries its file's own permission bits beside the archive bit:
    // unzip gives a Unix-made entry exactly those bits, not the unpacking
    // user's umask, so a fixed mode would make a private data file readable
    // by everyone (a FAT-made entry unpacks under the umask).
    const bool unixMade = (e.flags & kFlagUtf8) != 0;
    const uint32_t mode = 0100000u | (e.mode & 0777u);
    Put32(h, 0x02014b50);
    Put16(h, unixMade ? (3u << 8) | 63u : 63u); // version made by: 6.3
    PutSharedFields(h, e);
    Put16(h, 0);                                       // comment length
    Put16(h, 0);                                       // disk number start
    Put16(h, 0);                                       // internal attributes
    Put32(h, unixMade ? (mode << 16) | 0x20u : 0x20u); // external attributes: archive
    Put32(h, e.localHeaderOffset);
    h.insert(h.end(), e.name.begin(), e.name.end());
}

struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct DeflateEnder
{
    z_stream* stream;
    ~DeflateEnder() { deflateEnd(stream); }
};

// The processors this process may run on, at most kMaxWorkers.
unsigned WorkerCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp(count, 1, static_cast<int>(kMaxWorkers)));
}

} // namespace

// One piece of an entry: its input (after the window of input before it),
// its deflated bytes and CRC, or what went wrong.
struct CZipWriter::Piece
{
    std::vector<uint8_t> in; // window, then the piece's own bytes
    size_t window = 0;       // bytes of the window at the front of in
    bool last = false;
    std::vector<uint8_t> out;
    uLong crc = 0;
    int error = 0; // 0, or 32000 (deflate failed) or 32005 (out of memory)

    void Deflate(int level)
    {
        try
        {
            const uint8_t* own = in.data() + window;
            const size_t size = in.size() - window;
            crc = crc32(crc32(0, nullptr, 0), own, static_cast<uInt>(size));
            z_stream zs{};
            int rc = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            if (rc != Z_OK)
            {
                error = rc == Z_MEM_ERROR ? 32005 : 32000;
                return;
            }
            DeflateEnder ender{&zs};
            if (window > 0 && deflateSetDictionary(&zs, in.data(), static_cast<uInt>(window)) != Z_OK)
            {
                error = 32000;
                return;
            }
            out.resize(deflateBound(&zs, static_cast<uLong>(size)) + 64);
            zs.next_in = const_cast<Bytef*>(own);
            zs.avail_in = static_cast<uInt>(size);
            size_t used = 0;
            for (;;)
            {
                zs.next_out = out.data() + used;
                zs.avail_out = static_cast<uInt>(out.size() - used);
                rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
                used = out.size() - zs.avail_out;
                if (rc == Z_STREAM_ERROR)
                {
                    error = 32000;
                    return;
                }
                // Done when all input went in and the flush had room to end.
                if (last ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out > 0)
                    break;
                out.resize(out.size() + 65536);
            }
            out.resize(used);
        }
        catch (const std::bad_alloc&)
        {
            error = 32005;
        }
    }
};

bool ToDosDateTime(int64_t unixSeconds, uint16_t& dosTime, uint16_t& dosDate)
{
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return false;
    int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return false;
    dosTime = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    dosDate = static_cast<uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    return true;
}

bool IsSafeEntryName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    // Unpacked where "\\" separates folders, "a\\..\\b" climbs as well.
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i)
    {
        if (i < name.size() && name[i] != '/' && name[i] != '\\')
            continue;
        std::string_view part = name.substr(start, i - start);
        if (part == ".." || (start == 0 && part.size() >= 2 && part[1] == ':'))
            return false;
        start = i + 1;
    }
    return name.find('\0') == std::string_view::npos;
}

CZipWriter::CZipWriter(const std::string& path, int level) : m_path(NormalizeSeparators(path)), m_level(level)
{
    namespace fs = std::filesystem;
    if (PathExists(m_path))
    {
        std::error_code ec;
        // A folder at the path is never removed with its contents.
        if (!fs::remove(m_path, ec) || ec)
            ThrowMessage(32004, path);
    }
    else
        CreateFolderTree(GetFolderOfPath(m_path));
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        ThrowMessage(32002, path);
    CheckLevel();
}

CZipWriter::CZipWriter(int fd, const std::string& path, int level)
    : m_path(NormalizeSeparators(path)), m_level(level)
{
    m_fd = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        ThrowMessage(32002, path);
    }
    CheckLevel();
}

void CZipWriter::CheckLevel()
{
    if (m_level < -1 || m_level > 9)
    {
        // The destructor does not run for a constructor that throws.
        ::close(m_fd);
        m_fd = -1;
        ThrowMessage(32003, m_level);
    }
}

CZipWriter::~CZipWriter()
{
    CloseQuietly();
}

void CZipWriter::ThrowWriteFailure(int error)
{
    m_failed = true;
    m_writeErrno = error != 0 ? error : EIO;
    throw CZvkSimpleException(32000, LoadResourceMessage(32000, 32003, m_adding.empty() ? m_path : m_adding) +
                                         " (writing " + m_path + ": " + std::strerror(m_writeErrno) + ")");
}

void CZipWriter::ThrowIncomplete(int error)
{
    throw CZvkSimpleException(32007,
                              LoadResourceMessage(32007, m_path) +
                                  (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

void CZipWriter::WriteAll(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ThrowWriteFailure(n < 0 ? errno : ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
        m_position += static_cast<uint64_t>(n);
    }
}

void CZipWriter::WriteAt(uint64_t offset, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        ssize_t n = ::pwrite(m_fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ThrowWriteFailure(n < 0 ? errno : ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void CZipWriter::AddFile(const std::string& filePath, const std::string& entryName)
{
    if (m_fd < 0 || m_failed)
    {
        m_adding = filePath;
        ThrowWriteFailure(m_writeErrno != 0 ? m_writeErrno : EBADF);
    }
    m_adding = filePath;
    try
    {
        if (m_entries.size() >= MaxEntries)
            ThrowMessage(32006, m_path);

        // Readers take "\\" in an entry name as a folder separator, so the
        // name is checked that way; the file itself is opened by its own
        // name, where a backslash is an ordinary character.
        if (!IsSafeEntryName(entryName))
            ThrowMessage(32009, entryName);
        int src = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        FdCloser closer{src};
        struct stat st
        {
        };
        if (src < 0 || ::fstat(src, &st) != 0 || !S_ISREG(st.st_mode))
            ThrowMessage(32001, filePath);
        if (static_cast<uint64_t>(st.st_size) > MaxOffset)
            ThrowMessage(32006, filePath);

        ZipEntryRecord entry;
        entry.name = NormalizeSeparators(entryName);
        if (entry.name.size() > 0xFFFF)
            ThrowMessage(32006, filePath);
        // The general-purpose flag says the name is UTF-8; an all-ASCII name
        // needs no flag and keeps the plain header. A name that is not UTF-8
        // keeps its bytes with the flag clear, so readers take it as the
        // legacy code page instead of failing on it.
        if (std::any_of(entry.name.begin(), entry.name.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
            tessaly::IsValidUtf8(entry.name))
            entry.flags = kFlagUtf8;
        entry.uncompressedSize = static_cast<uint32_t>(st.st_size);
        entry.mode = st.st_mode & 0777u;
        if (m_position > MaxOffset)
            ThrowMessage(32006, m_path);
        entry.localHeaderOffset = static_cast<uint32_t>(m_position);
        if (!ToDosDateTime(st.st_mtim.tv_sec, entry.dosTime, entry.dosDate))
            ThrowMessage(30000, 30001);

        std::vector<uint8_t> header = LocalHeader(entry);
        WriteAll(header.data(), header.size());
        const uint64_t dataStart = m_position;
        const DeflatedEntry deflated = DeflateFile(src, filePath);

        // Both size fields record what was actually read and written, also
        // when the file changed size while it was packed.
        const uint64_t compressed = m_position - dataStart;
        if (compressed > MaxOffset || m_position > MaxOffset)
            ThrowMessage(32006, m_path);
        entry.crc = deflated.crc;
        entry.compressedSize = static_cast<uint32_t>(compressed);
        entry.uncompressedSize = static_cast<uint32_t>(deflated.size);
        header = LocalHeader(entry);
        WriteAt(entry.localHeaderOffset, header.data(), header.size());
        m_entries.push_back(std::move(entry));
        m_adding.clear();
    }
    catch (const std::bad_alloc&)
    {
        ThrowMessage(32005);
    }
}

CZipWriter::DeflatedEntry CZipWriter::DeflateFile(int src, const std::string& filePath)
{
    const unsigned workers = WorkerCount();
    if (m_pieces.size() != workers)
        m_pieces.resize(workers);
    DeflatedEntry result;
    uLong crc = crc32(0, nullptr, 0);
    // The window the next piece starts from: the last bytes read before it.
    std::vector<uint8_t> window;
    bool finished = false;
    while (!finished)
    {
        // Read up to one piece per worker, in order, on this thread: a read
        // error is this file's error, as it always was.
        size_t count = 0;
        while (count < workers && !finished)
        {
            Piece& piece = m_pieces[count];
            piece.in.resize(window.size() + kPieceSize);
            std::copy(window.begin(), window.end(), piece.in.begin());
            piece.window = window.size();
            size_t filled = 0;
            while (filled < kPieceSize)
            {
                ssize_t got;
                do
                    got = ::read(src, piece.in.data() + piece.window + filled, kPieceSize - filled);
                while (got < 0 && errno == EINTR);
                if (got < 0)
                    ThrowMessage(32001, filePath);
                if (got == 0)
                {
                    finished = true;
                    break;
                }
                filled += static_cast<size_t>(got);
            }
            piece.in.resize(piece.window + filled);
            piece.last = finished;
            piece.error = 0;
            result.size += filled;
            if (result.size > MaxOffset)
                ThrowMessage(32006, filePath);
            // A piece that fills up exactly at the end of the file is not
            // known to be the last until the next read finds nothing; that
            // empty next piece then ends the stream.
            const size_t keep = std::min(kWindowSize, piece.in.size());
            window.assign(piece.in.end() - static_cast<std::ptrdiff_t>(keep), piece.in.end());
            ++count;
        }
        // The pieces deflate side by side; this thread takes the first, and
        // any whose thread could not be started.
        std::vector<std::thread> threads;
        std::vector<size_t> here{0};
        // Nothing below may fail for memory while threads run.
        threads.reserve(count);
        here.reserve(count);
        for (size_t i = 1; i < count; ++i)
        {
            try
            {
                threads.emplace_back([this, i] { m_pieces[i].Deflate(m_level); });
            }
            catch (...)
            {
                here.push_back(i);
            }
        }
        for (size_t i : here)
            m_pieces[i].Deflate(m_level);
        for (std::thread& t : threads)
            t.join();
        for (size_t i = 0; i < count; ++i)
        {
            Piece& piece = m_pieces[i];
            if (piece.error == 32005)
                throw std::bad_alloc();
            if (piece.error != 0)
                ThrowMessage(32000, 32002, filePath);
            crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.in.size() - piece.window));
            WriteAll(piece.out.data(), piece.out.size());
        }
    }
    result.crc = static_cast<uint32_t>(crc);
    return result;
}

void CZipWriter::Close()
{
    if (m_fd < 0 || m_failed)
        return;
    try
    {
        const uint64_t start = m_position;
        std::vector<uint8_t> directory;
        for (const auto& e : m_entries)
            AppendCentralHeader(directory, e);
        if (start + directory.size() + 22 > MaxOffset)
        {
            m_failed = true;
            ThrowMessage(32006, m_path);
        }
        const uint32_t count = static_cast<uint32_t>(m_entries.size());
        const uint32_t directorySize = static_cast<uint32_t>(directory.size());
        Put32(directory, 0x06054b50);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, count & 0xFFFF);
        Put16(directory, count & 0xFFFF);
        Put32(directory, directorySize);
        Put32(directory, static_cast<uint32_t>(start));
        Put16(directory, 0);
        WriteAll(directory.data(), directory.size());
    }
    catch (const CZvkSimpleException&)
    {
        m_failed = true;
        ::close(m_fd);
        m_fd = -1;
        ThrowIncomplete(m_writeErrno);
    }
    catch (const std::bad_alloc&)
    {
        m_failed = true;
        ::close(m_fd);
        m_fd = -1;
        ThrowMessage(32005);
    }
    const int syncError = ::fsync(m_fd) == 0 ? 0 : errno;
    const int closeError = ::close(m_fd) == 0 ? 0 : errno;
    m_fd = -1;
    if (syncError != 0 || closeError != 0)
    {
        m_failed = true;
        ThrowIncomplete(syncError != 0 ? syncError : closeError);
    }
}

void CZipWriter::CloseQuietly() noexcept
{
    try
    {
        Close();
    }
    catch (...)
    {
    }
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace trialplayer
