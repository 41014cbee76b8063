// The socket device against loopback peers in the test's process: one raw
// record per received byte, reads and writes in both byte orders, the
// byte-count rule, bounded queues under a flooding peer, a peer that hangs
// up, UDP both ways, and the errors of a device that is not open.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/tests/input_fixture.h"
#include "devices/socket/socket_device.h"
#include "devices/socket/tests/support/loopback_peer.h"
#include "tests/fake_clock/fake_clock.h"

using wirekit_test::LoopbackTcpServer;
using wirekit_test::LoopbackUdpPeer;
using wirekit_test::WaitUntil;

namespace
{

using SocketDeviceBytes = std::vector<uint8_t>;

// Each test gets a new device named Wire, opened by the helpers below to loopback peers, and a
// fake realtime clock that TearDown removes again after the module's schedule is gone.
class SocketDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every raw record takes its time from this fake clock, which does not move on by itself
        // here, so each byte received in these tests is stamped 5000.
        m_clock.SetMilliseconds(5000);
        qzxSetRealtimeClock(&m_clock);
        m_device = new CSocketDevice();
        m_device->SetName("Wire");
    }
    void TearDown() override
    {
        // Close comes before Release, and it runs whether the test opened, closed or never opened
        // the device.
        m_device->Close();
        m_device->Release();
        // The device's events made the module's schedule, which reads this
        // fixture's clock: it goes before the clock does, as at the
        // module's Term, or the next test in this process reads a freed one.
        CTaskScheduleManager::ReleaseGlobal();
        qzxSetRealtimeClock(nullptr);
    }

    // Type 0 is TCP and order 0 native, the values Declare registers as qzProtocolTcp and
    // qzByteOrderingNative; the result is Open's error number, 0 on success.
    uint32_t Open(int port, int32_t type = 0, int32_t order = 0)
    {
        CSocketDeviceInfo info;
        info.Server = "127.0.0.1";
        info.Port = port;
        info.SocketType = type;
        info.ByteOrdering = order;
        m_device->SetDeviceInfo(info);
        return m_device->Open();
    }

    // Opens to the server and takes the connection.
    void Connect(LoopbackTcpServer& server, int32_t order = 0)
    {
        ASSERT_EQ(Open(server.Port(), 0, order), 0u) << m_device->GetLastErrorMessage();
        // Accept waits up to five seconds for the connection the device made during Open.
        ASSERT_TRUE(server.Accept());
    }

    bool WaitForInput(int32_t count)
    {
        // Polls every millisecond for up to five seconds: input arrives on the device's own
        // reader, not on the test's thread, so a test must wait for it before counting or reading.
        return WaitUntil([&] { return m_device->GetInputCount() >= count; });
    }

    // Gives the number of the CRteException the call throws, or 0 when it returns normally; any
    // other exception passes through to the test.
    static int32_t ErrorOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CRteException& e)
        {
            return static_cast<int32_t>(e.ErrNum());
        }
        return 0;
    }

    tessaly::FakeClock m_clock;
    CSocketDevice* m_device = nullptr;
};

TEST_F(SocketDevice, EveryReceivedByteIsOneRecordAndOneResponse)
{
    LoopbackTcpServer server;
    Connect(server);
    server.Send({65, 66});
    ASSERT_TRUE(WaitForInput(2));

    CRawInputDataQueue& queue = m_device->GetRawInputDataQueue();
    ASSERT_EQ(queue.GetCount(), 2);
    CRawInputData* first = queue.GetItemAt(0);
    CRawInputData* second = queue.GetItemAt(1);
    // Both records carry the fake clock's 5000 ms.
    EXPECT_EQ(first->GetTime(), 5000u);
    EXPECT_EQ(second->GetTime(), first->GetTime());
    // Both bytes of the one send carry 2 in Extra1, as the three bytes of one datagram carry 3 in
    // the UDP test.
    EXPECT_EQ(first->GetExtra1(), 2u);
    EXPECT_EQ(second->GetExtra1(), 2u);
    // Extra2 and the device sequence each rise by one from one byte to the next; the flood test
    // relies on the same Extra2 numbering, counted from kFirstByteCount.
    EXPECT_EQ(first->GetExtra2(), 187u);
    EXPECT_EQ(second->GetExtra2(), 188u);
    EXPECT_EQ(second->GetDeviceSequence(), first->GetDeviceSequence() + 1);
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(first), "A");
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(second), "B");
    // Each item GetItemAt hands out is a reference the test must drop.
    CReferencedObject::DropReference(first);
    CReferencedObject::DropReference(second);

    // Looking at the raw queue takes nothing from the readable input: both bytes are still there
    // for ReadByte.
    EXPECT_EQ(m_device->GetInputCount(), 2);
    char byte = 0;
    EXPECT_EQ(m_device->ReadByte(&byte), 1);
    EXPECT_EQ(byte, 65);
    EXPECT_EQ(m_device->ReadByte(&byte), 1);
    EXPECT_EQ(byte, 66);
    // With the queue empty ReadByte returns 0 at once rather than waiting.
    EXPECT_EQ(m_device->ReadByte(&byte), 0);
}

