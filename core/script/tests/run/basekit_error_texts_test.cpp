// BaseKit's errors as a script under the real engine reads them through
// tessaly-run: each number with its published text, with its fields filled.
// The numbers of the module's code that have no case yet are named, so that
// a new number is either given a case here or named there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/object/basekit_strings.h"
#include "platform/text/format.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// A new object whose name the case then sets.
std::string Named(const std::string& name)
{
    return "    Set x = New Wait\r\n    x.Name = " + name + "\r\n";
}

// A keyboard mask with these allowable, correct, termination and option
// texts.
std::string Mask(const std::string& allowable, const std::string& correct, const std::string& termination,
                 const std::string& options)
{
    return "    Set x = k.CreateInputMask(\"" + allowable + "\", \"" + correct +
           "\", 1000, 1, qzEndResponseActionNone, True, \"" + termination + "\", \"\", \"" + options +
           "\")\r\n";
}

// A task made by `maker` (Debug.CreateTask, CreateScriptTask or a device's
// CreateTask) on the event
// with this action (or procedure), parameter source and data type.
std::string Task(const std::string& maker, const std::string& event, const std::string& action,
                 const std::string& source, const std::string& dataType)
{
    return "    Set x = " + maker + "(\"" + event + "\", 0, \"" + action + "\", \"" + source +
           "\", \"1\", \"" + dataType + "\", True)\r\n";
}

// What the system answers this user's opening of the port space, or 0 when
// it may open it (or may claim a parallel port): the run's port driver opens
// it the same way.
int PortSpaceError()
{
    std::error_code ec;
    if (!fs::is_empty("/proc/sys/dev/parport", ec) && !ec)
        return 0;
    const int fd = ::open("/dev/port", O_RDWR | O_CLOEXEC);
    if (fd >= 0)
    {
        ::close(fd);
        return 0;
    }
    return errno;
}

