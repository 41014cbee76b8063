// The sectioned script file: its layout, its clock and data sections (XML)
// and the mapping of script lines to file lines, over any bytes.
#include <cstdint>
#include <string_view>

#include "host/script_sections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)CScriptSections::FindNulLine(text);
    CScriptSections sections(text);
    (void)sections.CheckLayout();
    (void)sections.GetClockInfo();
    (void)sections.GetDataSections();
    (void)sections.GetScriptText();
    for (int32_t line : {0, 1, 2, 7, 1000})
        (void)sections.FileLineOf(line);
    return 0;
}