TEST_F(SocketDevice, TheByteZeroAndHighBytesMakeTheirResponses)
{
    // No open device is needed: the conversion works on a record alone.
    CRawInputData record;
    record.SetData(0);
    // The byte 0 gives an empty response, not a one-character one.
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(&record), "");
    record.SetData(0xE9);
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(&record), "\xC3\xA9"); // é
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(nullptr), "");
    // Text does not convert back into a record.
    EXPECT_EQ(m_device->ConvertResponseToRawInputData("A"), nullptr);
}

TEST_F(SocketDevice, IntegersTravelInTheChosenByteOrder)
{
    const struct
    {
        int32_t order;
        SocketDeviceBytes integer;
        SocketDeviceBytes longValue;
    } cases[] = {
        {1, {1, 2}, {1, 2, 3, 4}}, {0, {2, 1}, {4, 3, 2, 1}}, {2, {2, 1}, {4, 3, 2, 1}}, // only 1 swaps
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.order);
        LoopbackTcpServer server;
        Connect(server, c.order);
        // 258 is 0x0102, so order 1 sends 1 then 2, and orders 0 and 2 send 2 then 1.
        EXPECT_EQ(m_device->WriteInteger(258), 2);
        EXPECT_EQ(server.Receive(2), c.integer);
        EXPECT_EQ(m_device->WriteLong(0x01020304), 4);
        EXPECT_EQ(server.Receive(4), c.longValue);
        // Only the low byte of 0x1FF goes out, and the count is still 1.
        EXPECT_EQ(m_device->WriteByte(0x1FF), 1);
        EXPECT_EQ(server.Receive(1), SocketDeviceBytes{0xFF});

        // The peer sends the same bytes back, and reading them in the same order must give back
        // the values that were written.
        server.Send(c.longValue);
        ASSERT_TRUE(WaitForInput(4));
        int32_t value = 0;
        EXPECT_EQ(m_device->ReadLong(&value), 4);
        EXPECT_EQ(value, 0x01020304);
        server.Send(c.integer);
        ASSERT_TRUE(WaitForInput(2));
        int16_t small = 0;
        EXPECT_EQ(m_device->ReadInteger(&small), 2);
        EXPECT_EQ(small, 258);
        // Hanging up and closing lets the next case open the fixture's device again to a new
        // server.
        server.Hangup();
        m_device->Close();
    }
}

TEST_F(SocketDevice, AShortReadFillsThePositionsItWouldHaveFilled)
{
    for (int32_t order : {0, 1})
    {
        LoopbackTcpServer server;
        Connect(server, order);
        server.Send({127});
        ASSERT_TRUE(WaitForInput(1));
        int16_t value = -1;
        // One byte is queued where two are wanted: the count is 1 and the byte goes where it would
        // have gone, the high byte under order 1 (127 << 8 = 32512), the low byte otherwise (127).
        EXPECT_EQ(m_device->ReadInteger(&value), 1);
        EXPECT_EQ(value, order == 1 ? 127 << 8 : 127);
        // Nothing is queued: the count is 0 and the value is cleared to 0, not left at 127 or
        // 32512.
        EXPECT_EQ(m_device->ReadInteger(&value), 0);
        EXPECT_EQ(value, 0);
        server.Hangup();
        m_device->Close();
    }
}