const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        // Names.
        {10042, "    named.Name = \"Second\"\r\n", "Name can only be set once"},
        {10043, Named("\"\""), "Name cannot be empty"},
        {10044, Named("String$(81, \"a\")"), "The name cannot be longer than 80 characters!"},
        {10045, Named("\"1st\""), "Name must begin with a letter."},
        {10046, Named("\"a b\""), "Name contains an invalid character."},
        // Collections.
        {10029, "    w.InputMasks.Add Nothing\r\n", "Cannot add null to a collection"},
        {10041, "    Set x = w.InputMasks.Item(5)\r\n",
         "The value for the INDEX parameter is either invalid or is not within range for this collection"},
        {10026, "    w.InputMasks.Add mask, \"m\", 1, 1\r\n", "Cannot specify both before and after index"},
        {10033,
         "    w.InputMasks.Add mask, \"twice\"\r\n"
         "    w.InputMasks.Add mask, \"twice\"\r\n",
         "This key is already associated with an element of this collection"},
        // Input masks.
        {10036, "    w.InputMasks.Remove 9\r\n", "Unable to remove item from collection"},
        {10040,
         "    Dim keyed As New Wait\r\n"
         "    Set x = k.CreateInputMask(\"abc\", \"a\", 1000, 1, qzEndResponseActionNone, True, \"\", "
         "\"\")\r\n"
         "    keyed.InputMasks.Add x, \"k\"\r\n"
         "    keyed.InputMasks.Remove x\r\n",
         "Unable to remove by object when any element added with key"},
        // The mask is w's since the duplicate key's case.
        {10049,
         "    Dim another As New Wait\r\n"
         "    another.InputMasks.Add mask\r\n",
         "The InputMask cannot be added to this InputMaskManager because it already has been previously "
         "added to "
         "another InputMaskManager"},
        {10000, Mask("{NOKEY}", "", "", ""),
         tessaly::Format("The allowable response was unrecognized: %s", "{NOKEY}")},
        {10017, Mask("abc", "a", "{NOKEY}", ""), "Invalid Termination Response"},
        {10019, Mask("abc", "a", "d", ""), "Termination Response is not part of Allowable"},
        {10018, Mask("abc", "z", "", ""), "Correct Response is not part of Allowable"},
        {10020, Mask("abc", "a", "", "Bogus:Yes"), tessaly::Format("Unknown Custom Option: '%s'", "Bogus")},
        // Functions.
        {10070, "    x = LShift(1, 0)\r\n", "Number of bits to shift must be a positive integer"},
        {10054, "    x = Replace(\"a\", \"a\", \"b\", 1, 1)\r\n",
         "The operation invoked is currently not supported"},
        {10091, "    x = NTPToRTTime(big)\r\n",
         "The use of NTPToRTTime and RTTimeToNTP requires the Tessaly SNTP Realtime Clock."},
        // An Int64's own errors: the value stays as it was, or as far as the
        // text was read.
        {10095, "    Dim halved As New Int64\r\n    halved.Assign 7\r\n    halved.Divide 0\r\n",
         "A divide by zero was attempted on an Int64 instance"},
        {10096, "    Dim parsed As New Int64\r\n    parsed.Assign \"42x\"\r\n",
         "Unable to parse String passed to Assign on Int64 instance"},
        {10063,
         "    Dim numbers(2) As Long\r\n"
         "    SplitStrings numbers, \"a b\"\r\n",
         "Invalid Array Parameter"},
        // More input masks.
        {10001, Mask("", "", "", ""), "The allowable response cannot be empty"},
        {10002, Mask("aa", "", "", ""), "Cannot have duplicate response"},
        {10021, Mask("abc", "a", "", "AutoResponseEnabled"), "Internal Error While Parsing Custom Options"},
        {10092, "    Set x = k.CreateInputMask(\"abc\", \"a\", -5, 1, qzEndResponseActionNone, True)\r\n",
         "Invalid TimeLimit"},
        {10016, "    Set x = k.CreateInputMask(\"abc\", \"a\", 1000, 1, 3, True)\r\n",
         "Invalid EndResponseAction"},
        {10015, "    Set x = k.CreateInputMask(\"abc\", \"a\", 1000, 1, 0, True, \"\", \"\", \"\", 5)\r\n",
         "Invalid EchoClients Parameter"},
        // The collection holds a Wait, not an echo client.
        {10023, "    Set x = k.CreateInputMask(\"abc\", \"a\", 1000, 1, 0, True, \"\", \"\", \"\", c)\r\n",
         "Invalid Echo Client Found"},
        {10024,
         "    Set x = k.CreateInputMask(\"abc\", \"a\", 1000, 1, 0, True, \"\", \"\", \"\", Nothing, w)\r\n",
         "Mask does not support reserved object"},
        {10013, "    Set x = m.CreateInputMask(\"1\", \"\", 1000, 1, qzEndResponseActionNone, True)\r\n",
         "CreateInputMask not allowed when device is emulating"},
        {10022, "    mask.Terminate\r\n", "Cannot terminate a mask that is not armed"},
        {10060, "    mask.Timeout\r\n", "Cannot timeout a mask that is not armed"},
        // The masks of a Wait that is gone have no owner.
        {10025,
         "    Dim gone As New Wait\r\n"
         "    Dim orphans As InputMaskManager\r\n"
         "    Set orphans = gone.InputMasks\r\n"
         "    Set gone = Nothing\r\n"
         "    orphans.Terminate\r\n",
         "Unavailable Owner"},
        {10069,
         "    Dim abstract As InputMaskManager\r\n"
         "    Set abstract = New InputMaskManager\r\n",
         "Can not create new instance of abstract object"},
        // Devices.
        {10014, "    k.History.MaxCount = 1048577\r\n", "MaxCount specified is too large"},
        {10082, "    s.UserBreakSequence = \"abc\"\r\n", "Sequence cannot be modified."},
        {10071,
         "    Set x = k.CreateTask(\"Script.Ping\", 0, \"SimplePrint\", \"(custom)\", \"1\", \"Long\", "
         "True)\r\n",
         "Not Supported"},
        {10094, "    m.Targets.SetZ TargetRegion.CreateCircle(10, 10, 5), 1\r\n",
         "The parameter specified was not found"},
        {10053,
         "    Dim closed As New KeyboardDevice\r\n"
         "    closed.Name = \"Closed\"\r\n"
         "    closed.Init\r\n",
         tessaly::Format("The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s",
                         "Closed", "Init")},
        {10011,
         "    Rte.DeviceManager.Suspend\r\n"
         "    Rte.DeviceManager.Suspend\r\n",
         "Cannot call Suspend when already Suspended"},
        {10007, "    w.Run\r\n", "Cannot call .Run when DeviceManger is suspended"},
        {10012,
         "    Rte.DeviceManager.Resume\r\n"
         "    Rte.DeviceManager.Resume\r\n",
         "Cannot call Resume without first calling Suspend"},
        {10010, "    p.Run Nothing\r\n", "Invalid Context"},
        {10100,
         "    Dim twin As New Wait\r\n"
         "    twin.Name = \"First\"\r\n",
         "Objects of this type must have a unique name"},
        // More collections: c holds one item, keyed "first".
        {10028, "    c.Add mask, \"b\", 5\r\n", "Invalid before index"},
        {10027, "    c.Add mask, \"b\", , 5\r\n", "Invalid after index"},
        {10034, "    c.Add mask, \"b\", , -1\r\n", "Invalid before and after index"},
        {10037,
         "    c.Add mask, \"gone\"\r\n"
         "    c.Remove \"gone\"\r\n"
         "    c.Add mask, \"b\", \"gone\"\r\n",
         "Internal Error: Cannot find before key"},
        {10038, "    c.Add mask, \"b\", , \"gone\"\r\n", "Internal Error: Cannot find after key"},
        {10039, "    Set x = c.Item(\"nokey\")\r\n",
         "The value for the KEY parameter is either invalid or cannot be found in this collection"},
        {10048, "    c.Remove 1.5\r\n", "A parameter passed to the method/function is invalid"},
        {10030, "    k.FilterDevices.Add w\r\n", "Add functionality for this collection is not supported"},
        {10031, "    k.FilterDevices.Remove 1\r\n",
         "Remove functionality for this collection is not supported"},
        {10032, "    k.FilterDevices.RemoveAll\r\n",
         "RemoveAll functionality for this collection is not supported"},
        {10035, "    w.InputMasks.Add named\r\n", "Unable to add item to collection"},
        // Ports, on a machine that does not let this user reach them.
        {10055, "    x = ReadPort(&H378)\r\n",
         tessaly::Format(
             "Unable to communicate with the Port I/O device driver\n\nError:0x%08x\n\nPlease ensure the "
             "Port I/O device driver is installed",
             static_cast<uint32_t>(PortSpaceError()))},
        // Start-up information.
        {10075, "    Set x = Rte.StartupInfo.Global\r\n",
         "StartupInfo object is not valid until a Context has been assigned"},
        {10074,
         "    Dim blank As New Context\r\n"
         "    Set Rte.StartupInfo.Context = blank\r\n",
         "Unable to obtain Experiment name"},
        // Tasks on the script's event "Script.Ping".
        {10080, Task("Debug.CreateTask", "Script.Ping", "Bogus", "(custom)", "Long"),
         tessaly::Format("Action not found: '%s'", "Bogus")},
        {10084, Task("Debug.CreateTask", "Script.Nope", "SimplePrint", "(custom)", "Long"),
         tessaly::Format("Event not found: '%s'", "Script.Nope")},
        {10085, Task("Debug.CreateTask", "Script.Ping", "SimplePrintInt", "(custom)", "String"),
         tessaly::Format("Action DataType not found: '%s'", "String")},
        {10086, Task("Debug.CreateTask", "Script.Ping", "SimplePrintInt", "Nope", "Long"),
         tessaly::Format("ParameterSource not found: '%s'", "Nope")},
        {10087,
         Task("Debug.CreateTask", "Script.Ping", "SimplePrintBinary", "Parameter", "String (Hexadecimal)"),
         tessaly::Format("ParameterSource DataType not found: '%s'", "String (Hexadecimal)")},
        {10105, Task("CreateScriptTask", "Script.Ping", "NoSuchSub", "(custom)", "Long"),
         tessaly::Format("Script Task entry point '%s' is invalid: %s", "NoSuchSub",
                         "function does not exist")},
        {10107, Task("CreateScriptTask", "Script.Ping", "OnPing", "(custom)", "Double"),
         tessaly::Format(
             "Unable to create Script Task: The data type for the parameter is not supported.\nRequested: "
             "%s\nSupported: Long, Integer, Byte, String, None.",
             "Double")},
        // A script task is armed once: its procedure's thread goes with the
        // disarm.
        {10081,
         "    Dim rearmed As New Procedure\r\n" +
             Task("CreateScriptTask", "Script.Ping", "OnPing", "(custom)", "Long") +
             "    rearmed.Tasks.CustomTasks.Add x\r\n"
             "    rearmed.ArmTasks\r\n"
             "    rearmed.Tasks.Terminate\r\n"
             "    rearmed.ArmTasks\r\n",
         "Internal Error Creating Task"},
        // A custom value is written as bytes only from a text; the socket's
        // task offers Byte Array all the same.
        {10088,
         "    Dim pong As ScriptEvent\r\n"
         "    Set pong = CreateScriptEvent(\"Pong\")\r\n"
         "    Dim wired As New Procedure\r\n" +
             Task("s.CreateTask", "Script.Pong", "WriteBytes", "(custom)", "Byte Array") +
             "    wired.Tasks.CustomTasks.Add x\r\n"
             "    wired.ArmTasks\r\n"
             "    pong.Fire\r\n",
         "Invalid custom parameter DataType"},
        // Fired without a value, the event has no parameter for the task.
        {10089,
         Task("CreateScriptTask", "Script.Ping", "OnPing", "Parameter", "Long") +
             "    p.Tasks.CustomTasks.Add x\r\n"
             "    p.ArmTasks\r\n"
             "    ping.Fire\r\n"
             "    Sleep 1\r\n",
         tessaly::Format("No parameter '%s' for data type '%s'", "Parameter", "Long")},
    };
    return cases;
}

