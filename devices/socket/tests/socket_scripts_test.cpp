// WireKit under the real script engine beside BaseKit, as a script uses it:
// open to a loopback peer with the SocketDeviceInfo record, write integers,
// texts and Integer arrays, read back what the peer sends, and meet the
// module's errors as script errors with the system's numbers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/socket/tests/support/loopback_peer.h"
#include "devices/socket/wirekit_module.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

using SocketScriptsBytes = std::vector<uint8_t>;

// Tests expect Run to return 0 and print m_error when it does not; m_output collects what the
// script's Print wrote.
class SocketScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        m_clock.SetMilliseconds(1000);
        // Sleep waits on the clock: every reading moves it on.
        m_clock.SetAdvancePerRead(1000);
        // The engine starts with WireKit's Init, Register, RuntimeCallback and Term, the same
        // functions the module's exports forward to.
        StartEngine(
            {{"WireKit", &wirekit::Init, &wirekit::Register, &wirekit::RuntimeCallback, &wirekit::Term}});
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        StopEngine();
        qzxSetRealtimeClock(nullptr);
    }

    // The opening lines of a script's Main: a device named Wire open to the
    // port.
    static std::string OpenTo(int port, const char* order = "qzByteOrderingNative")
    {
        // Each line is indented to sit inside Sub Main; the port is spliced in as a number and the
        // byte order as a constant's name.
        return "    Dim s As New SocketDevice\n"
               "    s.Name = \"Wire\"\n"
               "    Dim info As SocketDeviceInfo\n"
               "    info.Server = \"127.0.0.1\"\n"
               "    info.Port = " +
               std::to_string(port) +
               "\n"
               "    info.SocketType = qzProtocolTcp\n"
               "    info.ByteOrdering = " +
               order + "\n    s.Open info\n";
    }

    tessaly::FakeClock m_clock;
};

TEST_F(SocketScripts, AScriptWritesAndReadsThroughThePeer)
{
    wirekit_test::LoopbackTcpServer server;
    SocketScriptsBytes received;
    // The peer runs on its own thread because Run returns only when the script ends, and the
    // script waits for the peer's bytes.
    std::thread peer(
        [&]
        {
            if (!server.Accept())
                return;
            // 11 bytes: 2 for WriteInteger, 4 for WriteLong, 3 for WriteString with count 3 and 2
            // for WriteBytes with count 2.
            received = server.Receive(2 + 4 + 3 + 2);
            server.Send({0x01, 0x02, 'h', 'i', '!', 200, 7, 0x01, 0x02, 0x03, 0x04});
            // Waits for s.Close to end the device's side before hanging up.
            server.WaitForEnd();
            server.Hangup();
        });
    const std::string source = "Sub Main()\n" + OpenTo(server.Port(), "qzByteOrderingNetwork") + R"(
    s.WriteInteger 258
    s.WriteLong &H01020304
    s.WriteString "hello", 3
    Dim a(1 To 10) As Integer
    a(1) = 65: a(2) = 322: a(3) = 67
    s.WriteBytes a, 2
    Do While s.InputCount < 11
        Sleep 1
    Loop
    Print s.InCount; s.OutputCount; s.InputMaxCount; s.Peek
    Dim v As Integer, n As Long, t As String, l As Long
    n = s.ReadInteger(v)
    Print n; v
    n = s.ReadString(t, 3)
    Print n; t
    Dim b(1 To 10) As Integer
    n = s.ReadBytes(b, 2)
    Print n; b(1); b(2); b(3)
    n = s.ReadLong(l)
    Print n; Hex(l)
    Print s.ReadByte(v); v
    Dim w As New Wait
    Print CSocketDevice(s) Is Nothing; CSocketDevice(w) Is Nothing; CSocketDevice(Rte) Is Nothing
    s.Close
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    peer.join();
    // Network order sends 258 as 1, 2; the array's 65 and 322 go out as their low bytes, 'A' and
    // 'B', since 322 is 0x142.
    EXPECT_EQ(received, (SocketScriptsBytes{1, 2, 1, 2, 3, 4, 'h', 'e', 'l', 'A', 'B'}));
    // In turn: 11 queued, OutputCount always 0, the 4096 default and Peek's first byte 0x01 as
    // text; 0x0102 read back as 258; three characters; two bytes into b with b(3) still 0; the
    // Long in network order; ReadByte on an empty queue giving 0 and 0; and only the SocketDevice
    // casting to one.
    EXPECT_EQ(m_output, " 11  0  4096 \x01\n"
                        " 2  258 \n"
                        " 3 hi!\n"
                        " 2  200  7  0 \n"
                        " 4 1020304\n"
                        " 0  0 \n"
                        "FalseTrueTrue\n");
}

