/*
 * Splits a script file into its marker-delimited sections, checks the file's layout and maps lines
 * of the compiled script back to lines of the file. The constructor rewrites each lone CR as LF
 * once, so every later search sees only LF or CR LF line ends. FindMarkerLine locates a whole
 * marker line and SectionAt cuts out the text between a begin and an end marker; the getters,
 * CheckLayout and FileLineOf all build on those two. The XML getters parse a section afresh on
 * every call and keep no state besides the normalised text.
 */
#include "host/script_sections.h"

#include <algorithm>

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Ten stars stand on each side of a marker's name.
constexpr std::string_view kStars = "**********";

// The position of the first line that is exactly the marker, and the
// position after its line end; npos when there is none.
size_t FindMarkerLine(std::string_view text, std::string_view marker, size_t& after)
{
    // After a rejected hit the search resumes one byte later, so a marker inside some other line
    // does not hide a later marker line.
    size_t from = 0;
    while (true)
    {
        const size_t at = text.find(marker, from);
        if (at == std::string_view::npos)
        {
            return at;
        }
        from = at + 1;
        // A hit counts only at the start of the text or right after an LF.
        if (at != 0 && text[at - 1] != '\n')
        {
            continue;
        }
        size_t end = at + marker.size();
        // One CR may follow the marker before its LF; any other character after the marker rejects
        // the hit.
        if (end < text.size() && text[end] == '\r')
        {
            ++end;
        }
        if (end == text.size() || text[end] == '\n')
        {
            // Worked: for the text x LF M CR LF y with marker M at 2, end moves from 3 past the CR
            // to 4 and finds the LF, so after becomes 5, the start of y. At the text's end, after
            // equals the text's size.
            after = end == text.size() ? end : end + 1;
            return at;
        }
    }
}

} // namespace

CScriptSections::CScriptSections(std::string_view text)
{
    // Each lone CR becomes one LF and every other byte is copied, so the result has exactly the
    // input's length.
    m_text.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // An old Mac file's CR alone ends a line as LF does.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            m_text += '\n';
        else
            m_text += text[i];
    }
}

namespace
{

const char* const kSectionNames[] = {"CLOCK INFO", "EXPERIMENT DATA SECTIONS", "EXPERIMENT DESIGN SCRIPT",
                                     "EXPERIMENT PROTECTED SCRIPT"};

// For example, Marker("CLOCK INFO", "BEGIN") gives ten stars, a space, !CLOCK INFO BEGIN!, a space
// and ten stars.
std::string Marker(std::string_view name, std::string_view which)
{
    return std::string(kStars) + " !" + std::string(name) + " " + std::string(which) + "! " +
           std::string(kStars);
}

// The 1-based line of `position`, with LF, CR LF and CR alone as line ends.
int32_t LineAt(std::string_view text, size_t position)
{
    int32_t line = 1;
    for (size_t i = 0; i < position && i < text.size(); ++i)
        line += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    return line;
}

// The section's text (see FindSection) and where in `text` it starts.
std::string_view SectionAt(std::string_view text, std::string_view name, size_t& start)
{
    // On success FindMarkerLine sets start to the first byte after the begin marker's line.
    start = 0;
    if (FindMarkerLine(text, Marker(name, "BEGIN"), start) == std::string_view::npos)
    {
        return {};
    }
    size_t ignored = 0;
    // The end marker is searched from the text's start, so an end marker line found before the
    // begin yields an empty section.
    size_t stop = FindMarkerLine(text, Marker(name, "END"), ignored);
    if (stop == std::string_view::npos || stop < start)
    {
        return {};
    }
    // The section's last line end belongs to the end marker's line.
    if (stop > start && text[stop - 1] == '\n')
    {
        --stop;
        if (stop > start && text[stop - 1] == '\r')
        {
            --stop;
        }
    }
    return text.substr(start, stop - start);
}

} // namespace

