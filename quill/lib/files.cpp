#include "quill/lib/files.h"

#include "platform/file/output_file.h"
#include "quill/value_convert.h"
#include "quill/value_date.h"
#include "quill/value_ops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace quill
{

struct FileTable::OpenFile
{
    FileMode mode;
    FileAccess access = FileAccess::Default;
    fs::path path;          // the real name
    int fd = -1;            // Output, Append and Binary
    std::string content;    // Input: the whole file
    size_t position = 0;    // Input and Binary: the next byte
    bool shortRead = false; // Binary: the last read reached the end
    // Print # and Write #: a line begun but not yet ended, where it began,
    // and whether nothing stood after that place then (only such a line may
    // be cut back on a failed write without touching other data).
    bool midLine = false;
    off_t lineStart = 0;
    bool lineAtEnd = false;

    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace
{

constexpr int32_t kMaxFileNumber = 511;

fs::path ToPath(std::u16string_view name)
{
    std::string utf8 = Utf16ToUtf8(name);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return fs::path(utf8);
}

// File name wildcards (`*`, `?`, any case) through the Like matcher, with
// Like's other special characters taken literally.
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern)
{
    std::u16string like;
    for (char16_t c : pattern)
    {
        if (c == u'#' || c == u'[')
        {
            like += u'[';
            like += c;
            like += u']';
        }
        else
            like += c;
    }
    return LikeMatch(name, like, true);
}

bool IsNumberText(std::u16string_view s)
{
    return ParseNumber(s).has_value();
}

bool IsDiskFull(int error)
{
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// A write the system refused: a full disk (or a file-size limit, which a
// script cannot tell from one) is 61, anything else 57. The text names the
// file and the system's reason, so the researcher knows which file to look
// at and what to free.
[[noreturn]] void RaiseWriteError(int error, const fs::path& path, const char* doing = "write")
{
    const RunError code = IsDiskFull(error) ? RunError::DiskFull : RunError::DeviceIoError;
    Raise(static_cast<int32_t>(code), std::string(RuntimeErrorText(static_cast<int32_t>(code))) +
                                          ": cannot " + doing + " " + path.string() + ": " +
                                          std::strerror(error));
}

// A file the script writes, refused on purpose or by the system: 75,
// naming the file and why, so that the script's author knows which file to
// look at (a link at its name or on the way is refused on purpose, and the
// author has to know that to put a folder or file of its own there).
[[noreturn]] void RaiseCannotWrite(const fs::path& path, const std::string& why)
{
    Raise(static_cast<int32_t>(RunError::PathFileAccessError),
          std::string(RuntimeErrorText(static_cast<int32_t>(RunError::PathFileAccessError))) + ": cannot open " +
              path.string() + " for writing: " + why);
}

// Hands `bytes` to the system at once, so that a run that is killed or
// crashes later still leaves them in the file. 0, or the errno of the write
// that failed; a short write (the disk filled up part way) leaves what went
// in.
int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : EIO;
        }
        if (n == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void WriteAll(int fd, std::string_view bytes, const fs::path& path)
{
    if (const int error = WriteAll(fd, bytes); error != 0)
        RaiseWriteError(error, path);
}

} // namespace

FileTable::FileTable(fs::path folder) : m_folder(std::move(folder))
{
    if (m_folder.empty())
        m_folder = fs::current_path();
    m_folder = fs::absolute(m_folder).lexically_normal();
    if (!m_folder.has_filename() && m_folder.has_parent_path() && m_folder != m_folder.root_path())
        m_folder = m_folder.parent_path(); // "/data/" and "/data" are one folder
    m_current = m_folder;
}

FileTable::~FileTable()
{
    try
    {
        CloseAll();
    }
    catch (...)
    {
        // Everything written so far is already in the file.
    }
}

fs::path FileTable::Resolve(std::u16string_view name) const
{
    if (name.empty())
        Raise(RunError::BadFileNameOrNumber);
    fs::path path = ToPath(name);
    fs::path full = (path.is_absolute() ? path : m_current / path).lexically_normal();
    if (!full.has_filename() && full.has_parent_path() && full != full.root_path())
        full = full.parent_path(); // "sub/" names the folder "sub"
    if (m_confined)
    {
        auto rel = full.lexically_relative(m_folder);
        if (rel.empty() || *rel.begin() == "..")
            Raise(RunError::PathFileAccessError);
    }
    return full;
}

FileTable::OpenFile& FileTable::Get(int32_t number) const
{
    auto it = m_files.find(number);
    if (it == m_files.end())
        Raise(RunError::BadFileNameOrNumber);
    return *it->second;
}

std::string FileTable::WhereToWrite(const fs::path& path, tessaly::HeldFolder& folder) const
{
    if (!m_confined)
        return path.string();
    std::string leaf;
    const int error = folder.OpenFor(m_folder, path, false, leaf);
    if (error == 0)
        return folder.Reach(leaf);
    if (error == ENOENT || error == ENOTDIR)
        Raise(RunError::PathNotFound);
    RaiseCannotWrite(path, tessaly::BeneathRefusalText(error));
}

void FileTable::CopyContents(const fs::path& from, const fs::path& to, const fs::path& shown)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        Raise(errno == EACCES ? RunError::PermissionDenied : RunError::PathFileAccessError);
    int out = tessaly::OpenOutputFile(to, tessaly::OutputOpen::Replace, 0644);
    if (out < 0)
    {
        ::close(in);
        if (IsDiskFull(errno))
            RaiseWriteError(errno, shown, "create");
        if (errno == ELOOP)
            RaiseCannotWrite(shown, tessaly::OutputOpenFailureText(ELOOP));
        Raise(RunError::PathFileAccessError);
    }
    try
    {
        char buffer[65536];
        for (;;)
        {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Raise(RunError::DeviceIoError);
            if (n == 0)
                break;
            WriteAll(out, std::string_view(buffer, static_cast<size_t>(n)), shown);
        }
        if (::fsync(out) != 0)
            RaiseWriteError(errno, shown);
    }
    catch (...)
    {
        ::close(in);
        ::close(out);
        throw;
    }
    ::close(in);
    if (::close(out) != 0 && errno != EINTR)
        RaiseWriteError(errno, shown);
}

bool FileTable::IsOpenPath(const fs::path& path) const
{
    for (const auto& [n, f] : m_files)
        if (f->path == path.lexically_normal())
            return true;
    return false;
}

void FileTable::Open(std::u16string_view name, FileMode mode, int32_t number, FileAccess access)
{
    if (number < 1 || number > kMaxFileNumber)
        Raise(RunError::BadFileNameOrNumber);
    if (m_files.count(number))
        Raise(RunError::FileAlreadyOpen);
    fs::path path = Resolve(name);
    for (const auto& [n, f] : m_files)
        if (f->path == path && (mode != FileMode::Input || f->mode != FileMode::Input))
            Raise(RunError::FileAlreadyOpen);
    std::error_code ec;
    if (!fs::is_directory(path.parent_path(), ec))
        Raise(RunError::PathNotFound);
    if (fs::is_directory(path, ec))
        Raise(RunError::PathFileAccessError);

    // A file written is opened through its folder held below the run's
    // folder: the check of the name above and the open are one.
    tessaly::HeldFolder folder;
    const std::string written = mode == FileMode::Input || (mode == FileMode::Binary && access == FileAccess::Read)
                                    ? path.string()
                                    : WhereToWrite(path, folder);
    auto file = std::make_unique<OpenFile>();
    file->mode = mode;
    file->access = access;
    file->path = path;
    switch (mode)
    {
    case FileMode::Input:
    {
        if (!fs::exists(path, ec))
            Raise(RunError::FileNotFound);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            Raise(RunError::PathFileAccessError);
        file->content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A byte-order mark is not part of the text.
        if (file->content.compare(0, 3, "\xEF\xBB\xBF") == 0)
            file->position = 3;
        break;
    }
    case FileMode::Output:
    case FileMode::Append:
    {
        // A data file grows under its own name, as the script named it,
        // never through a link standing there.
        file->fd = tessaly::OpenOutputFile(
            written, mode == FileMode::Output ? tessaly::OutputOpen::Replace : tessaly::OutputOpen::Append,
            0644);
        if (file->fd < 0)
        {
            const int error = errno;
            if (IsDiskFull(error))
                RaiseWriteError(error, path, "create");
            RaiseCannotWrite(path, tessaly::OutputOpenFailureText(error));
        }
        // Locked while it is open, so that a launcher starting beside this
        // run tells a file being written from one an earlier run left; the
        // kernel drops the lock with the process.
        (void)::flock(file->fd, LOCK_EX | LOCK_NB);
        break;
    }
    case FileMode::Binary:
    {
        if (access == FileAccess::Read && !fs::exists(path, ec))
            Raise(RunError::FileNotFound);
        // Written, it is never written through a link at its name either.
        int flags = O_CLOEXEC | (access == FileAccess::Read    ? O_RDONLY
                                 : access == FileAccess::Write ? O_WRONLY | O_CREAT | O_NOFOLLOW
                                                               : O_RDWR | O_CREAT | O_NOFOLLOW);
        file->fd = ::open(written.c_str(), flags, 0644);
        if (file->fd < 0)
        {
            if (IsDiskFull(errno))
                RaiseWriteError(errno, path, "create");
            if (errno == ELOOP)
                RaiseCannotWrite(path, tessaly::OutputOpenFailureText(ELOOP));
            Raise(errno == EACCES ? RunError::PermissionDenied : RunError::PathFileAccessError);
        }
        break;
    }
    }
    m_files.emplace(number, std::move(file));
}

void FileTable::Close(int32_t number)
{
    auto it = m_files.find(number);
    if (it == m_files.end())
        Raise(RunError::BadFileNameOrNumber);
    std::unique_ptr<OpenFile> file = std::move(it->second);
    m_files.erase(it);
    if (file->fd < 0)
        return;
    // The file stays whatever happens: it holds what was written before any
    // failure.
    int fd = std::exchange(file->fd, -1);
    if (::close(fd) != 0 && errno != EINTR)
        RaiseWriteError(errno, file->path);
}

void FileTable::CloseAll()
{
    std::vector<int32_t> numbers;
    for (const auto& [n, f] : m_files)
        numbers.push_back(n);
    std::optional<RuntimeError> first;
    for (int32_t n : numbers)
    {
        try
        {
            Close(n);
        }
        catch (const RuntimeError& e)
        {
            if (!first)
                first = e;
        }
    }
    if (first)
        throw *first;
}

void FileTable::WriteLine(int32_t number, std::u16string_view text, bool endLine)
{
    OpenFile& f = Get(number);
    if (f.mode == FileMode::Input)
        Raise(RunError::BadFileMode);
    std::string bytes = Utf16ToUtf8(text);
    if (endLine)
        bytes += m_lineEnd;
    if (bytes.empty())
        return;
    if (!f.midLine)
    {
        struct stat st
        {
        };
        const off_t at = f.mode == FileMode::Append ? -1 : ::lseek(f.fd, 0, SEEK_CUR);
        const bool known = ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode);
        f.lineStart = at < 0 ? st.st_size : at;
        f.lineAtEnd = known && f.lineStart >= st.st_size;
    }
    if (const int error = WriteAll(f.fd, bytes); error != 0)
    {
        // Part of the line may be in the file: take it back, so that the
        // file ends in its last whole line. A line written over older data
        // (after a Seek) is left as it is, since cutting there would lose
        // what follows it.
        if (f.lineAtEnd && ::ftruncate(f.fd, f.lineStart) == 0)
            (void)::lseek(f.fd, f.lineStart, SEEK_SET);
        f.midLine = false;
        RaiseWriteError(error, f.path);
    }
    f.midLine = !endLine;
}

