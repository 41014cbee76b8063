// Every error WireKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with its fields
// filled. The script talks to peers on the loopback interface that the test
// holds: a server that takes the connection and later hangs up, and a port
// that refuses. Numbers no script can raise are named apart.
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/socket/tests/support/loopback_peer.h"
#include "platform/text/format.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

const char* const kInvalidParameter = "A parameter passed to the method/function is invalid";

// An open that fails reaches the script as 10051 carrying the device's own
// number and text.
std::string OpenFailed(int32_t number, const std::string& message)
{
    return testsupport::DeviceOpenFailedText("Failing", static_cast<uint32_t>(number), message);
}

std::vector<ScriptErrorCase> Cases(int refusingPort)
{
    const std::string port = std::to_string(refusingPort);
    return {
        {10051,
         "    finfo.SocketType = 2\r\n"
         "    failing.Open finfo\r\n",
         OpenFailed(21509, tessaly::Format("Invalid protocol: %i", 2))},
        {10051,
         "    finfo.SocketType = qzProtocolTcp\r\n"
         "    failing.Open finfo\r\n",
         OpenFailed(21504, tessaly::Format("Unable to connect to %hs:%hs: 0x%08x", "127.0.0.1", port,
                                           static_cast<uint32_t>(ECONNREFUSED)))},
        // An empty server name fails in the resolver itself, with no name
        // service asked.
        {10051,
         "    finfo.Server = \"\"\r\n"
         "    failing.Open finfo\r\n",
         OpenFailed(21502, tessaly::Format("Failed to resolve the server address (%hs:%hs): 0x%08x", "", port,
                                           static_cast<uint32_t>(EAI_NONAME)))},
        // A device whose open failed is closed again.
        {10053, "    n = failing.ReadByte(x)\r\n", testsupport::DeviceNotOpenText("Failing", "ReadByte")},
        {10053, "    closed.WriteString \"abc\"\r\n",
         testsupport::DeviceNotOpenText("Closed", "WriteString")},
        {10014, "    closed.InputMaxCount = 4097\r\n", "MaxCount specified is too large"},
        {10048, "    n = wire.ReadBytes(arr, -1)\r\n", kInvalidParameter},
        {10048, "    wire.WriteString \"abc\", -1\r\n", kInvalidParameter},
        // The peer answers the script's byte with one of its own and hangs
        // up; once the script reads it the connection's end has come too.
        // The first write after that reaches a peer that has gone, whose
        // refusal fails the next one.
        {21005,
         "    wire.WriteByte 63\r\n"
         "    started = Timer\r\n"
         "    Do While wire.InputCount < 1 And Abs(Timer - started) < 60\r\n"
         "    Loop\r\n"
         "    For i = 1 To 100000\r\n"
         "        wire.WriteByte 1\r\n"
         "        If Err.Number <> 0 Then Exit For\r\n"
         "    Next\r\n",
         tessaly::Format("Failure in SocketDevice.Write, Error Returned: %i (0x%x)", EPIPE, EPIPE)},
    };
}

// 21507 and 21508 need the system to refuse an event object, a thread or
// a socket option on a connected socket; the device's C++ tests cover what
// the open does around them. 21006 is an action the task's own action table
// does not list, and a task is only made for an action that table lists.
// 10052 and 10063 come from emulation and record arrays, which the socket
// device has none of; 10009 is the line devices' missing port driver.
// 10110 is the module's answer to an exception no binding expected or a
// member index it never registered: only a fault raises it.
const std::set<int32_t> kNotFromAScript = {21507, 21508, 21006, 10052, 10063, 10009, 10110};

} // namespace

TEST(WireKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    wirekit_test::LoopbackTcpServer server;
    wirekit_test::RefusingTcpPort refusing;
    std::thread peer(
        [&]
        {
            if (server.Accept(std::chrono::seconds(60)) &&
                server.Receive(1, std::chrono::seconds(60)).size() == 1)
                server.SendLastAndHangup({'B'});
        });
    const std::string setUp = "    Dim x As Integer\r\n"
                              "    Dim n As Long\r\n"
                              "    Dim i As Long\r\n"
                              "    Dim started\r\n"
                              "    Dim arr(3) As Integer\r\n"
                              "    Dim wire As New SocketDevice\r\n"
                              "    wire.Name = \"Wire\"\r\n"
                              "    Dim info As SocketDeviceInfo\r\n"
                              "    info.Server = \"127.0.0.1\"\r\n"
                              "    info.Port = " +
                              std::to_string(server.Port()) +
                              "\r\n"
                              "    info.SocketType = qzProtocolTcp\r\n"
                              "    wire.Open info\r\n"
                              "    Dim failing As New SocketDevice\r\n"
                              "    failing.Name = \"Failing\"\r\n"
                              "    Dim finfo As SocketDeviceInfo\r\n"
                              "    finfo.Server = \"127.0.0.1\"\r\n"
                              "    finfo.Port = " +
                              std::to_string(refusing.Port()) +
                              "\r\n"
                              "    Dim closed As New SocketDevice\r\n"
                              "    closed.Name = \"Closed\"\r\n";
    const std::vector<ScriptErrorCase> cases = Cases(refusing.Port());
    const std::vector<std::string> faults =
        testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, cases, "    wire.Close\r\n");
    peer.join();
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

TEST(WireKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/socket/tests/run; the module is the socket
    // folder and the device support every device module links.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    ASSERT_TRUE(fs::is_directory(devicesFolder / "socket")) << "the module's sources were not found";
    for (const int32_t number : testsupport::DeviceNumbersWithoutCase(
             devicesFolder, "socket", "wirekit_strings.h", Cases(0), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
