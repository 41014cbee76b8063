// ToneKit's errors as the run reports them when a script raises them
// through tessaly-run: each number with its published text, with its fields
// filled. ToneKit's errors end the run whatever the script's handlers, so
// each case runs alone. The numbers of the module's code that have no case
// yet are named, so that a new number is either given a case here or named
// there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/device.h"
#include "platform/text/format.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

const char* const kKeyNotFound =
    "The value for the KEY parameter is either invalid or cannot be found in this collection";
const char* const kIndexOutOfRange =
    "The value for the INDEX parameter is either invalid or is not within range for this collection";

const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    dev.Open sinfo\r\n",
         tessaly::Format("An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
                         "0x%08x\nMessage: '%s'",
                         "Sound", uint32_t(EBUSY), CDevice::kAlreadyOpenMessage)},
        {10069, "    Dim made As New SoundBuffer\r\n    made.Load\r\n",
         "Can not create new instance of abstract object"},
        {10053,
         "    Dim closed As New SoundDevice\r\n"
         "    closed.Name = \"Closed\"\r\n"
         "    Set b = closed.CreateBuffer(binfo)\r\n",
         tessaly::Format("The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s",
                         "Closed", "CreateBuffer")},
        {10041, "    Dim so As New SoundOut\r\n    so.Play\r\n", kIndexOutOfRange},
        {18007, "    Dim so As New SoundOut\r\n    so.ActiveBuffer = 2\r\n", "Invalid Buffer Index"},
        {10039, "    Dim so As New SoundOut\r\n    Set b = so.Buffers.Item(\"x\")\r\n", kKeyNotFound},
        {18014, "    Set b = dev.CreateBuffer(binfo)\r\n    b.PositionTimeFormat = 99\r\n",
         "Invalid TimeFormat"},
        {18015, "    Set b = dev.CreateBuffer(binfo)\r\n    b.SoundMode = 99\r\n", "Invalid SoundMode"},
        {18030,
         "    Set b = dev.CreateBuffer(binfo)\r\n    b.SoundMode = qzSoundModeBuffered\r\n    b.Play\r\n",
         "No sound has been loaded."},
        {18010, "    binfo.MaxLength = 0\r\n    Set b = dev.CreateBuffer(binfo)\r\n",
         "The value for MaxLength is invalid"},
        {18008, "    Set b = dev.CreateBuffer(binfo)\r\n    b.CurrentPosition = 5\r\n",
         "Cannot set the current position unless the sound buffer is playing"},
        {18029,
         "    Open \"there.wav\" For Output As #1\r\n"
         "    Print #1, \"x\"\r\n"
         "    Close #1\r\n"
         "    Set b = dev.CreateBuffer(binfo)\r\n"
         "    b.SoundMode = qzSoundModeBuffered\r\n"
         "    b.Loop = True\r\n"
         "    b.Filename = \"there.wav\"\r\n"
         "    b.Load\r\n",
         "Loop=Yes requires SoundMode=Streaming"},
        {18028,
         "    Set b = dev.CreateBuffer(binfo)\r\n"
         "    b.Filename = \"missing.wav\"\r\n"
         "    b.Load\r\n",
         "Unable to find the sound file specified"},
    };
    return cases;
}

// Raised by ToneKit's code but without a case yet: each is to move into the
// cases, or, when only a fault of the sound system can raise it, to a list
// of its own.
const std::set<int32_t> kNoCaseYet = {32,    901,   1234,  10054, 10110, 18000, 18001, 18002, 18004,
                                      18006, 18016, 18018, 18019, 18020, 18023, 18025, 18026, 18027,
                                      18031, 18032, 18033, 18034, 18035, 18037, 18038, 18039, 18042,
                                      18043, 18044, 18045, 18053, 18055, 18056, 18057};
} // namespace

TEST(ToneKitErrorTexts, TheRunReportsEachErrorWithItsPublishedText)
{
    const std::string setUp = "    Dim dev As New SoundDevice\r\n"
                              "    dev.Name = \"Sound\"\r\n"
                              "    Dim sinfo As SoundDeviceInfo\r\n"
                              "    dev.Open sinfo\r\n"
                              "    Dim binfo As SoundBufferInfo\r\n"
                              "    binfo.MaxLength = 1000\r\n"
                              "    Dim b As SoundBuffer\r\n";
    for (const std::string& fault :
         testsupport::RunFatalScriptErrorCases(kBin / "tessaly-run", setUp, Cases(),
                                               "TESSALY_SOUND_OUTPUT=file:out.wav JACK_NO_START_SERVER=1"))
        ADD_FAILURE() << fault;
}

TEST(ToneKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamed)
{
    // This folder is sound/tests/run: the module's sources are the sound
    // folder's.
    const std::set<int32_t> raised = testsupport::RaisedNumbers(fs::path(TESSALY_TEST_DIR) / "../..");
    ASSERT_GT(raised.size(), 20u) << "the module's sources were not found";
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, Cases(), kNoCaseYet))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    for (const ScriptErrorCase& c : Cases())
        EXPECT_FALSE(kNoCaseYet.count(c.number)) << c.number;
}
