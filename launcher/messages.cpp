/*
 * Holds the launcher's string table, registers it as the program's resource strings when this
 * file's statics are initialized, and supplies the two helpers that the header's message templates
 * build on. FindResourceString looks an id up in the registered table, and TruncateMessage caps
 * the formatted result at MaxMessageChars UTF-8 characters. LoadResourceMessage therefore looks
 * up, then formats, then cuts. Registration needs no call, because a namespace-scope object does
 * it. For that reason, lookups made from another file's static initializers are not guaranteed to
 * see the table, since the order of initialization across files is unspecified.
 */
#include "launcher/messages.h"

namespace trialplayer
{

namespace
{

// Ascending by id.
constexpr ResourceString kLauncherStrings[] = {
    {101, "&About Tessalite..."},
    {102, "Unable to provide information about the task to run.\nMessage: '%s'\nNumber: %i"},
    {103, "Unable to run the task.\nMessage: '%s'\nNumber: %i\n\nResearcher additional info: '%s'"},
    {104, "Task Run Successful - %s"},
    {105, "Click the Run Task button to begin"},
    {106, "The task has completed.\nThe data files generated are located at @folder"},
    {110, "TSL.PackerFileVersion"},
    {111, "TSL.RunnerFileVersion"},
    {134, "(TASK LOADING...)"},
    {2100, "Task - "},
    {2101, "Start\nInstructions"},
    {2102, "Disclaimer"},
    {2103, "Unknown error.  %i %s"},
    {2105, "The specified file was not found."},
    {2106, "The specified path was not found."},
    {2107, "The Dynamic Data Exchange (DDE) transaction failed."},
    {2108, "There is no application associated with the specified file name extension."},
    {2109, "Access to the specified file is denied."},
    {2110, "One of the library files necessary to run the application can't be found."},
    {2111, "The function prompted the user for additional information, but the user canceled the request."},
    {2112, "There is not enough memory to perform the specified action."},
    {2113, "A sharing violation occurred."},
    {2114, "Unable to open hyperlink: %s"},
    {2115, "Copyright (C) The Tessaly authors."},
    {2116, "Tessalite, Version %u.%u"},
    {2117, "Connect Tempra via USB and press OK to continue."},
    {2118, "No Tempra detected."},
    {2119, "No Tempra detected.  Ensure Tempra is attached to the computer."},
    {15001, "Unable to run the task.  Paradigm identifier is not valid."},
    {15002, "Unable to run the task.  Runtime is not found."},
    {15003, "Unable to run the task.  Task is not found."},
    {15004, "Unable to find data files to submit."},
    {15005, "The Task run has failed.\nNumber %i\nMessage '%s'"},
    {15006, "Unable to generate machine information file.  Error: %i"},
    {15007, "Unexpected file version.  Expected: '%s', Actual: '%s'"},
    {15008, "Unexpected %i"},
    {15009, "Unable to install Tempra Drivers.  The driver installer is not found."},
    {15010, "Unable to install Tempra Drivers.  The driver installer failed with %i."},
    {15011,
     "Files of an earlier run that did not finish were in the paradigm folder. They were moved unchanged to "
     "%s and are not put into this run's archive:\n%s"},
    {15012,
     "These files stay in the paradigm folder and are not in the archive, because their names could lead "
     "out of the folder when the archive is unpacked:\n%s"},
    {15013, "The task file is unreadable or damaged: %s"},
    {15014, "The runtime could not run the task: %s"},
    {15015, "Unable to run the task.  A file of an earlier run, %s, could not be moved to %s."},
    {15016,
     "The task was stopped before its end.\nNumber %i\nMessage '%s'\nThe data files it wrote up to then are "
     "located at @folder"},
    {15017, "Unable to save the start-up information to %s: %s."},
    {15018, "Error line: %i"},
    {15019, "Error column: %i"},
    {15020, "File line: %i"},
    {15021, "The files the run wrote stay in %s."},
    {15022, "A text data log converts into the data file and the export with:\n%s"},
    {15023, "The files of the earlier run that did not finish are safe, unchanged, in %s."},
    {15024,
     "An archive that an earlier run did not finish was removed: %s\nIt was never the only copy of a file: "
     "until an archive is safe on the desktop, the files it holds stay in the paradigm folder."},
    {15025, "The task ended, and the data files it wrote are kept, but they could not be archived.\nMessage: "
            "'%s'\nNumber: %i\n\nResearcher additional info: '%s'"},
    {15026, "Not all of the run's data was converted, and its text data log is kept:\n%s"},
    {15027, "Not all of the run's data was converted; its text data log is in the archive:\n%s"},
    {15028, "When its disk is full, it converts into %s, a folder on a disk with room, with:\n%s"},
    {15030,
     "Unable to run the task.  The paradigm's file %s is a link that leads out of the paradigm folder; a run "
     "reads and writes only inside it."},
    {15031,
     "These links stay in the paradigm folder and are not in the archive, because a link is never followed "
     "out of it:\n%s"},
    {15032,
     "The task is already running in the folder %s, and a paradigm folder is used by one run at a time. "
     "Nothing in it was changed: start the task again when that run has ended."},
    {15033,
     "The data file's name is too long for the archive's name within the limit of %i bytes that the file "
     "system gives a name: the archive is named %s, with the data file's name shortened. The files in it "
     "keep their names."},
    {15034,
     "The task cannot be started in the folder %s, because its file system refuses the lock that keeps a "
     "second start of the task out of a folder in use (%s). Two runs in one folder would mix up their data "
     "files, so nothing was started and nothing in the folder was changed. To run the task, copy the study "
     "to a folder on a local disk and start it there."},
    {30000, "Unexpected Error: %i"},
    {30002, "Unable to create folder: %s"},
    {30003, "Unable to copy the archive to: %s"},
    {31000, "Unexpected Error: %i"},
    {31002, "Failed to read directory: %s"},
    {31009, "The paradigm container could not be read: %s"},
    {31010, "The paradigm property '%s' has an unexpected type."},
    {31011, "The paradigm container is unreadable or damaged: %s"},
    {32000, "Unexpected Error %i while deflating %s"},
    {32001, "Could not find file during deflate operation: %s"},
    {32002, "Could not open deflate output file stream: %s"},
    {32003, "The specified deflate compression level '%i' is unexpected."},
    {32004, "Could not delete file during deflate: %s"},
    {32005, "Could not complete deflate.  Out of memory."},
    {32006, "The archive would exceed the limits of the zip format: %s"},
    {32007, "Could not complete the archive: %s"},
    {32008, "The archive failed its check: %s"},
    {32009, "The file name could lead out of the folder the archive is unpacked into: %s"},
};

// Pairs the table above with the name "TrialPlayer". As a namespace-scope constant, it lives for
// the whole run, so the pointer handed to SetResourceInstance below stays valid.
const ResourceInstance kLauncherResources{"TrialPlayer", kLauncherStrings};

// The launcher's texts are the program's string table.
struct Registration
{
    // The constructor runs once, during dynamic initialization of this file's namespace-scope
    // objects; nothing else refers to `registration`.
    Registration() { SetResourceInstance(&kLauncherResources); }
} registration;

} // namespace

// Counts characters by their lead bytes and cuts just before the first byte of the character past
// the limit, so a multi-byte sequence is never split.
std::string TruncateMessage(std::string text)
{
    // Characters seen so far, counting only bytes that start a UTF-8 sequence.
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A byte of the form 10xxxxxx continues a sequence and is not counted; every other byte
        // starts a character. For "é" (bytes C3 A9), C3 counts and A9 does not.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        {
            // Reaching this with the count already at the limit means byte i starts character
            // MaxMessageChars + 1. Example: 1023 ASCII characters reach here at i = 1022, and the
            // text is resized to 1022 bytes.
            if (chars == MaxMessageChars)
            {
                // Cutting at a lead byte keeps the last kept character whole, however many
                // continuation bytes it has.
                text.resize(i);
                break;
            }
            ++chars;
        }
    }
    // A text of at most MaxMessageChars characters, the empty one included, comes back unchanged,
    // since the check fires only at a character beyond the limit.
    return text;
}

// Maps the signed ids that callers use to the table's unsigned ones.
std::string FindResourceString(int32_t id)
{
    // A negative id never reaches the lookup and gives the empty string; any other id is cast
    // unchanged, so 15005 looks up 15005.
    return id < 0 ? std::string() : LoadResourceString(static_cast<uint32_t>(id));
}

} // namespace trialplayer
