#include "host/script_sections.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

constexpr std::string_view kStars = "**********";

// The position of the first line that is exactly the marker, and the
// position after its line end; npos when there is none.
size_t FindMarkerLine(std::string_view text, std::string_view marker, size_t& after)
{
    size_t from = 0;
    while (true)
    {
        const size_t at = text.find(marker, from);
        if (at == std::string_view::npos)
        {
            return at;
        }
        from = at + 1;
        if (at != 0 && text[at - 1] != '\n')
        {
            continue;
        }
        size_t end = at + marker.size();
        if (end < text.size() && text[end] == '\r')
        {
            ++end;
        }
        if (end == text.size() || text[end] == '\n')
        {
            after = end == text.size() ? end : end + 1;
            return at;
        }
    }
}

} // namespace

CScriptSections::CScriptSections(std::string_view text) : m_text(text) {}

std::string CScriptSections::FindSection(std::string_view text, std::string_view name)
{
    const std::string begin =
        std::string(kStars) + " !" + std::string(name) + " BEGIN! " + std::string(kStars);
    const std::string end = std::string(kStars) + " !" + std::string(name) + " END! " + std::string(kStars);
    size_t start = 0;
    if (FindMarkerLine(text, begin, start) == std::string_view::npos)
    {
        return std::string();
    }
    size_t ignored = 0;
    size_t stop = FindMarkerLine(text, end, ignored);
    if (stop == std::string_view::npos || stop < start)
    {
        return std::string();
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
    return std::string(text.substr(start, stop - start));
}

XmlNode CScriptSections::LoadXmlSection(std::string_view name) const
{
    const std::string section = FindSection(m_text, name);
    if (section.empty())
    {
        return XmlNode();
    }
    XmlDocument document;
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

std::string CScriptSections::GetScriptText() const
{
    return GetDesignScript() + GetProtectedScript();
}
