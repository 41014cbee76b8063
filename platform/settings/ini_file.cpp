// INI files with Windows profile semantics.
#include "platform/settings/ini_file.h"

#include "platform/file/replace_file.h"

#include "platform/text/utf.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly
{
namespace
{

// The UTF-8 byte-order mark. Load strips it and records that it was there, so WriteString can put
// it back in front.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Writers in this process take turns, so that two read-modify-write cycles on
// one file never lose an update.
std::mutex g_writeMutex;

// The file as its lines without terminators, plus what WriteString needs to write them back in the
// same form.
struct Document
{
    std::vector<std::string> lines;
    bool bom = false;
    // True when any line ended in CR. A write then ends every line with CRLF, even in a file that
    // mixed both kinds of ending.
    bool crlf = false;
};

// Removes the blanks the profile rules ignore. '\n' is not among them because Load has already
// split the lines on it.
std::string_view IniTrim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads the file; nullopt when it cannot be read (a missing file included).
std::optional<Document> Load(const std::filesystem::path& path)
{
    // Binary mode keeps the CR bytes, so the loop below can see them and record them.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string text = std::move(buffer).str();
    Document doc;
    std::string_view rest(text);
    if (rest.substr(0, kBom.size()) == kBom)
    {
        doc.bom = true;
        rest.remove_prefix(kBom.size());
    }
    // Splitting "a\r\nb\n" gives {"a", "b"} with crlf set. A final terminator adds no empty line,
    // while "a\n\n" gives {"a", ""}.
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
            doc.crlf = true;
        }
        doc.lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return doc;
}

// The section a line opens, or nullopt when it is no section line.
std::optional<std::string_view> IniSectionOf(std::string_view line)
{
    line = IniTrim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    // The name runs to the first ']', or to the end of the line when there is none. Anything after
    // ']' is ignored, so "[ Écran ] x" names "Écran".
    return IniTrim(line.substr(0, line.find(']')));
}

struct Entry
{
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> EntryOf(std::string_view line)
{
    line = IniTrim(line);
    if (line.empty() || line.front() == ';')
        return std::nullopt;
    // Only the first '=' splits the line, so "Expr=a=b" has the value "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return Entry{IniTrim(line.substr(0, equals)), IniTrim(line.substr(equals + 1))};
}

// Where the section's lines are: the header's index and one past its last line.
struct SectionRange
{
    size_t header = 0;
    size_t end = 0;
};

std::optional<SectionRange> FindSection(const Document& doc, std::string_view section)
{
    // Only the first header with a matching name counts. Its range stops at the next section line
    // of any name, so a later duplicate header hides its keys from lookups.
    for (size_t i = 0; i < doc.lines.size(); ++i)
    {
        const auto name = IniSectionOf(doc.lines[i]);
        if (!name || !EqualsIgnoreCase(*name, section))
            continue;
        size_t end = i + 1;
        while (end < doc.lines.size() && !IniSectionOf(doc.lines[end]))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const Document& doc, const SectionRange& range, std::string_view key)
{
    // The search starts after the header, and the first matching key wins.
    for (size_t i = range.header + 1; i < range.end; ++i)
    {
        const auto entry = EntryOf(doc.lines[i]);
        if (entry && EqualsIgnoreCase(entry->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> Lookup(const std::filesystem::path& path, std::string_view section,
                                  std::string_view key)
{
    const auto doc = Load(path);
    if (!doc)
        return std::nullopt;
    const auto range = FindSection(*doc, section);
    if (!range)
        return std::nullopt;
    // The key is trimmed here because FindKey compares it with the trimmed keys from the file.
    const auto line = FindKey(*doc, *range, IniTrim(key));
    if (!line)
        return std::nullopt;
    // FindKey returns only lines that EntryOf accepted, so the dereference always has an entry to
    // read.
    std::string_view value = EntryOf(doc->lines[*line])->value;
    // Quotes come off only as a matching pair around the whole value: 'x' gives x, while "x' and a
    // lone quote stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

bool HasAny(std::string_view text, std::string_view characters)
{
    return text.find_first_of(characters) != std::string_view::npos;
}

} // namespace

int32_t ProfileInt(std::string_view text)
{
    text = IniTrim(text);
    bool negative = false;
    if (!text.empty() && text.front() == '-')
    {
        negative = true;
        text.remove_prefix(1);
    }
    // The number builds up in uint32_t, which wraps modulo 2^32, and negation uses the same width.
    // So "4294967297" gives 1 and "4294967295" gives -1. Parsing stops at the first non-digit, so
    // "+5", "0x10" and "-" give 0.
    uint32_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const
{
    // An exception while reading the file falls through to the default.
    try
    {
        if (auto value = Lookup(m_path, IniTrim(section), key))
            return std::move(*value);
    }
    catch (const std::exception&)
    {
        // An unreadable file reads as a missing one.
    }
    return std::string(defaultValue);
}

int32_t IniFile::GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    try
    {
        // This is the same lookup as GetString; the unquoted value then goes through ProfileInt.
        if (auto value = Lookup(m_path, IniTrim(section), key))
            return ProfileInt(*value);
    }
    catch (const std::exception&)
    {
    }
    return defaultValue;
}

std::vector<std::string> IniFile::GetSectionNames() const
{
    std::vector<std::string> names;
    const auto doc = Load(m_path);
    if (!doc)
        return names;
    for (const std::string& line : doc->lines)
    {
        const auto name = IniSectionOf(line);
        if (!name)
            continue;
        // Each name is checked with EqualsIgnoreCase against the names kept so far. The first
        // spelling and its position are kept.
        bool seen = false;
        for (const std::string& known : names)
            seen = seen || EqualsIgnoreCase(known, *name);
        if (!seen)
            names.emplace_back(*name);
    }
    return names;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    section = IniTrim(section);
    key = IniTrim(key);
    // The view is built with an explicit length because a plain literal would end it at the NUL.
    const std::string_view breaks("\r\n\0", 3);
    // Each rule keeps the written line parsing back as intended. A ']' would close the header
    // early, and an '=' would move the key/value split. A key starting with '[' or ';' would read
    // as a section line or a comment.
    if (section.empty() || key.empty() || HasAny(section, breaks) || HasAny(key, breaks) ||
        HasAny(value, breaks) || HasAny(section, "]") || HasAny(key, "=") || key.front() == '[' ||
        key.front() == ';')
        return false;
    try
    {
        // The lock is held from the load to the replace, so two writers in this process cannot
        // both start from the same old content.
        std::lock_guard<std::mutex> guard(g_writeMutex);
        std::error_code ec;
        Document doc;
        // A missing file starts as an empty document, with LF line ends and no BOM.
        if (auto loaded = Load(m_path))
            doc = std::move(*loaded);
        else if (std::filesystem::exists(m_path, ec))
            return false; // there but unreadable: never replace it with a fresh file

        // The caller's spelling of the key replaces the old line whole, so "Change = old" becomes
        // "CHANGE=new".
        std::string line = std::string(key) + "=" + std::string(value);
        if (const auto range = FindSection(doc, section))
        {
            if (const auto at = FindKey(doc, *range, key))
            {
                doc.lines[*at] = std::move(line);
            }
            else
            {
                // After the section's last line that is not blank, so that a
                // blank line separating it from the next section stays put.
                size_t insert = range->end;
                // Example: a section has its header at 1 and a blank line at 5, with the next
                // header at 6. The end is 6, and the new line goes in at 5. The line never goes
                // above header + 1.
                while (insert > range->header + 1 && IniTrim(doc.lines[insert - 1]).empty())
                    --insert;
                doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
            }
        }
        else
        {
            // A new section goes at the end of the file, with no blank line added before it.
            doc.lines.push_back("[" + std::string(section) + "]");
            doc.lines.push_back(std::move(line));
        }

        // Every line gets the terminator, the last one included, so the written file always ends
        // with one.
        const std::string_view eol = doc.crlf ? "\r\n" : "\n";
        std::string text = doc.bom ? std::string(kBom) : std::string();
        for (const std::string& l : doc.lines)
        {
            text += l;
            text += eol;
        }
        // The result is whatever ReplaceFileContents reports.
        return ReplaceFileContents(m_path, text);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace tessaly