TEST_F(SocketDevice, PeekLeavesTheByteQueued)
{
    LoopbackTcpServer server;
    Connect(server);
    char byte = 0;
    // Peek does not wait: with nothing queued it returns 0.
    EXPECT_EQ(m_device->Peek(&byte), 0);
    server.Send({65});
    ASSERT_TRUE(WaitForInput(1));
    EXPECT_EQ(m_device->Peek(&byte), 1);
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(m_device->GetInputCount(), 1);
}

TEST_F(SocketDevice, ByteCountsFollowOneRule)
{
    LoopbackTcpServer server;
    Connect(server);
    server.Send({1, 2, 3});
    ASSERT_TRUE(WaitForInput(3));
    int16_t elements[4] = {};
    char text[4] = {};
    // A negative count, for reads or writes of bytes or text alike, throws 10048 before anything
    // is taken from the queue.
    EXPECT_EQ(ErrorOf([&] { m_device->ReadBytes(elements, -1); }), 10048);
    EXPECT_EQ(ErrorOf([&] { m_device->WriteBytes(elements, -1); }), 10048);
    EXPECT_EQ(ErrorOf([&] { m_device->ReadString(text, -5); }), 10048);
    EXPECT_EQ(ErrorOf([&] { m_device->WriteString("abc", -1); }), 10048);
    // A count of 0 and an empty span are no error: each returns 0 and the three queued bytes stay,
    // as the count below shows.
    EXPECT_EQ(m_device->ReadBytes(elements, 0), 0);
    EXPECT_EQ(m_device->ReadString(text, 0), 0);
    EXPECT_EQ(m_device->WriteBytes(elements, 0), 0);
    EXPECT_EQ(m_device->WriteString("abc", 0), 0);
    EXPECT_EQ(m_device->WriteBytes(std::span<const uint8_t>()), 0);
    EXPECT_EQ(m_device->GetInputCount(), 3);
    // Asking for 4 with 3 queued returns the 3 there are, in order, so elements[2] holds the third
    // byte.
    EXPECT_EQ(m_device->ReadBytes(elements, 4), 3);
    EXPECT_EQ(elements[2], 3);

    const int16_t out[3] = {0x141, 0x42, -1};
    // Each Integer element sends its low byte: 0x141 sends 0x41 and -1 sends 0xFF.
    EXPECT_EQ(m_device->WriteBytes(out, 3), 3);
    EXPECT_EQ(server.Receive(3), (SocketDeviceBytes{0x41, 0x42, 0xFF}));
    // The count is in characters, not bytes: 3 takes h, é and l, and é, two bytes in the UTF-8
    // text, goes out as the one byte 0xE9.
    EXPECT_EQ(m_device->WriteString("h\xC3\xA9llo", 3), 3);
    EXPECT_EQ(server.Receive(3), (SocketDeviceBytes{'h', 0xE9, 'l'}));
}

TEST_F(SocketDevice, InputMaxCountBoundsTheReadQueue)
{
    LoopbackTcpServer server;
    Connect(server);
    EXPECT_EQ(m_device->GetInputMaxCount(), 4096u);
    // The default bound is 4096, and 4097 is refused with 10014.
    EXPECT_EQ(ErrorOf([&] { m_device->SetInputMaxCount(4097); }), 10014);
    server.Send({1, 2, 3});
    ASSERT_TRUE(WaitForInput(3));
    // Setting the bound discards all three queued bytes, not only those past the new bound of 10.
    m_device->SetInputMaxCount(10);
    EXPECT_EQ(m_device->GetInputCount(), 0);
    EXPECT_EQ(m_device->GetInputMaxCount(), 10u);
}

