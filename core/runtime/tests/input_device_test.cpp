/*
 * Drives input devices through InputFixture. A fake device's Push queues raw records,
 * CInputDevice::PollAll walks every open device, and each poll drains the queue and offers each
 * record to the armed masks, with every offer logged in m_log. The tests pin the order of offers
 * and what happens when masks or devices leave during a walk or a nested walk. Also covered are
 * management mode, one device emulating another, InsertResponse under each collection mode,
 * flushing, sequences and filters, the history's limits and records pushed from other threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "core/runtime/input_history_manager.h"
#include "core/runtime/tests/input_fixture.h"

using namespace tessaly;

using InputDeviceTest = InputFixture;

namespace
{
// Turns offers into "mask:response" strings so a whole sequence compares in one assertion; an
// offer with no response shows as "A:".
std::vector<std::string> Tags(const std::vector<MaskOffer>& offers)
{
    std::vector<std::string> tags;
    for (const MaskOffer& o : offers)
        tags.push_back(o.mask + ":" + o.response);
    return tags;
}
} // namespace

TEST_F(InputDeviceTest, ResponsesReachTheEarliestArmedMaskFirst)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    Arm(device, "A");
    Arm(device, "B");
    Arm(device, "C");
    // Every armed mask is offered a record, in arming order, before the next record is offered.
    // The offer carries the record's own time, 1100, not the clock's.
    device->Push('x', true, 1100);
    device->Push('y', true, 1101);
    CInputDevice::PollAll();
    EXPECT_EQ(Tags(m_log.Offers()), (std::vector<std::string>{"A:x", "B:x", "C:x", "A:y", "B:y", "C:y"}));
    EXPECT_EQ(m_log.Offers()[0].time, 1100u);
}

TEST_F(InputDeviceTest, AMaskThatLeavesDuringAnOfferShortensTheWalk)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    FakeInputMask* a = Arm(device, "A");
    FakeInputMask* b = Arm(device, "B");
    Arm(device, "C");
    // A disarms B and itself when offered a response.
    a->SetOnPoll(
        [&](FakeInputMask& self, CResponseData* response)
        {
            if (response)
            {
                device->DisarmInputMask(b);
                device->DisarmInputMask(&self);
            }
        });
    device->Push('x', true, 1100);
    CInputDevice::PollAll();
    // The walk runs from the last position (A) down; with two masks gone,
    // B's position lies beyond the count and is skipped, C still gets it.
    EXPECT_EQ(Tags(m_log.Offers()), (std::vector<std::string>{"A:x", "C:x"}));
}

TEST_F(InputDeviceTest, EmptyQueueGivesEveryArmedMaskTheSameTime)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    Arm(device, "A");
    Arm(device, "B");
    // With nothing queued, each armed mask is still offered once, with an empty response and the
    // clock's 2000 ms as its time.
    m_clock.SetMilliseconds(2000);
    CInputDevice::PollAll();
    const auto offers = m_log.Offers();
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0].time, 2000u);
    EXPECT_EQ(offers[1].time, 2000u);
    EXPECT_EQ(offers[0].response, "");
}

TEST_F(InputDeviceTest, ManagementModeDropsQueuedInputButKeepsTimeLimitChecks)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    Arm(device, "A");
    // The pushed x never reaches A: A gets only its empty offer, and the queue ends empty.
    device->SignalManagementMode(true);
    device->Push('x', true, 1100);
    CInputDevice::PollAll();
    EXPECT_EQ(Tags(m_log.Offers()), (std::vector<std::string>{"A:"}));
    EXPECT_TRUE(device->GetRawInputDataQueue().IsEmpty());
}

TEST_F(InputDeviceTest, EmulatingDeviceFeedsTheEmulatedDevice)
{
    FakeInputDevice* target = MakeOpenDevice("Target");
    auto* source = new FakeInputDevice();
    source->SetName("Source");
    // Set before Open. Once it emulates another device, the source refuses masks of its own with
    // error 10013.
    source->SetEmulateDevice(target);
    ASSERT_EQ(source->Open(), 0u);
    Arm(target, "T");
    try
    {
        source->CreateInputMask("x", "", 0, 1, 0, false, "", "", "", nullptr, nullptr);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10013u);
    }
    source->Push('x', true, 1234);
    // The source's poll inserts into the target; the target's masks see it
    // on its poll (the target comes first in the list, so on the next pass).
    CInputDevice::PollAll();
    CInputDevice::PollAll();
    const auto offers = m_log.Offers();
    auto it =
        std::find_if(offers.begin(), offers.end(), [](const MaskOffer& o) { return o.response == "x"; });
    ASSERT_NE(it, offers.end());
    EXPECT_EQ(it->time, 1234u);
    // Records fed through to the target are not kept in the source's history, which stays empty.
    CRtePtr<CInputHistoryManager> history;
    history.Attach(source->GetInputHistoryManager());
    EXPECT_EQ(history->GetCount(), 0u);
    EXPECT_EQ(source->GetEmulateDeviceName(), "Target");
}

TEST_F(InputDeviceTest, InsertResponseFollowsTheCollectionMode)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    // In the default collection mode a release ("{-x}") is not queued but a press is. A press
    // passed time 0 is stamped with the clock's 4321.
    device->InsertResponse("{-x}", 0);
    EXPECT_TRUE(device->GetRawInputDataQueue().IsEmpty());
    m_clock.SetMilliseconds(4321);
    device->InsertResponse("x", 0);
    CRawInputData* record = device->GetRawInputDataQueue().GetItem();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetTime(), 4321u);
    // GetItem hands back a reference, which is dropped here.
    CReferencedObject::DropReference(record);
    // In releases-only mode the release is queued and the count reaches 2; a response the device
    // cannot parse adds nothing.
    device->SetCollectionMode(qzReleasesOnly);
    device->InsertResponse("{-x}", 777);
    EXPECT_EQ(device->GetRawInputDataQueue().GetCount(), 2);
    device->InsertResponse("unknown", 0);
    EXPECT_EQ(device->GetRawInputDataQueue().GetCount(), 2);
}

TEST_F(InputDeviceTest, FlushStillDeliversPendingRecords)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    Arm(device, "A");
    bool sawFlush = false;
    // The hook pushes z only when called with flush set. A's offer therefore shows that
    // FlushInputBuffer runs an update and then delivers what that update queued, leaving the queue
    // empty.
    device->SetOnUpdate(
        [&](FakeInputDevice& d, bool flush)
        {
            if (flush)
            {
                sawFlush = true;
                d.Push('z', true, 1500);
            }
        });
    device->FlushInputBuffer();
    EXPECT_TRUE(sawFlush);
    EXPECT_EQ(Tags(m_log.Offers()), (std::vector<std::string>{"A:z"}));
    EXPECT_TRUE(device->GetRawInputDataQueue().IsEmpty());
}

TEST_F(InputDeviceTest, KeySequencesFiltersAndMasks)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    // Until the device declares that it supports sequences, setting the break sequence throws
    // 10082.
    try
    {
        device->SetUserBreakSequence("{CTRL}b");
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10082u);
        EXPECT_STREQ(e.ErrMsg(), "Sequence cannot be modified.");
    }
    device->SetSupportsSequences(true);
    device->SetUserBreakSequence("{CTRL}b");
    EXPECT_EQ(device->GetUserBreakSequence(), "{CTRL}b");

    auto* filter = new FakeFilterDevice();
    // Attaching the same device twice fails the second time and leaves one device attached.
    EXPECT_TRUE(filter->AttachDevice(device));
    EXPECT_FALSE(filter->AttachDevice(device));
    CRtePtr<CRteCollection> attached;
    attached.Attach(filter->GetAttachedDevices());
    EXPECT_EQ(attached->GetCount(), 1u);
    CRawInputFilterData data;
    data.Kind = CRawInputFilterData::KindKeyboard;
    // Filter data reaches the attached filter once; after DetachDevice the same dispatch no longer
    // counts.
    device->DispatchInputFilterData(data, nullptr);
    EXPECT_EQ(filter->GetEventCount(), 1);
    filter->DetachDevice(device);
    device->DispatchInputFilterData(data, nullptr);
    EXPECT_EQ(filter->GetEventCount(), 1);

    CRtePtr<CRteObject> mask;
    // A mask made by CreateInputMask points back at its device; an empty first argument makes it
    // return null.
    mask.Attach(device->CreateInputMask("x", "", 0, 1, 0, false, "", "tag", "", nullptr, nullptr));
    ASSERT_TRUE(mask);
    EXPECT_EQ(static_cast<FakeInputMask*>(mask.Get())->GetDevice(), device);
    EXPECT_EQ(device->CreateInputMask("", "", 0, 1, 0, false, "", "", "", nullptr, nullptr), nullptr);
}

TEST_F(InputDeviceTest, PressAndReleaseEventsFireWithTheResponse)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    device->SetCollectionMode(qzPressesAndReleases);
    // Without any listener the events cost nothing, but records still go to
    // the history in order.
    device->Push('a', true, 1001);
    device->Push('a', false, 1002);
    CInputDevice::PollAll();
    CRtePtr<CInputHistoryManager> history;
    history.Attach(device->GetInputHistoryManager());
    // Both press and release are kept. The second item, at index 2 counting from 1, holds the
    // release as "{-a}".
    ASSERT_EQ(history->GetCount(), 2u);
    CRtePtr<CRteObject> second;
    second.Attach(history->GetItem(2));
    EXPECT_EQ(static_cast<CResponseData*>(second.Get())->GetResponse(), "{-a}");
}

TEST_F(InputDeviceTest, HistoryLimitsAndSnapshots)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    CRtePtr<CInputHistoryManager> history;
    history.Attach(device->GetInputHistoryManager());
    // With a limit of 3 the oldest records go first, so of a to e only c, d and e remain, with c
    // at index 1.
    history->SetMaxCount(3);
    for (char c : std::string("abcde"))
        device->Push(c, true, 1000);
    CInputDevice::PollAll();
    EXPECT_EQ(history->GetCount(), 3u);
    CRtePtr<CRteObject> first;
    first.Attach(history->GetItem(1));
    EXPECT_EQ(static_cast<CResponseData*>(first.Get())->GetResponse(), "c");
    CRtePtr<CRteObject> again;
    again.Attach(history->GetItem(1));
    // Each GetItem builds a new object, so two reads of one index differ. Indexes 0 and past the
    // count give null, and a text index throws.
    EXPECT_NE(first.Get(), again.Get());
    EXPECT_EQ(history->GetItem(0u), nullptr);
    EXPECT_EQ(history->GetItem(4u), nullptr);
    EXPECT_THROW(history->GetItem(std::string_view("a")), CRteException);
    CRtePtr<CResponseDataCollection> snapshot;
    // Clone gives a snapshot holding the three current records.
    snapshot.Attach(history->Clone());
    EXPECT_EQ(snapshot->GetCount(), 3u);

    // Growing the limit empties the history; a limit of 0 keeps nothing.
    history->SetMaxCount(10);
    EXPECT_EQ(history->GetCount(), 0u);
    history->SetMaxCount(0);
    for (char c : std::string("abcde"))
        device->Push(c, true, 1000);
    CInputDevice::PollAll();
    EXPECT_EQ(history->GetCount(), 0u);
    EXPECT_EQ(history->GetItem(1u), nullptr);
    try
    {
        // A limit above 1,048,576 throws 10014.
        history->SetMaxCount(1'048'577);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10014u);
    }
}

// Device threads push while the script thread polls: every record reaches
// the armed mask once, in each thread's order.
TEST_F(InputDeviceTest, DeviceThreadsHandOverToAnArmedMask)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    // Room for 100000 records, well above the 6000 the three threads push in all.
    device->GetRawInputDataQueue().SetSize(100000);
    Arm(device, "A");
    constexpr int kThreads = 3;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [device, t]
            {
                for (int i = 0; i < kEach; ++i)
                    device->Push(static_cast<char>('a' + t), true, static_cast<uint32_t>(i + 1));
            });
    size_t responses = 0;
    std::vector<uint32_t> last(kThreads, 0);
    bool ordered = true;
    // Polls until every record has been offered. The log is cleared on each pass so each offer
    // counts once, and each letter's times must run 1, 2, 3 and so on with no gap or repeat.
    while (responses < kThreads * kEach)
    {
        m_log.Clear();
        CInputDevice::PollAll();
        for (const MaskOffer& o : m_log.Offers())
            if (!o.response.empty())
            {
                const int t = o.response[0] - 'a';
                ordered = ordered && o.time == last[static_cast<size_t>(t)] + 1;
                last[static_cast<size_t>(t)] = o.time;
                ++responses;
            }
    }
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(responses, static_cast<size_t>(kThreads * kEach));
}

// A mask whose reaction closes its device (a script ending the run, say)
// must not pull the drain's objects from under it.
TEST_F(InputDeviceTest, ClosingTheDeviceFromAMaskEndsTheDrainSafely)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    FakeInputMask* a = Arm(device, "A");
    Arm(device, "B");
    // A's reaction closes the device on the first record, so B never sees x and y is never
    // offered. A later pass offers nothing from the closed device.
    a->SetOnPoll([device](FakeInputMask&, CResponseData* response) {
        if (response)
            device->Close();
    });
    device->Push('x', true, 1100);
    device->Push('y', true, 1101);
    CInputDevice::PollAll();
    EXPECT_EQ(Tags(m_log.Offers()), (std::vector<std::string>{"A:x"}));
    EXPECT_EQ(device->GetState(), CDevice::StateClosed);
    CInputDevice::PollAll();
    EXPECT_EQ(m_log.Count(), 1u);
}

// A device released while a pass runs (by another device's mask reaction
// or by its own) is never touched again: the pass goes on with the devices
// after it, each polled once.
TEST_F(InputDeviceTest, ADeviceReleasedDuringAPassIsNotTouchedAgain)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> released; // by A's reaction, in order
        std::vector<std::string> polled;   // updates seen, in order
    };
    // In each row, A's mask releases the listed devices while A's poll runs. Released devices
    // still ahead in the pass are skipped, and A, already polled, is not polled again even when it
    // releases itself.
    const Case cases[] = {
        {"the next device", {"B"}, {"A", "C", "D"}},
        {"the device itself and the next", {"A", "B"}, {"A", "C", "D"}},
        {"the last device", {"D"}, {"A", "B", "C"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> polled;
        std::map<std::string, FakeInputDevice*> devices;
        // Devices are made in the order A to D, and each update hook records its name, so polled
        // shows the walk's order.
        for (const char* name : {"A", "B", "C", "D"})
        {
            FakeInputDevice* d = MakeOpenDevice(name);
            d->SetOnUpdate([&polled, name](FakeInputDevice&, bool) { polled.push_back(name); });
            devices[name] = d;
        }
        bool reacted = false;
        Arm(devices["A"], "M")
            ->SetOnPoll(
                [&](FakeInputMask&, CResponseData* response)
                {
                    if (!response || reacted)
                        return;
                    reacted = true;
                    for (const std::string& name : c.released)
                    {
                        // Closed and let go: its last reference, as a script
                        // that drops the device.
                        devices[name]->Close();
                        devices[name]->Release();
                    }
                });
        devices["A"]->Push('x', true, 1100);
        CInputDevice::PollAll();
        EXPECT_EQ(polled, c.polled);
        // A pass after it visits the rest once each.
        polled.clear();
        CInputDevice::PollAll();
        std::vector<std::string> rest;
        for (const char* name : {"A", "B", "C", "D"})
            if (std::find(c.released.begin(), c.released.end(), name) == c.released.end())
                rest.push_back(name);
        EXPECT_EQ(polled, rest);
        // The devices not released in this row are closed and released, so the next row starts
        // with only its own four.
        for (const auto& [name, d] : devices)
            if (std::find(c.released.begin(), c.released.end(), name) == c.released.end())
            {
                d->Close();
                d->Release();
            }
        m_log.Clear();
    }
}

// A pass that a mask's reaction runs inside a pass: a device the outer pass
// is about to visit, released during the inner one, is skipped by both.
TEST_F(InputDeviceTest, ADeviceReleasedInsideANestedPassIsSkippedByTheOuterOne)
{
    std::vector<std::string> polled;
    std::map<std::string, FakeInputDevice*> devices;
    bool nested = false;
    for (const char* name : {"A", "B", "C", "D"})
    {
        FakeInputDevice* d = MakeOpenDevice(name);
        d->SetOnUpdate([&polled, name](FakeInputDevice&, bool) { polled.push_back(name); });
        devices[name] = d;
    }
    // C lets B go, during the inner pass only.
    devices["C"]->SetOnUpdate(
        [&](FakeInputDevice&, bool)
        {
            polled.push_back("C");
            // B is set to null once released, so a later update of C cannot release it again.
            if (nested && devices["B"])
            {
                devices["B"]->Close();
                devices["B"]->Release();
                devices["B"] = nullptr;
            }
        });
    Arm(devices["A"], "M")
        ->SetOnPoll(
            [&](FakeInputMask&, CResponseData* response)
            {
                if (!response || nested)
                    return;
                nested = true;
                // The nested pass runs inside A's poll: it polls A again, then B, then C, which
                // lets B go, then D. The outer pass then resumes after A, skips B and polls C and
                // D, giving A, A, B, C, D, C, D.
                CInputDevice::PollAll();
            });
    devices["A"]->Push('x', true, 1100);
    CInputDevice::PollAll();
    EXPECT_EQ(polled, (std::vector<std::string>{"A", "A", "B", "C", "D", "C", "D"}));
}
