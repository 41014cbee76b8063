// The data file's numbered message texts: opening, reading and converting the
// text data log, writing the binary data file and its progress dialogs.
#pragma once

#include "common/message_table_export.h"

#include <cstdint>
#include <string>

namespace tessaly::datafile
{

// The text of a message number; empty for a number the table lacks.
std::string DataFileString(uint32_t id);
// Hands the table to visit (GetMessageTable); answers the count.
int32_t VisitDataFileTexts(TessalyMessageVisitor visit, void* context);

// Message numbers that the code names.
enum DataFileStringId : uint32_t
{
    IdsTextFileOpenUnspecified = 40043,
    IdsTextFileNotFound = 40044,
    IdsTextFileBadPath = 40045,
    IdsTextFileTooManyOpen = 40046,
    IdsTextFileNoAccess = 40047,
    IdsTextFileBadHandle = 40048,
    IdsTextFileHardware = 40052,
    IdsTextFileShare = 40053,
    IdsTextFileLocked = 40054,
    IdsTextFileDiskFull = 40055,
    IdsBinaryCreateUnspecified = 40056,
    IdsBinaryAccessDenied = 40057,
    IdsBinaryExists = 40058,
    IdsBinaryNoMemory = 40059,
    IdsBinaryInvalidName = 40060,
    IdsBinaryBadPointer = 40061,
    IdsBinaryBadFlag = 40062,
    IdsBinaryTooManyOpen = 40063,
    IdsBinaryWrite = 40064,
    IdsConverted = 40065,
    IdsUnexpectedEnd = 40066,
    IdsExpectedHeaderStart = 40067,
    IdsExpectedVersionLabel = 40069,
    IdsExpectedLevelNameLabel = 40070,
    IdsInvalidVersion = 40072,
    IdsInvalidVariableName = 40074,
    IdsVariableIsLevelName = 40075,
    IdsNoExperiment = 40076,
    IdsNoSubject = 40077,
    IdsNoSession = 40078,
    IdsInvalidExperiment = 40079,
    IdsInvalidSubject = 40080,
    IdsInvalidSession = 40081,
    IdsTwoExperiments = 40082,
    IdsTwoSubjects = 40083,
    IdsTwoSessions = 40084,
    IdsExpectedFrameStart = 40085,
    IdsConvertingOperation = 40086,
    IdsInvalidLevelName = 40090,
    IdsDuplicateLevelName = 40091,
    IdsWritingStatus = 40092,
    IdsLineLabel = 40093,
    IdsLogLevel2Label = 40095,
    IdsIllegalLevels = 40104,
    IdsExpectedLevelLabel = 40105,
    IdsDuplicateVariable = 40106,
    IdsSubjectLabel = 40107,
    IdsSessionLabel = 40108,
    // Our own: faults of the log that the reader reports instead of passing
    // over them.
    IdsFrameAfterSession = 40120,
    IdsLogCut = 40121,
    IdsLogCutContinued = 40123,
    IdsFrameChanged = 40122,
};

// A data file that cannot be opened (error 75); the text names the file and
// the reason.
inline constexpr int32_t kOpenDataFileError = 75;

} // namespace tessaly::datafile
