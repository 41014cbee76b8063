// The sections of a script file: the design and protected scripts (Quill
// source) and the clock information and data sections (XML), each between
// a begin and an end marker line.
#pragma once

#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

class CScriptSections
{
public:
    explicit CScriptSections(std::string_view text);

    // The document element of the section's XML; a null node when the
    // section is absent, empty or not well-formed.
    tessaly::xml::XmlNode GetClockInfo() const;
    tessaly::xml::XmlNode GetDataSections() const;
    // The section's text; empty when absent.
    std::string GetDesignScript() const;
    std::string GetProtectedScript() const;
    // The design script immediately followed by the protected script.
    std::string GetScriptText() const;

    // The text between "********** !<name> BEGIN! **********" and
    // "********** !<name> END! **********", each a line of its own (LF or
    // CR LF; the text's start and end count as line ends). The line end
    // before the end marker is not part of the section. Empty when the begin
    // marker is missing or the end marker does not follow it.
    static std::string FindSection(std::string_view text, std::string_view name);

private:
    tessaly::xml::XmlNode LoadXmlSection(std::string_view name) const;

    std::string m_text;
};
