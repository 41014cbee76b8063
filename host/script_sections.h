// The sections of a script file: the design and protected scripts (Quill
// source) and the clock information and data sections (XML), each between
// a begin and an end marker line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/xml_document.h"

// What is wrong with a script file as a whole, found before anything
// compiles, and the numbers these faults are reported with.
struct ScriptFileError
{
    int32_t number = 0; // 0: none
    std::string text;   // says where, in lines of the file
};
inline constexpr int32_t kScriptFileEmpty = 20101;
inline constexpr int32_t kScriptFileNoDesignScript = 20102;
inline constexpr int32_t kScriptFileSectionNotEnded = 20103;
inline constexpr int32_t kScriptFileNulByte = 20104;
inline constexpr int32_t kScriptNoSubMain = 20105;
inline constexpr int32_t kScriptFileIsFolder = 20106;
inline constexpr int32_t kScriptFileBadXml = 20107;
inline constexpr const char* kScriptNoSubMainText =
    "The script has no Sub Main without arguments: the run starts there.";

class CScriptSections
{
public:
    // Line ends may be LF, CR LF or CR alone; a CR alone reads as a line end.
    explicit CScriptSections(std::string_view text);

    // The first fault of the file's layout: empty, a section whose end
    // marker line is missing, a clock or data section that is not
    // well-formed XML, or no design script. A file with a NUL byte is
    // checked by whoever reads it (the text here ends at the first NUL).
    ScriptFileError CheckLayout() const;
    // The line of the file that holds line `scriptLine` (1-based) of
    // GetScriptText(); 0 when there is none.
    int32_t FileLineOf(int32_t scriptLine) const;
    // The 1-based line of the first NUL byte in `text`, or 0 when none.
    static int32_t FindNulLine(std::string_view text);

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

    // The two scripts are compiled as one text with nothing between them, so
    // a design section whose last line has text right before its end marker
    // runs into the protected script's first line. For an error on line
    // `scriptLine` of that text: the words that say so, or empty when the
    // line is not such a joined line.
    static std::string JoinedLineHint(std::string_view designScript, std::string_view protectedScript,
                                      int32_t scriptLine);

private:
    tessaly::xml::XmlNode LoadXmlSection(std::string_view name) const;

    std::string m_text;
};
