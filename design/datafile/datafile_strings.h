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

// Which error number a conversion reports with which text: the number a
// script reads from DataFile.GetLastErrorNumber, tessaly-convert and the run's
// notice print as "error N", and the reference lists the text under. The
// texts keep their own numbers in the table above, which no script sees.
// X(error number, message number)
#define DATAFILE_CONVERSION_ERRORS(X)                                                                      \
    X(10, IdsUnexpectedEnd)                                                                                \
    X(11, IdsLogCut)                                                                                       \
    X(12, IdsLogCutContinued)                                                                              \
    X(20, IdsTextFileOpenUnspecified)                                                                      \
    X(21, IdsTextFileNotFound)                                                                             \
    X(22, IdsTextFileBadPath)                                                                              \
    X(23, IdsTextFileTooManyOpen)                                                                          \
    X(24, IdsTextFileNoAccess)                                                                             \
    X(25, IdsTextFileBadHandle)                                                                            \
    X(29, IdsTextFileHardware)                                                                             \
    X(30, IdsTextFileShare)                                                                                \
    X(31, IdsTextFileLocked)                                                                               \
    X(32, IdsTextFileDiskFull)                                                                             \
    X(40, IdsBinaryCreateUnspecified)                                                                      \
    X(41, IdsBinaryAccessDenied)                                                                           \
    X(42, IdsBinaryExists)                                                                                 \
    X(43, IdsBinaryNoMemory)                                                                               \
    X(44, IdsBinaryInvalidName)                                                                            \
    X(45, IdsBinaryBadPointer)                                                                             \
    X(46, IdsBinaryBadFlag)                                                                                \
    X(47, IdsBinaryTooManyOpen)                                                                            \
    X(48, IdsBinaryWrite)                                                                                  \
    X(60, IdsExpectedHeaderStart)                                                                          \
    X(62, IdsExpectedVersionLabel)                                                                         \
    X(63, IdsExpectedLevelNameLabel)                                                                       \
    X(64, IdsInvalidLevelName)                                                                             \
    X(65, IdsDuplicateLevelName)                                                                           \
    X(66, IdsDuplicateVariable)                                                                            \
    X(67, IdsExpectedFrameStart)                                                                           \
    X(69, IdsNoExperiment)                                                                                 \
    X(70, IdsNoSubject)                                                                                    \
    X(71, IdsNoSession)                                                                                    \
    X(77, IdsInvalidVersion)                                                                               \
    X(78, IdsInvalidVariableName)                                                                          \
    X(79, IdsVariableIsLevelName)                                                                          \
    X(80, IdsInvalidExperiment)                                                                            \
    X(81, IdsInvalidSubject)                                                                               \
    X(82, IdsInvalidSession)                                                                               \
    X(83, IdsTwoExperiments)                                                                               \
    X(84, IdsTwoSubjects)                                                                                  \
    X(85, IdsTwoSessions)                                                                                  \
    X(86, IdsIllegalLevels)                                                                                \
    X(87, IdsExpectedLevelLabel)                                                                           \
    X(88, IdsFrameAfterSession)                                                                            \
    X(89, IdsFrameChanged)

// The error number a conversion reports with the message; 0 for a message
// that is not a conversion error.
constexpr int32_t ConversionErrorNumber(DataFileStringId id)
{
#define DF_NUMBER_OF(number, message)                                                                        \
    if (id == message)                                                                                       \
        return number;
    DATAFILE_CONVERSION_ERRORS(DF_NUMBER_OF)
#undef DF_NUMBER_OF
    return 0;
}
// Hands each conversion error to visit as its error number and text, in the
// order of the table; answers the count.
int32_t VisitConversionErrors(TessalyMessageVisitor visit, void* context);

// A data file that cannot be opened (error 75); the text names the file and
// the reason.
inline constexpr int32_t kOpenDataFileError = 75;

} // namespace tessaly::datafile
