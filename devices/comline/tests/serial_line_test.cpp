// The serial line device on a pseudo-terminal pair with the test as the
// peer: the line settings the open applies (checked with stty), bytes and
// integers both ways, the queue's rules, and the script surface under the
// real engine (byte counts, ByRef reads, errors with the system's numbers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task.h"
#include "core/script/pcode_callbacks.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/comline/comline_module.h"
#include "devices/comline/serial_device.h"
#include "platform/xml/xml_document.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/pty/pty_pair.h"

namespace
{

// SetUp names the pseudo-terminal in TESSALY_COM7, so opening port 7 reaches the test's peer; the
// missing-port test points the same variable elsewhere.
constexpr int32_t kPort = 7;

// One clock for the whole program: the run loop's global parts keep the
// clock they first met.
tessaly::FakeClock& TestClock()
{
    // A function-local static, built on the first call, so both fixtures share this one clock
    // instance.
    static tessaly::FakeClock clock;
    return clock;
}

// The bytes the peer sent reach the device's queue: polls until `count`
// are queued (a pseudo-terminal hands bytes over asynchronously).
bool PollUntil(CSerialDevice* device, int32_t count)
{
    // A real-time bound of 5 s so a lost byte fails the test instead of hanging it. The fake clock
    // would not move here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (device->GetInputCount() < count && std::chrono::steady_clock::now() < deadline)
    {
        // Pending callbacks run on each pass before the count is read again, so the queue can fill
        // between checks.
        RunPcodeCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // True also when more than count bytes wait; the result depends only on the count, not on the
    // deadline.
    return device->GetInputCount() >= count;
}

class SerialLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp keeps the test body from running when no pair could be opened.
        ASSERT_TRUE(m_pty.IsOpen());
        ::setenv(("TESSALY_COM" + std::to_string(kPort)).c_str(), m_pty.DevicePath().c_str(), 1);
        qzxSetRealtimeClock(&m_clock);
        // A fixed start time; the byte test later moves it to 7000.
        m_clock.SetMilliseconds(5000);
        // The fixture holds one reference, which TearDown drops with Release.
        m_device = new CSerialDevice();
        // The name appears in the closed-device error text, as "Device Name: Line".
        m_device->SetName("Line");
    }
    void TearDown() override
    {
        if (m_device)
        {
            // Closed before the reference is dropped. Tests that already closed the device reach
            // this Close a second time.
            m_device->Close();
            m_device->Release();
        }
        // Unhooks the shared fake clock; the next SetUp hooks it again.
        qzxSetRealtimeClock(nullptr);
        ::unsetenv(("TESSALY_COM" + std::to_string(kPort)).c_str());
    }
    void Open(int32_t baud, int32_t bits, int32_t parity, int32_t stops)
    {
        // Parity and stops are the device's codes. As the other tests show, parity 1 reports as
        // Odd, and stops 1 reports as 1.5 and gives cstopb.
        const comlinekit::SerialDeviceInfo info{kPort, baud, bits, parity, stops};
        // Throws CRteException when the port or its settings are refused; tests that expect that
        // catch it.
        m_device->OpenWithDeviceInfo(&info);
    }

    tessaly::test::PtyPair m_pty;
    tessaly::FakeClock& m_clock = TestClock();
    CSerialDevice* m_device = nullptr;
};

