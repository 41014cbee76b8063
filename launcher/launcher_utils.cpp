/*
 * Path, text and GUID helpers of the launcher, all free functions with no shared state. Each path
 * function first turns "\" into "/" through NormalizeSeparators, then either cuts the string at
 * its last "/" or hands it to std::filesystem for lexical work and status queries that report
 * errors through an error_code instead of throwing. FindFiles walks folders breadth-first over a
 * growing list. The text helpers build on ReplaceAll, and the hexadecimal reader HexValue is
 * shared by UrlDecode and IsGuidText.
 */
#include "launcher/launcher_utils.h"

#include "common/guid.h"
#include "launcher/messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace trialplayer
{

// Takes the path by value and changes that copy, so the caller's string stays as it was: "a\b\c"
// gives "a/b/c".
std::string NormalizeSeparators(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Cuts at the last "/": "C:\x\f.txt" gives "C:/x", "/f" gives "/", and a bare "f" with no
// separator gives an empty folder.
std::string GetFolderOfPath(const std::string& path)
{
    std::string p = NormalizeSeparators(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

// The trailing "/" is dropped first so that a folder path gives its parent: "a/b/" gives "a".
// Unlike GetFolderOfPath, "/a" gives an empty string here, because the cut at position 0 leaves
// nothing.
std::string GetParentFolder(const std::string& path)
{
    std::string p = NormalizeSeparators(path);
    if (!p.empty() && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    return p.substr(0, slash);
}

// A leading "/" on `b` is kept while the one on `a` is dropped, so "a/" and "/b" give "a/b". An
// empty `a` gives "/b".
std::string JoinPath(const std::string& a, const std::string& b)
{
    std::string left = NormalizeSeparators(a);
    std::string right = NormalizeSeparators(b);
    if (!left.empty() && left.back() == '/')
        left.pop_back();
    if (!right.empty() && right.front() == '/')
        return left + right;
    return left + "/" + right;
}

// Both paths are normalised lexically only, without touching the disk. From "/x" to "/x/y/f" gives
// "y/f". The same path gives "." and is returned as empty, as are paths that share no root, for
// which lexically_relative gives an empty path.
std::string GetRelativePath(const std::string& from, const std::string& to)
{
    fs::path rel = fs::path(NormalizeSeparators(to))
                       .lexically_normal()
                       .lexically_relative(fs::path(NormalizeSeparators(from)).lexically_normal());
    std::string text = rel.generic_string();
    if (text == ".")
        return {};
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

std::string GetFileExtension(const std::string& path)
{
    return fs::path(NormalizeSeparators(path)).extension().string();
}

std::string GetFileStem(const std::string& path)
{
    return fs::path(NormalizeSeparators(path)).stem().string();
}

bool PathExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts. A
    // status error leaves the type as not found, which reads as false.
    return fs::exists(fs::symlink_status(NormalizeSeparators(path), ec));
}

bool FolderExists(const std::string& path)
{
    std::string p = NormalizeSeparators(path);
    // The size check keeps the root "/" whole instead of reducing it to an empty path.
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return false;
    std::error_code ec;
    // symlink_status makes a link that points to a folder read as not a folder.
    return fs::is_directory(fs::symlink_status(p, ec));
}

void CreateFolderTree(const std::string& path)
{
    std::error_code ec;
    // create_directories sets no error when the folder already exists, so the is_directory check
    // is what catches a file standing where the folder should be. That case has no error code, so
    // ENOTDIR's text stands in as the reason.
    fs::create_directories(NormalizeSeparators(path), ec);
    if (!ec && fs::is_directory(NormalizeSeparators(path), ec))
        return;
    // The system's reason tells the user what to mend (a read-only desktop,
    // a file in the folder's place).
    const std::string reason = ec ? ec.message() : std::strerror(ENOTDIR);
    throw CZvkSimpleException(30002, LoadResourceMessage(30002, path) + " (" + reason + ")");
}

std::vector<std::string> FindFiles(const std::string& folder, bool recursive, bool skipHidden,
                                   bool skipSystem, bool listLinks)
{
    std::vector<std::string> result;
    // `pending` is used as a queue read by index, which makes the walk breadth-first. That is why
    // a folder's files come before those of its sub-folders.
    std::vector<std::string> pending{NormalizeSeparators(folder)};
    for (size_t next = 0; next < pending.size(); ++next)
    {
        // A copy rather than a reference, because the push_back below can reallocate `pending`.
        const std::string current = pending[next];
        std::vector<std::pair<std::string, fs::file_type>> entries;
        std::error_code ec;
        // An error while opening or reading a folder ends the listing of that folder only; the
        // entries read so far are still used.
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code typeEc;
            entries.emplace_back(it->path().filename().string(), it->symlink_status(typeEc).type());
        }
        // Pairs sort by their name bytes first, so each folder's entries come in byte order of
        // their names.
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, type] : entries)
        {
            // The name as the file system has it: a backslash in it is part
            // of the name, not a separator to convert.
            std::string full = (fs::path(current) / name).string();
            if (type == fs::file_type::directory)
            {
                // Folders are never listed themselves. A folder reached through a link has the
                // type symlink, so it is never entered.
                if (recursive && (!skipHidden || name.front() != '.'))
                    pending.push_back(full);
                continue;
            }
            if (skipHidden && name.front() == '.')
                continue;
            // Links depend only on `listLinks`, whatever `skipSystem` says. Other non-regular
            // entries, including one whose type could not be read, are dropped only with
            // `skipSystem`.
            if (type == fs::file_type::symlink ? !listLinks : (type != fs::file_type::regular && skipSystem))
                continue;
            result.push_back(full);
        }
    }
    return result;
}

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement)
{
    // An empty `find` would match at every position without moving forward, so the text is
    // returned unchanged.
    if (find.empty())
        return text;
    std::string out;
    size_t pos = 0;
    // Matches are replaced left to right without overlapping: in "aaa" with find "aa", one
    // replacement is made and the last "a" is kept.
    for (size_t hit; (hit = text.find(find, pos)) != std::string::npos; pos = hit + find.size())
        out.append(text, pos, hit - pos).append(replacement);
    out.append(text, pos);
    return out;
}

bool EqualsText(const std::string& a, const std::string& b, bool caseSensitive)
{
    if (caseSensitive)
        return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // The cast to unsigned char keeps bytes of 0x80 and
                                                  // above (UTF-8) from reaching tolower as negative
                                                  // values. In the default "C" locale those bytes
                                                  // compare exactly.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

std::string ConvertNewlines(const std::string& text, bool toCrLf)
{
    // Converting text that already has "\r\n" to CRLF gives "\r\r\n": "a\r\nb" becomes "a\r\r\nb".
    return toCrLf ? ReplaceAll(text, "\n", "\r\n") : ReplaceAll(text, "\r\n", "\n");
}

std::string UrlEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        // The check below 0x80 keeps a locale whose isalnum accepts high bytes from letting UTF-8
        // bytes through unencoded.
        if (std::isalnum(c) && c < 0x80)
            out += static_cast<char>(c);
        else if (std::string_view("/:\\-._~").find(static_cast<char>(c)) != std::string_view::npos)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            // High nibble, then low: a space (0x20) gives "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace
{
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string UrlDecode(const std::string& text)
{
    // A text shorter than 3 cannot hold a "%" with two digits after it.
    if (text.size() < 3)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            // A decoded value of 0 is refused, so "%00" stays as text and no NUL byte enters the
            // result. "a%2Fb" gives "a/b", and "%zz" is copied unchanged.
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
            {
                out += static_cast<char>(hi * 16 + lo);
                // Decoding is a single pass, so "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool IsGuidText(const std::string& text)
{
    auto dashesAt = [&](std::initializer_list<size_t> positions)
    { return std::all_of(positions.begin(), positions.end(), [&](size_t p) { return text[p] == '-'; }); };
    // Dash positions are checked only for the 36-character form and the braced or parenthesised
    // 38-character form. Otherwise the count of 32 hex digits below decides, with "{}()-" skipped
    // wherever they stand.
    if (text.size() == 36 && !dashesAt({8, 13, 18, 23}))
        return false;
    if (text.size() == 38)
    {
        bool braces =
            (text.front() == '{' && text.back() == '}') || (text.front() == '(' && text.back() == ')');
        if (braces && !dashesAt({9, 14, 19, 24}))
            return false;
    }
    size_t digits = 0;
    for (char c : text)
    {
        if (std::string_view("{}()-").find(c) != std::string_view::npos)
            continue;
        if (HexValue(c) < 0)
            return false;
        ++digits;
    }
    return digits == 32;
}

std::string CreateGuidText()
{
    // Each call draws 8 bits from its own random_device, 16 times.
    std::random_device device;
    uint8_t bytes[16];
    for (auto& b : bytes)
        b = static_cast<uint8_t>(device());
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // variant 1
    GUID guid{};
    // bytes[0] is widened before the shift by 24, because uint8_t promotes to int and 0xFF shifted
    // by 24 would not fit in it. The first 8 bytes fill Data1 to Data3 in big-endian order.
    guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes + 8, bytes + 16, guid.Data4);
    return CanonicalGuidText(guid);
}

} // namespace trialplayer