std::u16string FileTable::ReadLine(int32_t number)
{
    OpenFile& f = Get(number);
    if (f.mode != FileMode::Input)
        Raise(RunError::BadFileMode);
    if (f.position >= f.content.size())
        Raise(RunError::InputPastEnd);
    size_t end = f.content.find_first_of("\r\n", f.position);
    if (end == std::string::npos)
        end = f.content.size();
    std::string line = f.content.substr(f.position, end - f.position);
    f.position = end;
    if (f.position < f.content.size() && f.content[f.position] == '\r')
        ++f.position;
    if (f.position < f.content.size() && f.content[f.position] == '\n')
        ++f.position;
    return Utf8ToUtf16(line);
}

Value FileTable::ReadField(int32_t number)
{
    OpenFile& f = Get(number);
    if (f.mode != FileMode::Input)
        Raise(RunError::BadFileMode);
    const std::string& c = f.content;
    size_t& i = f.position;
    auto blank = [&](size_t k) { return k < c.size() && (c[k] == ' ' || c[k] == '\t'); };
    auto lineEnd = [&](size_t k) { return k < c.size() && (c[k] == '\r' || c[k] == '\n'); };
    // Fields may sit on the following lines.
    while (blank(i) || lineEnd(i))
        ++i;
    if (i >= c.size())
        Raise(RunError::InputPastEnd);
    Value result;
    if (c[i] == '"')
    {
        size_t close = c.find('"', i + 1);
        if (close == std::string::npos)
            close = c.size();
        result = Value::Utf8(std::string_view(c).substr(i + 1, close - i - 1));
        i = close < c.size() ? close + 1 : close;
        while (i < c.size() && c[i] != ',' && !lineEnd(i))
            ++i;
    }
    else
    {
        size_t end = i;
        while (end < c.size() && c[end] != ',' && !lineEnd(end))
            ++end;
        size_t last = end;
        while (last > i && (c[last - 1] == ' ' || c[last - 1] == '\t'))
            --last;
        std::u16string raw = Utf8ToUtf16(std::string_view(c).substr(i, last - i));
        i = end;
        if (raw.empty())
            result = Value();
        else if (raw.size() >= 2 && raw.front() == u'#' && raw.back() == u'#')
        {
            std::u16string inner = raw.substr(1, raw.size() - 2);
            if (CompareText(inner, u"TRUE", true) == 0)
                result = Value::Boolean(true);
            else if (CompareText(inner, u"FALSE", true) == 0)
                result = Value::Boolean(false);
            else if (CompareText(inner, u"NULL", true) == 0)
                result = Value::Null();
            else if (CompareText(inner.substr(0, 6), u"ERROR ", true) == 0 && IsNumberText(inner.substr(6)))
                result = Value::Error(ToLong(Value::String(inner.substr(6))));
            else if (auto d = ParseDate(inner))
                result = Value::Date(*d);
            else
                result = Value::String(raw);
        }
        else if (IsNumberText(raw))
            result = Value::Double(ToDouble(Value::String(raw)));
        else
            result = Value::String(raw);
    }
    // Step over the separator: a comma, or one line end.
    if (i < c.size() && c[i] == ',')
        ++i;
    else
    {
        if (i < c.size() && c[i] == '\r')
            ++i;
        if (i < c.size() && c[i] == '\n')
            ++i;
    }
    return result;
}

