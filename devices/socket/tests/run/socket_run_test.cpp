// A Quill script run through tessaly-run, on TickKit's clock, takes its
// response from a loopback socket peer: the peer answers the script's start
// byte with a stream of "B"s, and the socket's input mask ends the wait
// with the first of them that comes after it was armed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "devices/socket/tests/support/loopback_peer.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = RUN_BIN_DIR;

} // namespace

TEST(SocketRun, AScriptTakesAResponseFromALoopbackPeer)
{
    wirekit_test::LoopbackTcpServer server;
    std::atomic<bool> stop{false};
    std::thread peer(
        [&]
        {
            if (!server.Accept(std::chrono::seconds(30)) ||
                server.Receive(1, std::chrono::seconds(30)).empty())
                return;
            // Until the script hangs up: a press now and then, some before
            // the mask is armed (flushed), the rest after.
            while (!stop && !server.WaitForEnd(std::chrono::milliseconds(20)))
                server.Send({'B'});
            server.Hangup();
        });
    const std::string design =
        "Sub Main()\r\n"
        "    Dim s As New SocketDevice\r\n"
        "    s.Name = \"Wire\"\r\n"
        "    Dim info As SocketDeviceInfo\r\n"
        "    info.Server = \"127.0.0.1\"\r\n"
        "    info.Port = " +
        std::to_string(server.Port()) +
        "\r\n"
        "    info.SocketType = qzProtocolTcp\r\n"
        "    s.Open info\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 20000\r\n"
        "    stim.OnsetSync = 0\r\n"
        "    Dim m As InputMask\r\n"
        "    Set m = s.CreateInputMask(\"AB\", \"B\", 20000, 1, qzEndResponseActionTerminate, "
        "True, \"\", \"socket\")\r\n"
        "    stim.InputMasks.Add m\r\n"
        "    s.WriteByte 63\r\n"
        "    stim.Run\r\n"
        "    Print \"RESP=\" & m.RESP & \" ACC=\" & m.ACC & \" timed=\" & (m.RT >= 0 And m.RT < "
        "20000)\r\n"
        "    s.Close\r\n"
        "End Sub\r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "socket.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc =
        e2e::RunCommand(e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(t.Path() / "socket.qzs"), output);
    stop = true;
    peer.join();
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("RESP=B ACC=1 timed=True\n"), std::string::npos) << output;
}