TEST_F(SocketDevice, AFloodingPeerFillsOnlyTheBoundedQueues)
{
    LoopbackTcpServer server;
    Connect(server);
    constexpr size_t kTotal = 200'000;
    SocketDeviceBytes flood(kTotal);
    for (size_t i = 0; i < kTotal; ++i)
        flood[i] = static_cast<uint8_t>(i % 251);
    server.Send(flood);
    CRawInputDataQueue& queue = m_device->GetRawInputDataQueue();
    // The test waits until the raw record at the queue's end is the flood's last byte, Extra2
    // kFirstByteCount + 199999, so that all the input has reached the device.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            // With an empty queue the index becomes 0xFFFFFFFF after the cast; the null check
            // below covers a missing item.
            CRawInputData* last = queue.GetItemAt(static_cast<uint32_t>(queue.GetCount() - 1));
            const bool done = last && last->GetExtra2() == CSocketDevice::kFirstByteCount + kTotal - 1;
            CReferencedObject::DropReference(last);
            return done;
        }));
    // Both queues end full and no larger than their bounds: the raw queue holds GetSize records
    // and the readable input holds its 4096 maximum.
    EXPECT_EQ(queue.GetCount(), static_cast<int32_t>(queue.GetSize()));
    EXPECT_EQ(m_device->GetInputCount(), 4096);
    std::vector<int16_t> tail(4096);
    // The newest bytes are the ones kept: the 4096 readable bytes are flood[195904] onward, so
    // older ones were dropped as new ones came.
    ASSERT_EQ(m_device->ReadBytes(tail.data(), 4096), 4096);
    for (size_t i = 0; i < tail.size(); ++i)
        ASSERT_EQ(tail[i], flood[kTotal - 4096 + i]) << i;
}

TEST_F(SocketDevice, APeerThatHangsUpLeavesTheDeviceOpenWithItsBytes)
{
    LoopbackTcpServer server;
    Connect(server);
    server.Send({'x', 'y'});
    server.Hangup();
    // The reader stops at the peer's end of stream, and the two bytes sent before the hangup must
    // still be queued.
    ASSERT_TRUE(WaitUntil([&] { return !m_device->IsReaderRunning(); }));
    EXPECT_EQ(m_device->GetState(), CDevice::StateOpen);
    EXPECT_EQ(m_device->GetInputCount(), 2);
    // Sending goes on until the system reports the broken connection.
    int32_t error = 0;
    // The bound of 100 tries keeps the loop finite if no error ever comes; the error expected is
    // 21005.
    for (int i = 0; i < 100 && error == 0; ++i)
        error = ErrorOf([&] { m_device->WriteByte(1); });
    EXPECT_EQ(error, 21005);
    char byte = 0;
    // The failed writes leave the queued input readable.
    EXPECT_EQ(m_device->ReadByte(&byte), 1);
    EXPECT_EQ(byte, 'x');
}

TEST_F(SocketDevice, CloseEndsTheConnectionAtThePeer)
{
    LoopbackTcpServer server;
    Connect(server);
    // A polite server: it ends the connection once the device has said that
    // nothing more comes, which lets Close finish at once.
    bool ended = false;
    std::thread peer(
        [&]
        {
            ended = server.WaitForEnd();
            server.Hangup();
        });
    m_device->Close();
    peer.join();
    // ended is true only if the device's end of stream reached the peer within WaitForEnd's five
    // seconds.
    EXPECT_TRUE(ended);
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
    EXPECT_EQ(m_device->GetInputCount(), 0);
}

TEST_F(SocketDevice, UdpDatagramsGoBothWays)
{
    LoopbackUdpPeer peer;
    // Type 1 is UDP and order 1 swaps, so 0x0102 goes out as 1 then 2.
    ASSERT_EQ(Open(peer.Port(), 1, 1), 0u) << m_device->GetLastErrorMessage();
    EXPECT_EQ(m_device->WriteInteger(0x0102), 2);
    int devicePort = 0;
    // The peer learns the device's port from the datagram's sender and answers there.
    EXPECT_EQ(peer.Receive(&devicePort), (SocketDeviceBytes{1, 2}));
    peer.SendTo(devicePort, {7, 8, 9});
    ASSERT_TRUE(WaitForInput(3));
    CRawInputData* first = m_device->GetRawInputDataQueue().GetItemAt(0);
    // Each of the three bytes of the one datagram carries 3 in Extra1.
    EXPECT_EQ(first->GetExtra1(), 3u);
    CReferencedObject::DropReference(first);
}

TEST_F(SocketDevice, AUdpDeviceReceivesOnTheAddressTheContextNames)
{
    auto* context = new MapContext();
    // The device reads its UDP settings from this context under keys that start with its own name,
    // Wire.
    context->SetName("Settings");
    LoopbackUdpPeer peer;
    // Another loopback address, and (no port given) the server's port.
    context->values["Wire.UDPRecvServer"] = "127.0.0.2";
    ASSERT_EQ(Open(peer.Port(), 1), 0u) << m_device->GetLastErrorMessage();
    m_device->WriteByte(7);
    int from = 0;
    EXPECT_EQ(peer.Receive(&from), SocketDeviceBytes{7});
    EXPECT_EQ(from, peer.Port());
    m_device->Close();

    LoopbackUdpPeer other;
    context->values["Wire.UDPRecvPort"] = std::to_string(other.Port());
    ASSERT_EQ(Open(peer.Port(), 1), 0u) << m_device->GetLastErrorMessage();
    m_device->WriteByte(8);
    EXPECT_EQ(peer.Receive(&from), SocketDeviceBytes{8});
    EXPECT_EQ(from, other.Port());
    context->Release();
}