// The errors that end the run whatever the script's handlers.
const std::vector<ScriptErrorCase>& FatalCases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10006, "    Debug.Assert False\r\n", "Assertion Failed"},
        // A Double beyond an Int64's range: the common library's integer
        // errors, fatal.
        {10098, "    Dim big As New Int64\r\n    big.Assign 1E19\r\n",
         "An integer operation resulted in overflow"},
        {10099, "    Dim small As New Int64\r\n    small.Assign -1E19\r\n",
         "An integer operation resulted in underflow"},
        // A task's procedure may not wait: the error it hands to the
        // statement that fired it ends the run.
        {10109,
         "    Dim p As New Procedure\r\n"
         "    Dim ping As ScriptEvent\r\n"
         "    Set ping = CreateScriptEvent(\"Ping\")\r\n"
         "    Dim x As Task\r\n"
         "    Set x = CreateScriptTask(\"Script.Ping\", 0, \"Waits\", \"(custom)\", \"\", \"\", True)\r\n"
         "    p.Tasks.CustomTasks.Add x\r\n"
         "    p.ArmTasks\r\n"
         "    ping.Fire\r\n"
         "    Sleep 1\r\n",
         "The command is not supported at a Script Task Event or in this context"},
    };
    return cases;
}

// A port the proxy claims, whose driver fails.
const std::vector<ScriptErrorCase>& ProxyCases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10101, "    x = ReadPort(&H300)\r\n",
         tessaly::Format("Port Client Driver Proxy Failure\nErrorCode: %i\nErrorMessage: '%s'", 404,
                         "The fixture's port is gone")},
    };
    return cases;
}

