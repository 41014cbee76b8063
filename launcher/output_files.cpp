/*
 * Finds the user's desktop folder, copies a finished archive there, writes a machine-information
 * dump, and tells whether a file starts like a text data log. The copy is written under a
 * temporary name and flushed with fsync. It is then compared byte for byte with the source and
 * only afterwards given its final name with link(), after which the folder is synced. Every read
 * here goes through ReadFully, which retries interrupted reads and fills the whole buffer except
 * at end of file. Fd closes each descriptor when it leaves scope.
 */
#include "launcher/output_files.h"

#include "launcher/launcher_utils.h"
#include "platform/file/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace trialplayer
{

namespace
{

// An empty HOME counts as unset. The password entry of the real user id comes next, and "/" is
// used when neither gives a folder.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// Returns the bytes read, fewer than `size` only at end of file, or -1 on any read error other
// than EINTR.
ssize_t ReadFully(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Byte-compares two files.
bool SameContents(const std::string& a, const std::string& b)
{
    Fd fa{::open(a.c_str(), O_RDONLY | O_CLOEXEC)};
    Fd fb{::open(b.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fa.fd < 0 || fb.fd < 0)
        return false;
    // Because ReadFully fills each buffer except at end of file, equal files give equal counts in
    // every round. Example: files of 100000 and 100001 bytes match on the first 65536 bytes, then
    // read 34464 and 34465 and differ.
    std::vector<char> ba(65536), bb(65536);
    for (;;)
    {
        ssize_t na = ReadFully(fa.fd, ba.data(), ba.size());
        ssize_t nb = ReadFully(fb.fd, bb.data(), bb.size());
        if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0)
            return false;
        if (na == 0)
            return true;
    }
}

// Flushing the directory itself puts a newly linked name on disk; returns false when the directory
// cannot be opened or flushed.
bool SyncFolder(const std::string& folder)
{
    Fd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return fd.fd >= 0 && ::fsync(fd.fd) == 0;
}

} // namespace

std::string GetDesktopFolder()
{
    const std::string home = HomeFolder();
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        config = c;
    else
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string key = "XDG_DESKTOP_DIR=";
        // Only a line that starts with the key counts, so indented or commented lines are skipped.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Example: "$HOME/Desktop/" with home "/home/u" becomes "/home/u/Desktop/", and the
        // trailing slash is then trimmed, though a lone "/" is kept.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        // Only absolute paths are honoured, as the user-dirs format says.
        if (!value.empty() && value.front() == '/')
        {
            while (value.size() > 1 && value.back() == '/')
                value.pop_back();
            return value;
        }
    }
    return JoinPath(home, "Desktop");
}

std::string CopyFileVerified(const std::string& source, const std::string& folder, const std::string& name,
                             std::string& error)
{
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
    {
        error = "cannot open " + source + ": " + std::strerror(errno);
        return {};
    }
    // Created with the user's umask, like every file of results, and locked
    // while it is written, so that a later run removes it only when this
    // launcher was killed part way.
    tessaly::ReplacementFile out(JoinPath(folder, name));
    if (!out.IsOpen())
    {
        error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return {};
    }
    const std::string temp = out.TemporaryPath();
    // Every failure after the temporary file exists goes through here, so the error carries
    // errno's text and the partly written file is abandoned.
    auto fail = [&](const std::string& what)
    {
        error = what + ": " + std::strerror(errno);
        out.Abandon();
        return std::string();
    };
    std::vector<char> buffer(65536);
    for (;;)
    {
        ssize_t n = ReadFully(in.fd, buffer.data(), buffer.size());
        if (n < 0)
            return fail("cannot read " + source);
        if (n == 0)
            break;
        if (!tessaly::WriteAll(out.Fd(), buffer.data(), static_cast<size_t>(n)))
            return fail("cannot write " + temp);
    }
    // Flushed before any name is linked, so the final name never refers to data that is still only
    // in memory.
    if (::fsync(out.Fd()) != 0)
        return fail("cannot flush " + temp);
    if (!SameContents(source, temp))
    {
        errno = EIO;
        return fail("the copy differs from " + source);
    }
    // link() never replaces an existing file, unlike rename().
    const std::string stem = GetFileStem(name);
    const std::string extension = GetFileExtension(name);
    // Tries 999 names: the plain name first, then the stem with "-2" up to "-999" before the
    // extension.
    for (int n = 1; n < 1000; ++n)
    {
        std::string target = JoinPath(folder, n == 1 ? name : stem + "-" + std::to_string(n) + extension);
        // link() fails with EEXIST on a taken name, so a file already in the folder is never
        // overwritten and the next number is tried.
        if (::link(temp.c_str(), target.c_str()) == 0)
        {
            out.Abandon();
            if (!SyncFolder(folder))
            {
                error = "cannot flush " + folder + ": " + std::strerror(errno);
                ::unlink(target.c_str());
                return {};
            }
            return target;
        }
        if (errno != EEXIST)
            return fail("cannot name " + target);
    }
    errno = EEXIST;
    return fail("no free name for " + name);
}

bool WriteMachineInfo(const std::string& path)
{
    std::ostringstream text;
    text << "Machine information\n\n";
    if (utsname u{}; ::uname(&u) == 0)
        text << "System: " << u.sysname << " " << u.release << " " << u.version << " " << u.machine << "\n"
             << "Machine name: " << u.nodename << "\n";
    auto copyLines = [&](const char* file, const char* prefix, std::initializer_list<const char*> keys)
    {
        std::ifstream in(file);
        int cpus = 0;
        bool modelShown = false;
        for (std::string line; std::getline(in, line);)
        {
            for (const char* key : keys)
            {
                if (line.compare(0, std::strlen(key), key) != 0)
                    continue;
                // /proc/cpuinfo has one "model name" line per logical processor; all of them are
                // counted, but only the first is printed. Example: 8 such lines give one model
                // line and "Processor logical processors: 8".
                if (std::strcmp(key, "model name") == 0)
                {
                    ++cpus;
                    if (modelShown)
                        continue;
                    modelShown = true;
                }
                text << prefix << line << "\n";
            }
        }
        if (cpus)
            text << prefix << "logical processors: " << cpus << "\n";
    };
    copyLines("/etc/os-release", "OS ", {"PRETTY_NAME=", "VERSION_ID="});
    copyLines("/proc/cpuinfo", "Processor ", {"model name"});
    copyLines("/proc/meminfo", "Memory ", {"MemTotal:"});
    const std::string bytes = text.str();

    return tessaly::ReplaceFileContents(NormalizeSeparators(path), bytes);
}

bool IsTextDataLog(const std::string& path)
{
    static constexpr std::string_view kHeaderStart = "*** Header Start ***";
    // O_NOFOLLOW makes a symbolic link fail to open, which gives false; O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0)
        return false;
    // The header takes 20 bytes in UTF-8 and 40 in UTF-16LE, so 128 bytes cover it with a
    // byte-order mark and some leading blanks.
    std::string head(128, '\0');
    const ssize_t n = ReadFully(file.fd, head.data(), head.size());
    if (n <= 0)
        return false;
    head.resize(static_cast<size_t>(n));
    std::string text;
    // After a UTF-8 byte-order mark, the rest is one-byte text. Without any mark, a non-zero
    // second byte also means one-byte text, because ASCII in UTF-16LE has a zero high byte: "*" is
    // 2A 00.
    if (head.starts_with("\xEF\xBB\xBF"))
        text = head.substr(3);
    else if (head.size() >= 2 && !head.starts_with("\xFF\xFE") && head[1] != '\0')
        text = head;
    else
    {
        // UTF-16LE: a log's first line is plain ASCII; any other unit
        // stands in as a character the header does not hold.
        const size_t start = head.starts_with("\xFF\xFE") ? 2 : 0;
        // Each pair is one code unit, low byte first, and an odd last byte is dropped. A one-byte
        // file decodes to nothing and gives false.
        for (size_t i = start; i + 1 < head.size(); i += 2)
            text += head[i + 1] == '\0' && static_cast<unsigned char>(head[i]) < 0x80 ? head[i] : '\x7F';
    }
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    // The trimmed first line must equal the header exactly: "  *** Header Start ***\r" matches,
    // while a longer first line does not.
    return line == kHeaderStart;
}

} // namespace trialplayer