TEST_F(SerialLine, TheOpenAppliesTheLineSettingsAsSttySeesThem)
{
    struct Case
    {
        int32_t baud, bits, parity, stops;
        std::vector<std::string> expected;
    };
    // Parity codes 1 and 3 set parodd, and codes 3 and 4 set cmspar. Stop codes 1 and 2 set
    // cstopb, and code 0 clears it.
    const Case cases[] = {
        {9600,
         8,
         0,
         0,
         {"speed 9600 baud", "-parodd", "-cmspar", "-cstopb", "-icanon", "-echo ", "-ixon", "-opost"}},
        {19200, 7, 1, 2, {"speed 19200 baud", " parodd", "-cmspar", " cstopb", " clocal", " cread"}},
        {115200, 8, 2, 0, {"speed 115200 baud", "-parodd", "-cmspar"}},
        {4800, 6, 3, 0, {"speed 4800 baud", " parodd", " cmspar", "-cstopb"}},
        {2400, 5, 4, 1, {"speed 2400 baud", "-parodd", " cmspar", " cstopb"}},
    };
    // A pseudo-terminal always keeps 8-bit characters without a parity bit
    // (its driver resets both), so character size and parity enable are not
    // seen here; the parity kind and the stop bits are.
    for (const Case& c : cases)
    {
        // The baud rate tells the cases apart in a failure message.
        SCOPED_TRACE(c.baud);
        // Reopens the same device, which the previous pass closed at the end of its iteration.
        Open(c.baud, c.bits, c.parity, c.stops);
        const std::string stty = m_pty.SttyAll();
        // Skips rather than fails, since an empty output means stty itself could not be run, which
        // says nothing about the device.
        if (stty.empty())
            GTEST_SKIP() << "stty could not be run";
        // Substring searches. The leading ' ' or '-' tells a set flag from a cleared one, and the
        // trailing space in "-echo " keeps it from matching longer flag names that start with
        // echo.
        for (const std::string& e : c.expected)
            EXPECT_NE(stty.find(e), std::string::npos) << e << " in\n" << stty;
        // Closes the device so the next case's Open starts from a closed one.
        m_device->Close();
    }
}

TEST_F(SerialLine, SettingsTheLineCannotTakeFailTheOpenWithTheSystemsNumber)
{
    struct Case
    {
        int32_t baud, bits, stops;
    };
    // An unknown speed, a character size beyond 5 to 8, and one and a half
    // stop bits with 8-bit characters (a UART has them only with 5 bits).
    for (const Case& c : {Case{12345, 8, 0}, Case{9600, 9, 0}, Case{9600, 8, 1}})
    {
        try
        {
            Open(c.baud, c.bits, 0, c.stops);
            // Reached only when Open returned instead of throwing.
            ADD_FAILURE() << "opened";
        }
        catch (const CRteException& e)
        {
            // Every refused setting gives the same number; the text goes on with the system's code
            // after "0x".
            EXPECT_EQ(e.ErrNum(), 10051u);
            EXPECT_NE(std::string(e.ErrMsg()).find("Unable to set comm state: 0x"), std::string::npos)
                << e.ErrMsg();
        }
        // The failed open is also recorded on the device, which stays closed.
        EXPECT_EQ(m_device->GetLastErrorNumber(), 7003);
        EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
    }
}

TEST_F(SerialLine, AMissingPortIsRecordedAsTheOpenError)
{
    ::setenv(("TESSALY_COM" + std::to_string(kPort)).c_str(), "/nonexistent/tty", 1);
    // Replaces SetUp's path with one that does not exist, so the open itself fails.
    EXPECT_THROW(Open(9600, 8, 0, 0), CRteException);
    EXPECT_EQ(m_device->GetLastErrorNumber(), 7001);
    // The system's number is written as eight hex digits.
    EXPECT_EQ(m_device->GetLastErrorMessage(), "Unable to open port: 0x00000002");
}