// Only a fault inside the program or its machine can raise these: no
// script, setting or peer a test can start reaches them. The module's C++
// tests drive them with fakes; the table test checks each has its text.
const std::set<int32_t> kFaultsOnly = {
    // An argument the binding reads beyond those the engine hands over: the
    // engine checks each call's count against the declaration first.
    10003,
    10009,
    // A part of the object model that is there while the run lives: the
    // device manager, a Wait's input masks, the event manager.
    10005,
    10047,
    10083,
    // Out of memory, or the engine refusing a thread it could make before.
    10076,
    10090,
    10106,
    // A version part is written only by the module: scripts read them.
    10050,
    // Only objects that take onset-to-onset observations are handed them.
    10073,
    // The display module missing beside BaseKit: an installation fault.
    10072,
    // Every advisor module listed comes from a definition read whole.
    10079,
    // An opened port driver failing a read or a write, answering short, or
    // lost after its open: the machine's driver, which no test can fail.
    10056,
    10057,
    10058,
    10059,
    // A port proxy driver without its proxy or fallback: the loader never
    // makes one.
    10104,
};

// Reached from a script by tests of their own: the abort keys and a signal
// (StroopAbort.*, TessalyRun.ASignalEndsTheRunWhateverTheScriptIsDoing), a
// live line that waits in a paused run
// (PanelPause.PausedTheRunTakesAnEditedValueAndLiveScriptAndGoesOnWithIt).
// An Int64 the run made read-only (an NTP stamp on the network-time clock,
// NetTimeKitScript.AnNTPStampTheRunHandsOutIsReadOnly).
const std::set<int32_t> kReachedElsewhere = {10004, 10108, 10093};

} // namespace

