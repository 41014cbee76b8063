// The event reader: decoding and queueing of records, the reader thread's
// handling of transfer faults, and the sharing channel.
#include "tempra/driver/tests/support/scripted_tempra.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// Builds one 10-byte record: the type at index 0, the time big-endian in indices 1 to 5 (the casts
// drop any bits above 40), then b6 to b9 at indices 6 to 9.
std::vector<uint8_t> Record(uint8_t type, uint64_t time, uint8_t b6 = 0, uint8_t b7 = 0, uint8_t b8 = 0,
                            uint8_t b9 = 0)
{
    return {type,
            static_cast<uint8_t>(time >> 32),
            static_cast<uint8_t>(time >> 24),
            static_cast<uint8_t>(time >> 16),
            static_cast<uint8_t>(time >> 8),
            static_cast<uint8_t>(time),
            b6,
            b7,
            b8,
            b9};
}

// Concatenates records so that a single HandleEventRecords call sees several of them in order.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> records)
{
    std::vector<uint8_t> out;
    for (auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// Polls pred once a millisecond until it holds or ms has passed, so a threaded test fails with
// false instead of hanging.
template <class Pred> bool EventReaderWaitFor(Pred pred, int ms = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class EventRecords : public ::testing::Test
{
protected:
    std::shared_ptr<FakeUsbTransport> transport = std::make_shared<FakeUsbTransport>();
    // This device is never opened; tests hand records straight to HandleEventRecords, with no
    // reader thread involved.
    CTempraUsbDevice device{transport};
};
} // namespace

TEST_F(EventRecords, AButtonRecordSplitsIntoOneEventPerChangedButton)
{
    // Byte 9 holds 0x05, two changed bits, which the device splits into two events, 0x0001 first,
    // with consecutive event numbers; the last event keeps the combined 0x0005.
    auto data = Record(0, 1000, 0x00, 0x05, 0x00, 0x05);
    device.HandleEventRecords(data.data(), static_cast<uint32_t>(data.size()), 77);
    TEMPRA_EVENT a, b, last, none;
    ASSERT_TRUE(device.PopButtonEvent(a));
    ASSERT_TRUE(device.PopButtonEvent(b));
    EXPECT_FALSE(device.PopButtonEvent(none));
    EXPECT_EQ(a.buttonDeltas, 0x0001);
    EXPECT_EQ(b.buttonDeltas, 0x0004);
    EXPECT_EQ(b.eventNumber, a.eventNumber + 1);
    // The host time is the 77 passed to HandleEventRecords, not anything from the record.
    EXPECT_EQ(a.hostTime, 77u);
    device.GetLastButtonEvent(last);
    EXPECT_EQ(last.buttonDeltas, 0x0005);
    EXPECT_TRUE(TempraEventIsPressing(a, 1));
    EXPECT_FALSE(TempraEventIsPressing(a, 0));
    EXPECT_FALSE(TempraEventIsChanging(a, 17));
}

TEST_F(EventRecords, ARecordWithoutChangesIsDropped)
{
    auto first = Record(0, 1, 0, 1, 0, 1);
    device.HandleEventRecords(first.data(), 10, 1);
    auto idle = Record(0, 2, 0, 3, 0, 0);
    // This record's byte 9 is zero, so nothing changed and it is dropped even though its byte 7
    // differs; the last event stays the one from time 1 with states 1.
    device.HandleEventRecords(idle.data(), 10, 2);
    TEMPRA_EVENT last;
    device.GetLastButtonEvent(last);
    EXPECT_EQ(last.deviceTime, 1u);
    EXPECT_EQ(last.buttonStates, 1);
}

TEST_F(EventRecords, DeviceTimeTakesFortyBits)
{
    uint8_t raw[10] = {0, 0x01, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0};
    // The five time bytes 0x01 00 00 00 10 give 2^32 + 16, which a 32-bit decode would cut to 16.
    EXPECT_EQ(TempraDecodeEvent(raw, 0).deviceTime, (uint64_t{1} << 32) + 16);
}

TEST_F(EventRecords, CountCheckReportsAMismatchOnceArmed)
{
    // Of the type-2 records, only the one after arming with 0 counts; the run yields exactly one
    // status event, of type 1 and code 3.
    auto data = Join({Record(2, 0, 0, 0, 0, 7), // not armed yet: ignored
                      Record(2, 0, 0, 0, 0, 0), Record(0, 1, 0, 0x3F, 0, 0x3F), Record(2, 0, 0, 0, 0, 6),
                      Record(2, 0, 0, 0, 0, 7)});
    device.HandleEventRecords(data.data(), static_cast<uint32_t>(data.size()), 5);
    TEMPRA_EVENT e, none;
    ASSERT_TRUE(device.PopStatusEvent(e));
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.statusCode, 3);
    EXPECT_FALSE(device.PopStatusEvent(none));
}

TEST_F(EventRecords, StatusAndOverflowKeepTheirOrderBesideButtons)
{
    auto data = Join(
        {Record(0, 1, 0, 1, 0, 1), Record(1, 2, 9), Record(5, 3), Record(0, 4, 0, 0, 0, 1), Record(99, 5)});
    data.push_back(0); // a partial record at the end is not read
    device.HandleEventRecords(data.data(), static_cast<uint32_t>(data.size()), 5);
    TEMPRA_EVENT s1, s2, b1, b2;
    ASSERT_TRUE(device.PopStatusEvent(s1));
    ASSERT_TRUE(device.PopStatusEvent(s2));
    EXPECT_EQ(s1.statusCode, 9);
    EXPECT_EQ(s2.statusCode, 5);
    ASSERT_TRUE(device.PopButtonEvent(b1));
    ASSERT_TRUE(device.PopButtonEvent(b2));
    EXPECT_EQ(b1.deviceTime, 1u);
    EXPECT_EQ(b2.deviceTime, 4u);
}

namespace
{
class EventReader : public ::testing::Test, public ScriptedFixture
{
protected:
    void SetUp() override
    {
        // Set before Open, so the readers started by the open retry after a failure after 1 ms
        // instead of the default delay.
        device->m_backoffMs = 1;
        ASSERT_EQ(device->Open(""), 0);
    }
    // Drains the whole status queue and counts only events with this code; all others are
    // discarded too.
    int StatusCount(uint8_t code)
    {
        int n = 0;
        TEMPRA_EVENT e;
        while (device->PopStatusEvent(e))
            n += e.statusCode == code;
        return n;
    }
};
} // namespace

TEST_F(EventReader, QueuesEventsStampedWithTheHostTime)
{
    // Taken before the push, so the stamped host time must fall between this value and a reading
    // taken after the pop.
    uint64_t before = ScriptedHostTime();
    fake->PushIn(0x82, Record(0, 123, 0, 2, 0, 2));
    TEMPRA_EVENT e;
    ASSERT_TRUE(EventReaderWaitFor([&] { return device->PopButtonEvent(e); }));
    EXPECT_EQ(e.deviceTime, 123u);
    EXPECT_GE(e.hostTime, before);
    EXPECT_LE(e.hostTime, ScriptedHostTime());
}

namespace
{
// How every reader takes failing completions: each one counts, four in a row
// or a removed device end the reader for good, time-outs count nothing.
struct ReaderFault
{
    const char* what;
    // The completions the fake endpoint hands out in order, one to each read the reader posts.
    std::vector<UsbStatus> completions;
    // Whether those completions must end the reader for good rather than let it go on reading.
    bool stops;
};
const ReaderFault kReaderFaults[] = {
    {"time-outs are not failures",
     {UsbStatus::Timeout, UsbStatus::Timeout, UsbStatus::Timeout, UsbStatus::Timeout, UsbStatus::Timeout},
     false},
    {"three failures are survived", {UsbStatus::Failed, UsbStatus::Cancelled, UsbStatus::Failed}, false},
    {"four failures of any kind stop it",
     {UsbStatus::Failed, UsbStatus::Cancelled, UsbStatus::Failed, UsbStatus::Failed},
     true},
    {"a removed device stops it at once", {UsbStatus::Removed}, true},
};
} // namespace

TEST_F(EventReader, FaultsAndHowTheReaderTakesThem)
{
    // Each case opens a box of its own on the same path, whose sharing channel
    // the fixture's open box would hold.
    ASSERT_EQ(device->Close(), 0);
    for (const ReaderFault& c : kReaderFaults)
    {
        SCOPED_TRACE(c.what);
        // A fresh fixture per case, so a reader stopped by one case does not carry over into the
        // next.
        ScriptedFixture f;
        f.device->m_backoffMs = 1;
        ASSERT_EQ(f.device->Open(""), 0);
        for (UsbStatus s : c.completions)
            f.fake->FailIn(0x82, s);
        if (c.stops)
        {
            // A stopped reader leaves no read pending and posts one status event with code 7.
            EXPECT_TRUE(EventReaderWaitFor([&] { return f.fake->PendingReads(0x82) == 0; }));
            TEMPRA_EVENT e;
            ASSERT_TRUE(EventReaderWaitFor([&] { return f.device->PopStatusEvent(e); }));
            EXPECT_EQ(e.statusCode, 7);
            // Stopped for good: it does not post again.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Still nothing pending after 20 ms: the reader did not post a new read.
            EXPECT_EQ(f.fake->PendingReads(0x82), 0u);
        }
        else
        {
            // A reader that survived still turns a pushed button record into an event.
            f.fake->PushIn(0x82, Record(0, 9, 0, 1, 0, 1));
            TEMPRA_EVENT e;
            EXPECT_TRUE(EventReaderWaitFor([&] { return f.device->PopButtonEvent(e); }));
        }
    }
}

TEST_F(EventReader, CloseEndsTheReaderWhileReadsArePending)
{
    // An open box keeps two reads pending on 0x82; Close must finish them both without the reader
    // reporting the code-7 stop that a fault produces.
    EXPECT_EQ(fake->PendingReads(0x82), 2u);
    EXPECT_EQ(device->Close(), 0);
    EXPECT_EQ(fake->PendingReads(0x82), 0u);
    EXPECT_EQ(StatusCount(7), 0);
}

TEST_F(EventReader, AnotherOpenerLearnsTheSerialThroughTheSharingChannel)
{
    // A second device on the same transport while the fixture holds the box: enumeration gets the
    // serial over the sharing channel, but selecting that serial or opening it gives -8.
    CTempraUsbDevice second(transport);
    uint8_t count = 0;
    std::string list = "x";
    EXPECT_EQ(second.Enumerate(nullptr, count, list), 0);
    EXPECT_EQ(list, "TP000123");
    std::string serial = "tp000123";
    EXPECT_EQ(second.Enumerate(&serial, count, list), -8);
    EXPECT_EQ(second.Open("TP000123"), -8);
    // The holder keeps serving: a second question gets the same answer.
    EXPECT_EQ(TempraQueryPipeSerial(TempraSharingChannelName(device->DevicePath())), "TP000123");
}

TEST(TempraSharing, AnAbsentHolderAnswersEmpty)
{
    // Asking a channel that no holder serves gives an empty serial.
    EXPECT_EQ(TempraQueryPipeSerial(TempraSharingChannelName("/nobody/holds/this")), "");
}

// The analog-in and audio-in readers take failures as the event reader does.
TEST(StreamReaders, FailuresCountAndARemovedDeviceStops)
{
    // The same fault table is run against both stream endpoints, each in a fresh fixture.
    for (uint8_t endpoint : {uint8_t(0x88), uint8_t(0x86)})
    {
        for (const ReaderFault& c : kReaderFaults)
        {
            SCOPED_TRACE(std::string(c.what) + (endpoint == 0x88 ? " (analog in)" : " (audio in)"));
            ScriptedFixture f;
            f.device->m_backoffMs = 1;
            ASSERT_EQ(f.device->Open(""), 0);
            for (UsbStatus s : c.completions)
                f.fake->FailIn(endpoint, s);
            if (c.stops)
            {
                // For these readers a stop is checked only by the absence of a pending read, with
                // no status event expected.
                EXPECT_TRUE(EventReaderWaitFor([&] { return f.fake->PendingReads(endpoint) == 0; }));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_EQ(f.fake->PendingReads(endpoint), 0u);
            }
            else
            {
                // A scripted failure completes a read as it is submitted, so
                // a read stays pending only once the reader has taken every
                // failure and read again, however slowly it gets there.
                EXPECT_TRUE(EventReaderWaitFor([&] { return f.fake->PendingReads(endpoint) > 0; }));
            }
        }
    }
}