bool FileTable::AtEnd(int32_t number) const
{
    const OpenFile& f = Get(number);
    if (f.mode == FileMode::Binary)
        return f.shortRead;
    if (f.mode != FileMode::Input)
        return true;
    return f.position >= f.content.size();
}

namespace
{

int64_t StartOf(int64_t position, size_t current)
{
    if (position < 0)
        Raise(RunError::BadRecordNumber);
    return position == 0 ? static_cast<int64_t>(current) : position - 1;
}

} // namespace

std::string FileTable::ReadBytes(int32_t number, int64_t position, size_t count)
{
    OpenFile& f = Get(number);
    if (f.mode != FileMode::Binary || f.access == FileAccess::Write)
        Raise(RunError::BadFileMode);
    int64_t at = StartOf(position, f.position);
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count)
    {
        ssize_t n = ::pread(f.fd, bytes.data() + done, count - done, static_cast<off_t>(at) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Raise(RunError::DeviceIoError);
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    f.shortRead = done < count;
    f.position = static_cast<size_t>(at) + done;
    return bytes;
}

void FileTable::WriteBytes(int32_t number, int64_t position, std::string_view bytes)
{
    OpenFile& f = Get(number);
    if (f.mode != FileMode::Binary || f.access == FileAccess::Read)
        Raise(RunError::BadFileMode);
    int64_t at = StartOf(position, f.position);
    // Handed to the system at once, as every data file's writes are; a short write keeps what went in.
    std::string_view rest = bytes;
    while (!rest.empty())
    {
        ssize_t n = ::pwrite(f.fd, rest.data(), rest.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseWriteError(n < 0 ? errno : ENOSPC, f.path);
        rest.remove_prefix(static_cast<size_t>(n));
        at += n;
    }
    f.position = static_cast<size_t>(at);
    f.shortRead = false;
}

int64_t FileTable::SeekPosition(int32_t number) const
{
    const OpenFile& f = Get(number);
    if (f.mode == FileMode::Output || f.mode == FileMode::Append)
    {
        off_t at = ::lseek(f.fd, 0, SEEK_CUR);
        return at < 0 ? 1 : static_cast<int64_t>(at) + 1;
    }
    return static_cast<int64_t>(f.position) + 1;
}

void FileTable::SetSeekPosition(int32_t number, int64_t position)
{
    OpenFile& f = Get(number);
    if (position < 1)
        Raise(RunError::BadRecordNumber);
    if (f.mode == FileMode::Output || f.mode == FileMode::Append)
    {
        // Append always writes at the end; Output writes where Seek put it.
        // The next line begins there.
        f.midLine = false;
        if (::lseek(f.fd, static_cast<off_t>(position - 1), SEEK_SET) < 0)
            Raise(RunError::DeviceIoError);
        return;
    }
    f.position = static_cast<size_t>(position - 1);
    f.shortRead = false;
}

int64_t FileTable::Loc(int32_t number) const
{
    const OpenFile& f = Get(number);
    int64_t next = SeekPosition(number);
    if (f.mode == FileMode::Binary)
        return next - 1;
    return (next - 1 + 127) / 128;
}

std::u16string FileTable::ReadChars(int32_t number, int64_t count)
{
    OpenFile& f = Get(number);
    if (count < 0)
        Raise(RunError::InvalidCall);
    std::u16string text;
    if (f.mode == FileMode::Binary)
    {
        std::string bytes = ReadBytes(number, 0, static_cast<size_t>(count));
        if (static_cast<int64_t>(bytes.size()) < count)
            Raise(RunError::InputPastEnd);
        for (char c : bytes)
            text.push_back(AnsiToUnicode(static_cast<uint8_t>(c)));
        return text;
    }
    if (f.mode != FileMode::Input)
        Raise(RunError::BadFileMode);
    // Characters of UTF-8 text: a lead byte and its continuation bytes are one (two units above the BMP).
    size_t end = f.position;
    for (int64_t n = 0; n < count; ++n)
    {
        if (end >= f.content.size())
            Raise(RunError::InputPastEnd);
        ++end;
        while (end < f.content.size() && (static_cast<uint8_t>(f.content[end]) & 0xC0) == 0x80)
            ++end;
    }
    text = Utf8ToUtf16(std::string_view(f.content).substr(f.position, end - f.position));
    f.position = end;
    return text;
}

int64_t FileTable::Length(int32_t number) const
{
    OpenFile& f = Get(number);
    if (f.mode == FileMode::Input)
        return static_cast<int64_t>(f.content.size());
    struct stat st
    {
    };
    return ::fstat(f.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int32_t FileTable::FreeNumber(int32_t range) const
{
    if (range != 0 && range != 1)
        Raise(RunError::InvalidCall);
    int32_t first = range == 0 ? 1 : 256;
    int32_t last = range == 0 ? 255 : kMaxFileNumber;
    for (int32_t n = first; n <= last; ++n)
        if (!m_files.count(n))
            return n;
    Raise(RunError::TooManyFiles);
}

std::u16string FileTable::Dir(std::u16string_view pattern, int32_t attributes)
{
    m_dirMatches.clear();
    m_dirNext = 0;
    m_dirActive = true;
    fs::path path = ToPath(pattern);
    std::u16string filePattern = Utf8ToUtf16(path.filename().string());
    fs::path folder =
        Resolve(path.has_parent_path() ? Utf8ToUtf16(path.parent_path().string()) + u"/." : u".");
    if (filePattern.empty())
        filePattern = u"*";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        bool isDir = it->is_directory(ec);
        if (isDir && !(attributes & 16))
            continue;
        std::u16string name = Utf8ToUtf16(it->path().filename().string());
        if (WildcardMatch(name, filePattern))
            m_dirMatches.push_back(name);
    }
    std::sort(m_dirMatches.begin(), m_dirMatches.end());
    return DirNext();
}

std::u16string FileTable::DirNext()
{
    if (!m_dirActive)
        Raise(RunError::InvalidCall);
    if (m_dirNext >= m_dirMatches.size())
    {
        m_dirActive = false;
        return {};
    }
    return m_dirMatches[m_dirNext++];
}

void FileTable::Kill(std::u16string_view pattern)
{
    fs::path path = ToPath(pattern);
    std::u16string filePattern = Utf8ToUtf16(path.filename().string());
    fs::path folder =
        Resolve(path.has_parent_path() ? Utf8ToUtf16(path.parent_path().string()) + u"/." : u".");
    std::vector<fs::path> victims;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) &&
            WildcardMatch(Utf8ToUtf16(it->path().filename().string()), filePattern))
            victims.push_back(it->path());
    if (victims.empty())
        Raise(RunError::FileNotFound);
    for (const auto& v : victims)
    {
        if (IsOpenPath(v))
            Raise(RunError::FileAlreadyOpen);
        if (!fs::remove(v, ec) || ec)
            Raise(RunError::PathFileAccessError);
    }
}

std::u16string FileTable::PrintItemText(const Value& value)
{
    switch (value.Type())
    {
    case VType::Null:
        return u"Null";
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    case VType::Single:
    case VType::Double:
    case VType::Currency:
    case VType::Decimal:
    {
        std::u16string text = ToText(value);
        if (text[0] != u'-')
            text.insert(text.begin(), u' ');
        return text + u" ";
    }
    default:
        return ToText(value);
    }
}

std::u16string FileTable::WriteItemText(const Value& value)
{
    switch (value.Type())
    {
    case VType::Empty:
        return {};
    case VType::Null:
        return u"#NULL#";
    case VType::Boolean:
        return value.RawBoolean() ? u"#TRUE#" : u"#FALSE#";
    case VType::String:
        return u"\"" + std::u16string(value.RawString()) + u"\"";
    case VType::Error:
        return u"#ERROR " + ToText(Value::Long(value.RawError())) + u"#";
    case VType::Date:
    {
        DateParts p = SplitDate(value.RawDate());
        char buf[48];
        bool hasDate = DatePart(value.RawDate()) != 0;
        bool hasTime = p.hour || p.minute || p.second;
        std::string text = "#";
        if (hasDate || !hasTime)
        {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
            text += buf;
        }
        if (hasTime)
        {
            std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d", hasDate ? " " : "", p.hour, p.minute,
                          p.second);
            text += buf;
        }
        return Utf8ToUtf16(text + "#");
    }
    default:
        return ToText(value);
    }
}

} // namespace quill