TEST(BaseKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp =
        "    Dim x\r\n"
        "    Dim named As New Wait\r\n"
        "    named.Name = \"First\"\r\n"
        "    Dim w As New Wait\r\n"
        "    Dim k As New KeyboardDevice\r\n"
        "    k.Name = \"Keyboard\"\r\n"
        "    Dim kinfo As KeyboardDeviceInfo\r\n"
        "    kinfo.CollectionMode = 1\r\n"
        "    k.Open kinfo\r\n"
        "    Dim mask As InputMask\r\n"
        "    Set mask = k.CreateInputMask(\"abc\", \"a\", 1000, 1, qzEndResponseActionNone, "
        "True, \"\", \"\")\r\n"
        // A mouse that stands in for the keyboard.
        "    Dim m As New MouseDevice\r\n"
        "    m.Name = \"Mouse\"\r\n"
        "    Dim minfo As MouseDeviceInfo\r\n"
        "    minfo.EmulateDeviceName = \"Keyboard\"\r\n"
        "    m.Open minfo\r\n"
        // A device class without key sequences.
        "    Dim s As New SocketDevice\r\n"
        "    Dim c As New RteCollection\r\n"
        "    c.Add named, \"first\"\r\n"
        "    Dim p As New Procedure\r\n"
        "    Dim ping As ScriptEvent\r\n"
        "    Set ping = CreateScriptEvent(\"Ping\")\r\n";
    // The procedure the script tasks name.
    const auto procedure = [](std::string& script)
    {
        e2e::ReplaceEvery(script, "Sub Main()\r\n",
                          "Sub OnPing(c As Context, v As Long)\r\nEnd Sub\r\nSub Main()\r\n");
    };
    // A machine that lets this user reach its ports would read one.
    std::vector<ScriptErrorCase> cases;
    for (const ScriptErrorCase& c : Cases())
        if (c.number != 10055 || PortSpaceError() != 0)
            cases.push_back(c);
    for (const std::string& fault : testsupport::RunScriptErrorCases(
             kBin / "tessaly-run", setUp, cases, "    m.Close\r\n    k.Close\r\n", procedure))
        ADD_FAILURE() << fault;
}