TEST_F(SerialLine, BytesFromThePeerAreReadAsBytesAndIntegers)
{
    Open(9600, 8, 0, 0);
    m_pty.Send({1, 2, 3});
    ASSERT_TRUE(PollUntil(m_device, 3));
    int16_t value = -1;
    // Two bytes, least significant first: 1 + 2 * 256 = 513.
    EXPECT_EQ(m_device->ReadInteger(&value), 2);
    EXPECT_EQ(value, 513);
    // Only one byte waits, so nothing is read, the value is zeroed, and the byte stays queued, as
    // the count below shows.
    EXPECT_EQ(m_device->ReadInteger(&value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(m_device->GetInputCount(), 1);
    int32_t longValue = -1;
    // ReadLong needs four bytes and, like ReadInteger, leaves the single byte in place.
    EXPECT_EQ(m_device->ReadLong(&longValue), 0);
    EXPECT_EQ(m_device->GetInputCount(), 1);
    uint8_t byte = 0;
    // Peek returns the oldest byte without removing it; the ReadByte that follows still gets it.
    EXPECT_EQ(m_device->Peek(&byte), 1);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(m_device->ReadByte(&byte), 1);
    // On an empty queue ReadByte returns 0 and zeroes its output.
    EXPECT_EQ(m_device->ReadByte(&byte), 0);
    EXPECT_EQ(byte, 0);

    // A byte that would be a line end or a flow-control stop on a terminal
    // arrives unchanged, and every record carries the clock's time.
    m_clock.SetMilliseconds(7000);
    // The open's raw settings (-icanon, -ixon, -opost in the stty test) leave the pseudo-terminal
    // nothing to act on in these bytes.
    m_pty.Send({0x0D, 0x13, 0x11, 0x7F, 0x03, 0xFF, 0x00, 0x0A});
    ASSERT_TRUE(PollUntil(m_device, 8));
    uint8_t all[8] = {};
    // Returns how many bytes it took: the 8 that wait.
    EXPECT_EQ(m_device->ReadBytes(all, 20), 8);
    EXPECT_EQ(std::vector<uint8_t>(all, all + 8),
              (std::vector<uint8_t>{0x0D, 0x13, 0x11, 0x7F, 0x03, 0xFF, 0x00, 0x0A}));
}

TEST_F(SerialLine, IntegersAndTextGoOutAsLittleEndianBytes)
{
    Open(9600, 8, 0, 0);
    // 258 is 0x0102, sent as 02 01.
    EXPECT_EQ(m_device->WriteInteger(258), 2);
    EXPECT_EQ(m_device->WriteLong(0x04030201), 4);
    // Only the low byte of 0x1FF goes out, and the call counts 1.
    EXPECT_EQ(m_device->WriteByte(0x1FF), 1);
    EXPECT_EQ(m_device->WriteText("AB\xC3\xA9", 0), 3); // "ABé": é is one byte
    // The second argument caps the characters at 2, so only "xy" is sent.
    EXPECT_EQ(m_device->WriteText("xyz", 2), 2);
    // 2 + 4 + 1 + 3 + 2 = 12 bytes, in call order.
    EXPECT_EQ(m_pty.Receive(12, 2000),
              (std::vector<uint8_t>{0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0xFF, 'A', 'B', 0xE9, 'x', 'y'}));
}

TEST_F(SerialLine, AClosedDeviceCountsNothingAndRefusesReadsAndWrites)
{
    // A closed device reports 0 rather than raising.
    EXPECT_EQ(m_device->GetInputCount(), 0);
    uint8_t byte = 0;
    try
    {
        // Raises 10053, with the device's name and the method's name in the text.
        m_device->Peek(&byte);
        ADD_FAILURE() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10053u);
        EXPECT_STREQ(e.ErrMsg(),
                     "The device must be open prior to calling this method\nDevice Name: Line\nMethod: Peek");
    }
    EXPECT_THROW(m_device->WriteInteger(1), CRteException);
    EXPECT_EQ(m_device->WriteText("", 0), 0); // an empty text is no write at all
    // Port 0 is refused even while closed, and the port stays 1 as the next line checks.
    EXPECT_THROW(m_device->SetCommPort(0), CRteException);
    EXPECT_EQ(m_device->GetCommPort(), 1);
    m_device->SetCommPort(3);
    // The port name follows the \\.\COMn form, with the backslashes escaped in the literal.
    EXPECT_EQ(m_device->GetPortName(), "\\\\.\\COM3");
}

TEST_F(SerialLine, TheQueueIsBoundedAndKeepsTheNewestBytes)
{
    Open(9600, 8, 0, 0);
    // 4097 is refused before the smaller limit is set.
    EXPECT_THROW(m_device->SetInputMaxCount(4097), CRteException);
    m_device->SetInputMaxCount(4);
    // Six bytes into a four-byte queue: the oldest are dropped, leaving 3, 4, 5, 6.
    m_pty.Send({1, 2, 3, 4, 5, 6});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint8_t last = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        RunPcodeCallbacks();
        // A count of 4 alone could still be 1 to 4 before the rest arrive, so the oldest byte
        // decides.
        if (m_device->GetInputCount() == 4)
        {
            uint8_t bytes[4];
            // Peeks at the oldest: 3 once all six arrived.
            m_device->Peek(&last);
            if (last == 3)
            {
                EXPECT_EQ(m_device->ReadBytes(bytes, 4), 4);
                // The newest byte, 6, is last.
                EXPECT_EQ(bytes[3], 6);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stays 0, or a byte other than 3, when the deadline passed first.
    EXPECT_EQ(last, 3);
}

TEST_F(SerialLine, TheDeviceInfoNamesTheSettings)
{
    // 2400 baud, 5 data bits, parity 1 and stops 1 show up in the report as 2400, 5, Odd and 1.5.
    Open(2400, 5, 1, 1);
    tessaly::xml::XmlDocument document;
    ASSERT_TRUE(document.LoadText("<Devices/>"));
    tessaly::xml::XmlNode root = document.GetDocumentElement();
    m_device->SaveDeviceInfo(&root);
    const std::string xml = document.SaveToText();
    // Substring checks on the saved text; the ">" and "<" make each value match a whole element
    // text.
    for (const char* expected : {"\\\\.\\COM7", ">Odd<", ">5<", ">1.5<", ">2400<"})
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << " in " << xml;
}

TEST_F(SerialLine, ATaskWritesItsParameterWhenItsEventFires)
{
    const GUID guid = {0x5e71a100, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Creates the Stim.OnsetTime event that the tasks below name.
    auto* onset = new CRteEvent(guid, "Stim", "OnsetTime", nullptr);
    Open(9600, 8, 0, 0);
    struct Case
    {
        const char* action;
        const char* custom;
        const char* type;
        std::vector<uint8_t> written;
    };
    // Action names match in any case ("writelong"). -2 as a Long goes out as FE FF FF FF.
    const Case cases[] = {
        {"WriteInteger", "258", "Long", {0x02, 0x01}},
        {"writelong", "-2", "Long", {0xFE, 0xFF, 0xFF, 0xFF}},
        {"WriteByte", "65", "Byte", {'A'}},
        {"WriteString", "hi", "String", {'h', 'i'}},
        {"WriteBytes", "0A0B", "String (Hexadecimal)", {0x0A, 0x0B}},
        {"WriteBytes", "", "String (Hexadecimal)", {}}, // an empty block writes nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        CTask* task = m_device->CreateTask("Stim.OnsetTime", 0, c.action, "(custom)", c.custom, c.type, true);
        ASSERT_NE(task, nullptr);
        // Perform writes at once, without a real firing of the event.
        task->Perform(nullptr);
        // When nothing is expected, the wait is only 50 ms, since a full wait would just delay
        // every pass.
        EXPECT_EQ(m_pty.Receive(c.written.size(), c.written.empty() ? 50 : 2000), c.written);
        task->Release();
    }
    // An unknown action is refused when the task is created.
    EXPECT_THROW(m_device->CreateTask("Stim.OnsetTime", 0, "Erase", "(custom)", "1", "Long", true),
                 CRteException);
    onset->Release();
}

class SerialLineScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.IsOpen());
        ::setenv(("TESSALY_COM" + std::to_string(kPort)).c_str(), m_pty.DevicePath().c_str(), 1);
        qzxSetRealtimeClock(&m_clock);
        // Sleep waits on the clock: every reading moves it a little.
        m_clock.SetAdvancePerRead(200);
        // Starts the engine with the ComLineKit module's init, register, runtime callback and term
        // entry points.
        StartEngine({{"ComLineKit", &comlinekit::Init, &comlinekit::Register, &comlinekit::RuntimeCallback,
                      &comlinekit::Term}});
    }
    void TearDown() override
    {
        // The engine stops while the fake clock is still hooked.
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        ::unsetenv(("TESSALY_COM" + std::to_string(kPort)).c_str());
    }

    tessaly::test::PtyPair m_pty;
    tessaly::FakeClock& m_clock = TestClock();
};

// A prelude each script shares: OpenLine opens port 7 at 9600 8N1, and WaitFor gives up after 5000
// passes of Sleep 1.
const char* kOpenLine = R"(
Dim line As New SerialDevice
Sub OpenLine()
    Dim info As SerialDeviceInfo
    info.CommPort = 7
    info.BaudRate = 9600
    info.DataBits = 8
    info.Parity = qzParityNo
    info.StopBits = qzStopBits1_0
    line.Open info
End Sub
' Polls until n bytes wait (the peer sent them before the script ran).
Sub WaitFor(n As Long)
    Dim i As Long
    Do While line.InputCount < n And i < 5000
        Sleep 1
        i = i + 1
    Loop
End Sub
)";