ScriptFileError CScriptSections::CheckLayout() const
{
    ScriptFileError error;
    // Text holding only spaces, tabs and line ends counts as empty.
    if (m_text.find_first_not_of(" \t\r\n") == std::string::npos)
    {
        error.number = kScriptFileEmpty;
        error.text = "The script file is empty.";
        return error;
    }
    for (const char* name : kSectionNames)
    {
        size_t start = 0;
        // A section that never begins is not a fault here; only a begin marker with no matching
        // end after it is.
        const size_t begin = FindMarkerLine(m_text, Marker(name, "BEGIN"), start);
        if (begin == std::string::npos)
            continue;
        size_t ignored = 0;
        // Here the end marker is looked for only after the begin marker's line, so only its
        // presence matters, not its position.
        const size_t end =
            FindMarkerLine(std::string_view(m_text).substr(start), Marker(name, "END"), ignored);
        if (end == std::string::npos)
        {
            error.number = kScriptFileSectionNotEnded;
            error.text = "The " + std::string(name) + " section that begins on file line " +
                         std::to_string(LineAt(m_text, begin)) + " has no end line \"" + Marker(name, "END") +
                         "\".";
            return error;
        }
    }
    // A section of XML that does not read would leave every object (or the
    // clock) with its defaults while the run looks sound: refuse it here.
    for (const char* name : {"CLOCK INFO", "EXPERIMENT DATA SECTIONS"})
    {
        size_t start = 0;
        const std::string_view section = SectionAt(m_text, name, start);
        // An absent or blank section is left to the XML getters, which return a null node for it.
        if (section.find_first_not_of(" \t\r\n") == std::string_view::npos)
            continue;
        XmlDocument document;
        std::string reason;
        size_t offset = 0;
        if (!document.LoadText(section, &reason, &offset))
        {
            error.number = kScriptFileBadXml;
            // start is the first line of the section's content, so one less is the begin marker's
            // line. The reason is cut before its own offset wording, and the offset, kept within
            // the section, becomes a file line counted from start.
            error.text = "The " + std::string(name) + " section that begins on file line " +
                         std::to_string(LineAt(m_text, start) - 1) +
                         " is not well-formed XML: " + reason.substr(0, reason.rfind(" at offset ")) +
                         " on file line " +
                         std::to_string(LineAt(m_text, start + std::min(offset, section.size()))) + ".";
            return error;
        }
    }
    size_t start = 0;
    // Checked last and not returned at once, so any earlier fault wins; this error is returned
    // below like the others.
    if (FindMarkerLine(m_text, Marker("EXPERIMENT DESIGN SCRIPT", "BEGIN"), start) == std::string::npos)
    {
        error.number = kScriptFileNoDesignScript;
        error.text = "The script file has no design script: it holds no line \"" +
                     Marker("EXPERIMENT DESIGN SCRIPT", "BEGIN") +
                     "\". A script file holds its Quill code between that line and \"" +
                     Marker("EXPERIMENT DESIGN SCRIPT", "END") +
                     "\"; a plain Quill file runs with quill run.";
    }
    return error;
}

int32_t CScriptSections::FileLineOf(int32_t scriptLine) const
{
    // Script lines start at 1, so anything lower has no file line, and neither has a file without
    // a design script.
    if (scriptLine <= 0)
        return 0;
    size_t start = 0;
    if (FindMarkerLine(m_text, Marker("EXPERIMENT DESIGN SCRIPT", "BEGIN"), start) == std::string::npos)
        return 0;
    const std::string design = GetDesignScript();
    const int32_t designLines = 1 + static_cast<int32_t>(std::count(design.begin(), design.end(), '\n'));
    if (scriptLine <= designLines)
        return LineAt(m_text, start) + scriptLine - 1;
    // The protected script goes on from the design script's last line.
    size_t protectedStart = 0;
    if (FindMarkerLine(m_text, Marker("EXPERIMENT PROTECTED SCRIPT", "BEGIN"), protectedStart) ==
        std::string::npos)
        return 0;
    return LineAt(m_text, protectedStart) + scriptLine - designLines;
}

int32_t CScriptSections::FindNulLine(std::string_view text)
{
    // Only the first NUL is reported, with its line counted by the same line-end rules as the
    // rest.
    const size_t at = text.find('\0');
    return at == std::string_view::npos ? 0 : LineAt(text, at);
}

std::string CScriptSections::FindSection(std::string_view text, std::string_view name)
{
    size_t start = 0;
    return std::string(SectionAt(text, name, start));
}

XmlNode CScriptSections::LoadXmlSection(std::string_view name) const
{
    const std::string section = FindSection(m_text, name);
    // An absent or empty section gives a null node without parsing.
    if (section.empty())
    {
        return XmlNode();
    }
    XmlDocument document;
    // A section that does not parse also gives a null node; the parser's reason is dropped here
    // and only CheckLayout reports it.
    if (!document.LoadText(section))
    {
        return XmlNode();
    }
    return document.GetDocumentElement();
}

XmlNode CScriptSections::GetClockInfo() const
{
    return LoadXmlSection("CLOCK INFO");
}

XmlNode CScriptSections::GetDataSections() const
{
    return LoadXmlSection("EXPERIMENT DATA SECTIONS");
}

std::string CScriptSections::GetDesignScript() const
{
    return FindSection(m_text, "EXPERIMENT DESIGN SCRIPT");
}

std::string CScriptSections::GetProtectedScript() const
{
    return FindSection(m_text, "EXPERIMENT PROTECTED SCRIPT");
}

std::string CScriptSections::JoinedLineHint(std::string_view designScript, std::string_view protectedScript,
                                            int32_t scriptLine)
{
    const size_t designBreak = designScript.rfind('\n');
    const std::string_view designLast =
        designBreak == std::string_view::npos ? designScript : designScript.substr(designBreak + 1);
    const std::string_view protectedFirst = protectedScript.substr(0, protectedScript.find('\n'));
    const auto blank = [](std::string_view line)
    { return line.find_first_not_of(" \t\r") == std::string_view::npos; };
    const int32_t designLines =
        1 + static_cast<int32_t>(std::count(designScript.begin(), designScript.end(), '\n'));
    if (scriptLine != designLines || blank(designLast) || blank(protectedFirst))
        return {};
    return " (the design script's last line runs into the protected script's first line: leave a line end "
           "after it, before \"" +
           Marker("EXPERIMENT DESIGN SCRIPT", "END") + "\")";
}

std::string CScriptSections::GetScriptText() const
{
    // No line end is inserted, which is why FileLineOf and JoinedLineHint treat the design's last
    // line and the protected script's first line as one line.
    return GetDesignScript() + GetProtectedScript();
}