TEST_F(SocketDevice, OpenFailuresAreRecordedNotThrown)
{
    const struct
    {
        const char* what;
        std::string server;
        int32_t type;
        uint32_t error;
    } cases[] = {
        {"protocol", "127.0.0.1", 2, 21509},
        {"resolve", "no such host.invalid", 0, 21502},
        {"connect", "127.0.0.1", 0, 21504},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int port = 0;
        {
            // The server is destroyed at the end of this block, so a connection to its port finds
            // nobody listening.
            LoopbackTcpServer closed; // a port nobody listens on afterwards
            port = closed.Port();
        }
        CSocketDeviceInfo info;
        info.Server = c.server;
        info.Port = port;
        info.SocketType = c.type;
        m_device->SetDeviceInfo(info);
        // Open reports the failure as its return value instead of throwing, and leaves the device
        // closed for the next case.
        EXPECT_EQ(m_device->Open(), c.error);
        EXPECT_EQ(m_device->GetLastErrorNumber(), static_cast<int32_t>(c.error));
        EXPECT_FALSE(m_device->GetLastErrorMessage().empty());
        EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
    }
}

TEST_F(SocketDevice, AnOpenWhoseReaderEndedAtOnceFails)
{
    // Without a clock the reader cannot stamp bytes and ends as it starts.
    qzxSetRealtimeClock(nullptr);
    // A second device, opened while no clock is installed; the fixture's device stays unopened.
    CSocketDevice* device = new CSocketDevice();
    device->SetName("NoClock");
    LoopbackTcpServer server;
    CSocketDeviceInfo info;
    info.Server = "127.0.0.1";
    info.Port = server.Port();
    device->SetDeviceInfo(info);
    // Open fails with 21504 although the server is listening, and the device stays closed.
    EXPECT_EQ(device->Open(), 21504u);
    EXPECT_EQ(device->GetState(), CDevice::StateClosed);
    EXPECT_NE(device->GetLastErrorMessage().find("0xffffffff"), std::string::npos)
        << device->GetLastErrorMessage();
    device->Release();
}

TEST_F(SocketDevice, ReadsAndWritesNeedAnOpenDevice)
{
    char c = 0;
    int16_t i = 0;
    int32_t l = 0;
    int16_t elements[2] = {};
    const struct
    {
        const char* method;
        std::function<void()> call;
    } cases[] = {
        {"Peek", [&] { m_device->Peek(&c); }},
        {"ReadByte", [&] { m_device->ReadByte(&c); }},
        {"ReadBytes", [&] { m_device->ReadBytes(elements, 2); }},
        {"ReadInteger", [&] { m_device->ReadInteger(&i); }},
        {"ReadLong", [&] { m_device->ReadLong(&l); }},
        {"ReadString", [&] { m_device->ReadString(&c, 1); }},
        {"WriteByte", [&] { m_device->WriteByte(1); }},
        {"WriteBytes", [&] { m_device->WriteBytes(elements, 2); }},
        {"WriteInteger", [&] { m_device->WriteInteger(1); }},
        {"WriteLong", [&] { m_device->WriteLong(1); }},
        {"WriteString", [&] { m_device->WriteString("a", 1); }},
    };
    // The fixture's device is never opened here, so each call must throw.
    for (const auto& k : cases)
    {
        try
        {
            k.call();
            ADD_FAILURE() << k.method << " did not throw";
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 10053u) << k.method;
            EXPECT_EQ(
                std::string(e.ErrMsg()),
                std::string(
                    "The device must be open prior to calling this method\nDevice Name: Wire\nMethod: ") +
                    k.method);
        }
    }
    // None of the failed calls leaves input behind.
    EXPECT_EQ(m_device->GetInputCount(), 0);
}

} // namespace