TEST_F(SerialLineScripts, ReadBytesTakesTheCountTheScriptGives)
{
    // Thirty bytes, 10 to 39, queued before the script runs.
    m_pty.Send({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    const std::string source = std::string(kOpenLine) + R"(
Sub Main()
    OpenLine
    WaitFor 30
    Dim a(9) As Integer
    Print line.ReadBytes(a); a(0); a(9)
    Print line.ReadBytes(a, 4); a(0); a(3); a(4)
    Print line.ReadBytes(a, 0); a(0)
    Print line.ReadBytes(a, 20); a(0); a(9)
    Print line.InCount = line.InputCount; line.OutCount; line.OutputCount
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // Without a count, the whole array is filled: 10 to 19. A count of 4 takes 20 to 23 and leaves
    // a(4) at 14. A count of 0 reads nothing. A count of 20 with 16 waiting takes only 10, which
    // is the array's size: 24 to 33.
    EXPECT_EQ(m_output, " 10  10  19 \n"
                        " 4  20  23  14 \n"
                        " 0  20 \n"
                        " 10  24  33 \n"
                        "True 0  0 \n");
}

TEST_F(SerialLineScripts, WritesReachThePeerAsBytes)
{
    const std::string source = std::string(kOpenLine) + R"(
Sub Main()
    OpenLine
    line.WriteInteger 258
    line.WriteString "hello", 2
    line.WriteString "ok"
    Dim a(3) As Integer
    a(0) = 65: a(1) = 256 + 66: a(2) = 67: a(3) = 68
    line.WriteBytes a, 3
    line.WriteBytes a, 0
    line.WriteBytes a
    line.WriteLong -2
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // "hello", 2 sends "he". a(1) = 322 sends its low byte 'B'. A count of 0 sends nothing, and no
    // count sends all four elements. That is 2 + 2 + 2 + 3 + 4 + 4 = 17 bytes.
    EXPECT_EQ(m_pty.Receive(17, 2000), (std::vector<uint8_t>{0x02, 0x01, 'h', 'e', 'o', 'k', 'A', 'B', 'C',
                                                             'A', 'B', 'C', 'D', 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SerialLineScripts, ByRefReadsAndTextReads)
{
    m_pty.Send({0x41, 0x02, 0x01, 'h', 'i', '!'});
    const std::string source = std::string(kOpenLine) + R"(
Sub Main()
    OpenLine
    WaitFor 6
    Dim b As Integer, n As Integer, s As String
    Print line.Peek; line.ReadByte(b); b
    Print line.ReadInteger(n); n
    Print line.ReadString(s, 2); s
    Print line.ReadString(s); s
    Print line.ReadString(s); "[" & s & "]"
    Print CSerialDevice(line) Is Nothing; CSerialDevice(Nothing) Is Nothing
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // Peek prints the byte as a character. ReadString with no count takes what waits, and it
    // returns 0 with an empty text once nothing is left.
    EXPECT_EQ(m_output, "A 1  65 \n 2  258 \n 2 hi\n 1 !\n 0 []\nFalseTrue\n");
}

TEST_F(SerialLineScripts, ErrorsCarryTheSystemsNumbers)
{
    struct Case
    {
        const char* statement;
        int32_t number;
    };
    // A read before the open, an open with an info left at its defaults, a second open of an open
    // line, a limit too large, and negative byte counts.
    const Case cases[] = {
        {"Dim b As Integer: Print line.ReadByte(b)", 10053},
        {"Dim info As SerialDeviceInfo: line.Open info", 17001},
        {"Dim info As SerialDeviceInfo: info.CommPort = 7: info.BaudRate = 9600: info.DataBits = 8: "
         "line.Open "
         "info: line.Open info",
         10051},
        {"line.InputMaxCount = 5000", 10014},
        {"OpenLine: Dim a(3) As Integer: Print line.ReadBytes(a, -1)", 10048},
        {"OpenLine: Dim a(3) As Integer: line.WriteBytes a, -3", 10048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        // Each statement runs in its own Main after the shared prelude.
        const std::string source = std::string(kOpenLine) + "Sub Main()\n" + c.statement + "\nEnd Sub\n";
        // Cleared so that a previous case's error cannot satisfy this one.
        m_error.clear();
        EXPECT_NE(Run(source), 0);
        // The error text begins with the number, followed by a space.
        EXPECT_EQ(m_error.substr(0, m_error.find(' ')), std::to_string(c.number)) << m_error;
    }
}

} // namespace