// Without their optional count the writes send the whole text or every
// element, and the reads take what fits: all that is queued up to the
// limit, or as many bytes as the array has elements.
TEST_F(SocketScripts, CountsLeftOutMeanTheWholeTextOrArray)
{
    wirekit_test::LoopbackTcpServer server;
    SocketScriptsBytes received;
    std::thread peer(
        [&]
        {
            if (!server.Accept())
                return;
            // 12 bytes, since each write without a count sends its whole value, text or array.
            received = server.Receive(1 + 2 + 4 + 2 + 3);
            server.Send({'a', 'b', 'c', 'd', 'W', 'X', 'Y', 'Z'});
            server.WaitForEnd();
            server.Hangup();
        });
    const std::string source = "Sub Main()\n" + OpenTo(server.Port(), "qzByteOrderingNetwork") + R"(
    s.WriteByte 65
    s.WriteInteger 258
    s.WriteLong &H1020304
    s.WriteString "Hi"
    Dim a(1 To 3) As Integer
    a(1) = 7: a(2) = 8: a(3) = 9
    s.WriteBytes a
    Do While s.InputCount < 8
        Sleep 1
    Loop
    Dim b(1 To 4) As Integer, n As Long, t As String
    n = s.ReadBytes(b)
    Print n; b(1); b(2); b(3); b(4)
    n = s.ReadString(t)
    Print n; t; s.InputCount
    s.Close
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    peer.join();
    EXPECT_EQ(received, (SocketScriptsBytes{65, 1, 2, 1, 2, 3, 4, 'H', 'i', 7, 8, 9}));
    // ReadBytes filled all four elements with a, b, c and d, and ReadString took the four that
    // were left, which empties the queue.
    EXPECT_EQ(m_output, " 4  97  98  99  100 \n"
                        " 4 WXYZ 0 \n");
}

TEST_F(SocketScripts, ErrorsReachTheScriptWithTheirNumbers)
{
    wirekit_test::LoopbackTcpServer server;
    // The peer only accepts and waits for the end: none of the script's calls sends a byte.
    std::thread peer(
        [&]
        {
            if (server.Accept())
            {
                server.WaitForEnd();
                server.Hangup();
            }
        });
    const std::string source = "Sub Main()\n" + OpenTo(server.Port()) + R"(
    Dim a(1 To 3) As Integer, n As Long
    On Error Resume Next
    n = s.ReadBytes(a, -1)
    Print Err.Number: Err.Clear
    s.WriteBytes a, -2
    Print Err.Number: Err.Clear
    Print s.ReadBytes(a, 0); Err.Number
    s.InputMaxCount = 4097
    Print Err.Number: Err.Clear
    s.Close
    s.WriteByte 1
    Print Err.Number; InStr(Err.Description, "Method: WriteByte") > 0: Err.Clear
    Dim other As New SocketDevice
    Dim bad As SocketDeviceInfo
    bad.SocketType = 7
    other.Open bad
    Print Err.Number; InStr(Err.Description, "Invalid protocol: 7") > 0: Err.Clear
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    peer.join();
    // Negative counts give 10048, a zero count reads 0 without error, 4097 gives 10014, a write
    // after Close gives 10053 naming WriteByte, and an Open with SocketType 7 reaches the script
    // as BindOpen's open failure, 10051, carrying the device's message.
    EXPECT_EQ(m_output, " 10048 \n"
                        " 10048 \n"
                        " 0  0 \n"
                        " 10014 \n"
                        " 10053 True\n"
                        " 10051 True\n");
}

} // namespace