TEST(BaseKitErrorTexts, AFatalErrorEndsTheRunWhateverTheScriptsHandlers)
{
    const auto procedure = [](std::string& script)
    {
        e2e::ReplaceEvery(script, "Sub Main()\r\n",
                          "Sub Waits(c As Context)\r\n    Sleep 10\r\nEnd Sub\r\nSub Main()\r\n");
    };
    for (const std::string& fault : testsupport::RunFatalScriptErrorCases(
             kBin / "tessaly-run", "", FatalCases(), "TESSALY_DISPLAY_BLANK=virtual", procedure))
        ADD_FAILURE() << fault;
}

// A port proxy library is taken only from BaseKit's own folder (where its
// file really is), so the run gets a program folder of its own: the
// program, TrialCore and BaseKit copied, the other modules linked, and the
// proxy, which fails every port it claims, beside them.
TEST(BaseKitErrorTexts, AFailingPortProxyNamedInTheSettingsIsReadWithItsCodeAndText)
{
    e2e::TempFolder program;
    for (const fs::directory_entry& entry : fs::directory_iterator(kBin))
    {
        const fs::path& from = entry.path();
        const std::string name = from.filename().string();
        if (name == "tessaly-run" || name == "TrialCore.so" || name == "BaseKit.qzn")
            fs::copy_file(from, program.Path() / name);
        else if (from.extension() == ".qzn" || from.extension() == ".so")
            fs::create_symlink(from, program.Path() / name);
    }
    fs::copy_file(fs::path(PORT_PROXY_FIXTURE_DIR) / "port_proxy.so", program.Path() / "port_proxy.so");
    const std::string setUp = "    Dim x\r\n"
                              "    Dim settings As New Context\r\n"
                              "    settings.PushNewFrame\r\n"
                              "    settings.SetAttrib \"PortClientDriverProxyPath\", \"port_proxy.so\"\r\n"
                              "    settings.SetAttrib \"PortClientDriverProxyParameter\", \"13\"\r\n";
    const std::vector<ScriptErrorCase> cases = ProxyCases();
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(program.Path() / "tessaly-run", setUp, cases))
        ADD_FAILURE() << fault;
}

TEST(BaseKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamed)
{
    // This folder is core/script/tests/run: the module's sources are core's.
    // The Int64 raises through names of its own.
    const std::set<int32_t> raised =
        testsupport::RaisedNumbers(fs::path(TESSALY_TEST_DIR) / "../../..",
                                   {{"kReadOnly", 10093}, {"kDivideByZero", 10095}, {"kUnparsable", 10096}});
    ASSERT_GT(raised.size(), 50u) << "the module's sources were not found";
    std::vector<ScriptErrorCase> cases = Cases();
    cases.insert(cases.end(), FatalCases().begin(), FatalCases().end());
    cases.insert(cases.end(), ProxyCases().begin(), ProxyCases().end());
    std::set<int32_t> named = kFaultsOnly;
    named.insert(kReachedElsewhere.begin(), kReachedElsewhere.end());
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, cases, named))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    // A number is named once, and a number given a case leaves the names.
    for (const ScriptErrorCase& c : cases)
        EXPECT_FALSE(named.count(c.number)) << c.number;
    for (const int32_t number : kFaultsOnly)
        EXPECT_FALSE(kReachedElsewhere.count(number)) << number;
}

TEST(BaseKitErrorTexts, EveryNumberOnlyAFaultRaisesHasItsTextInTheTable)
{
    std::set<int32_t> numbers = kFaultsOnly;
    numbers.insert(kReachedElsewhere.begin(), kReachedElsewhere.end());
    for (const int32_t number : numbers)
    {
        const auto table = BaseKitStrings();
        const auto entry =
            std::find_if(table.begin(), table.end(),
                         [&](const ResourceString& r) { return static_cast<int32_t>(r.id) == number; });
        ASSERT_NE(entry, table.end()) << number << " has no text";
        EXPECT_FALSE(std::string_view(entry->text).empty()) << number;
    }
}
