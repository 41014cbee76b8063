// The data file's message table.
#include "design/datafile/datafile_strings.h"

#include <algorithm>
#include <iterator>

namespace tessaly::datafile
{
namespace
{

// One row of the message table: a message number and its fixed text. The text is a pointer to a
// string literal, so the table can be constexpr.
struct Entry
{
    // The message number, the same as in DataFileStringId. It is not the error number that scripts
    // see.
    uint32_t id;
    // A null-terminated text. Some texts hold printf markers such as %s or %i, which the caller
    // fills in.
    const char* text;
};

// Ascending by number.
constexpr Entry kStrings[] = {
    {40043, "Unspecified error occurred trying to open text file."},
    {40044, "Error occurred trying to open text file - file could not be located."},
    {40045, "Error occurred trying to open text file - all or part of the path is invalid."},
    {40046, "Error occurred trying to open text file - too many open files."},
    {40047, "Error occurred trying to open text file - file could not be accessed."},
    {40048, "Error occurred trying to open text file - there was an attempt to use an invalid file handle."},
    {40052, "Error occurred trying to open text file - there was a hardware error."},
    {40053,
     "Error occurred trying to open text file - SHARE.EXE was not loaded, or a shared region was locked."},
    {40054, "Error occurred trying to open text file - there was an attempt to lock a region that was "
            "already locked."},
    {40055, "Error occurred trying to open text file - the disk is full."},
    {40056,
     "Unspecified error occurred trying to create TSDX file.  Please make sure the TSDX file is not already "
     "opened."},
    {40057,
     "Error occurred trying to create TSDX file - access denied, attempt to open a file with conflicting "
     "permissions to simultaneous open."},
    {40058, "Error occurred trying to create TSDX file - file already exists and mode set to fail if already "
            "there."},
    {40059, "Error occurred trying to create TSDX file - insufficient memory."},
    {40060, "Error occurred trying to create TSDX file - invalid name."},
    {40061, "Error occurred trying to create TSDX file - bad pointer to name or storage object."},
    {40062, "Error occurred trying to create TSDX file - bad flag combination."},
    {40063, "Error occurred trying to create TSDX file - too many open files."},
    {40064, "Error occurred trying to write to the TSDX file."},
    {40065, "Text file converted to TSDX file successfully."},
    {40066, "Error occurred reading text file - unexpected end of file."},
    {40067, "Error occurred reading text file - expected header start tag."},
    {40069, "Error occurred reading text file - expected version persist label."},
    {40070, "Error occurred reading text file - expected level name label."},
    {40072, "Error occurred reading text file - invalid version number."},
    {40074, "Error occurred reading text file - invalid variable name."},
    {40075, "Error occurred reading text file - variable name is same as a level name (%s)."},
    {40076, "Error occurred reading text file - no experiment for level 1."},
    {40077, "Error occurred reading text file - no subject for level 1."},
    {40078, "Error occurred reading text file - no session for level 1."},
    {40079, "Error occurred reading text file - invalid experiment name."},
    {40080, "Error occurred reading text file - invalid subject number."},
    {40081, "Error occurred reading text file - invalid session number."},
    {40082, "Error occurred reading text file - more than one experiment for level 1."},
    {40083, "Error occurred reading text file - more than one subject for level 1."},
    {40084, "Error occurred reading text file - more than one session for level 1."},
    {40085, "Error occurred reading text file - expected logframe start tag."},
    {40086, "Converting Stagor text file."},
    {40090, "Error occurred reading text file - invalid level name."},
    {40091, "Error occurred reading text file - two levels have the same level name."},
    {40092, "Writing TSDX file, please stand by..."},
    {40093, "Line:"},
    {40095, "LogLevel2:"},
    {40096, "LogLevel3:"},
    {40097, "LogLevel4:"},
    {40098, "LogLevel5:"},
    {40099, "LogLevel6:"},
    {40100, "LogLevel7:"},
    {40101, "LogLevel8:"},
    {40102, "LogLevel9:"},
    {40103, "LogLevel10:"},
    {40104, "Error occurred reading text file - illegal number of levels logged."},
    {40105, "Error occurred reading text file - expected level label or encountered invalid level label."},
    {40106, "Error occurred reading text file - two variables in the same data record share the same name."},
    {40107, "Subject:"},
    {40108, "Session:"},
    {40120, "Error occurred reading text file - a log frame follows the frame of level 1."},
    {40121,
     "Error occurred reading text file - the file ends before the frame of level 1 (the log was cut short, "
     "for instance by a crash). Every complete frame up to line %i was converted; the session takes its "
     "experiment, subject and session from the header."},
    {40122, "Error occurred reading text file - the file changed while it was being converted."},
    {40123,
     "Error occurred reading text file - the file ends before the frame of level 1 (the log was cut short, "
     "for instance by a crash). Every complete frame up to line %i was converted, with the frames the run "
     "still had open (the session's and the outer levels' attributes) from the file beside the log."},
};

} // namespace

std::string DataFileString(uint32_t id)
{
    // A binary search by number, which works only because kStrings is sorted ascending.
    // lower_bound gives the first row whose id is not below the one sought.
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const Entry& e, uint32_t key) { return e.id < key; });
    // A number missing from the table lands on the next larger row or on the end. For example,
    // 40068 lands on 40069, whose id differs, so the answer is an empty string.
    if (it == std::end(kStrings) || it->id != id)
        return {};
    // The literal is copied into the returned string, so callers own that copy.
    return it->text;
}

// Expands DATAFILE_CONVERSION_ERRORS once, so the visitor sees the rows in the macro's order,
// ascending by error number. No second list has to be kept in step with it.
int32_t VisitConversionErrors(TessalyMessageVisitor visit, void* context)
{
    // Counts the visits themselves, so a row added to the macro changes the answer too. As the
    // macro stands, the count is 45.
    int32_t count = 0;
// Each expansion builds a temporary string. Its c_str pointer stays valid only until the visit
// call's full expression ends, so visit must copy any text it keeps.
#define DF_VISIT(number, message)                                                                            \
    visit(number, DataFileString(message).c_str(), context);                                                 \
    ++count;
    // Every message number named in the macro has a row in kStrings, so no visited text comes back
    // empty.
    DATAFILE_CONVERSION_ERRORS(DF_VISIT)
#undef DF_VISIT
    return count;
}

} // namespace tessaly::datafile
