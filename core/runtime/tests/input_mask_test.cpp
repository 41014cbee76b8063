/*
 * Tests how input masks check their arguments at creation, record and judge key presses, expire,
 * end on a termination response and plan automatic responses, and how a mask manager coordinates
 * the masks of one owner. Each test builds its keyboards, owners and masks through MaskFixture,
 * arms them with ArmInputMasks after setting an onset time, and drives input with Press, which
 * queues a key and polls the device. Expected event sequences come from TakeEvents, which returns
 * and clears the names logged since the previous call. Failures are checked by their error number,
 * through InputMaskErrorOf or a direct catch of CRteException.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "common/rte_exception.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/tests/mask_fixture.h"
#include "core/script/pcode_callbacks.h"

namespace
{

// Runs the action and returns the error number of a CRteException it throws, or 0 if it returns
// normally; exceptions of any other type pass through to the test.
int32_t InputMaskErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CRteException& e)
    {
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

class InputMaskTest : public MaskFixture
{
};

// A filter that refuses one key.
class RefuseFilter : public CInputMaskFilter
{
public:
    char refused = 'b';
    // Refuses a response only when it is exactly the one-character string of refused; every other
    // response passes.
    bool FilterResponse(CResponseData* response) override
    {
        return response->GetResponse() != std::string(1, refused);
    }

protected:
    ~RefuseFilter() override = default;
};

} // namespace

TEST_F(InputMaskTest, CreationChecksContent)
{
    TestKeyboard* device = MakeKeyboard();
    struct Case
    {
        const char* allowable;
        const char* correct;
        int32_t timeLimit;
        const char* termination;
        const char* options;
        // The error number CreateInputMask is expected to throw for this row, or 0 if creation
        // must succeed.
        int32_t error;
    } cases[] = {
        {"abc", "a", -1, "", "", 0},
        {"abc", "a", -2, "", "", 0},
        {"abc", "a", -3, "", "", 0},
        {"abc", "a", -4, "", "", 10092},
        {"abc", "ab", 1000, "", "", 0}, // two tokens, both allowable
        {"abc", "ax", 1000, "", "", 10018},
        {"abc{ANY}", "{ANY},c", 1000, "", "", 0},
        {"abc", "{ANY", 1000, "", "", 10000}, // an open group is named
        {"abc", "a}", 1000, "", "", 0},       // a lone closing brace is dropped
        {"abc", "a", 1000, "x", "", 10019},
        {"abc", "a", 1000, "zz", "", 10017},
        {"abc", "a", 1000, "", "AutoResponseEnabled:no", 0},
        {"abc", "a", 1000, "", "Speed:3", 10020},
        {"abc", "a", 1000, "", "AutoResponseEnabled", 10021},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.correct) + " / " + c.termination + " / " + c.options);
        CRteObject* created = nullptr;
        int32_t error = InputMaskErrorOf(
            [&]
            {
                created = device->CreateInputMask(c.allowable, c.correct, c.timeLimit, 1, 0, true,
                                                  c.termination, "", c.options, nullptr, nullptr);
            });
        EXPECT_EQ(error, c.error);
        // A mask must be returned exactly when no error is expected; a throwing call leaves
        // created at nullptr.
        EXPECT_EQ(created != nullptr, c.error == 0);
        if (created)
            created->Release();
    }
    // Besides its number, the error for an unclosed group must quote the offending text in its
    // message.
    try
    {
        device->CreateInputMask("abc", "{ab", 1000, 1, 0, true, "", "", "", nullptr, nullptr);
        FAIL();
    }
    catch (const CRteException& e)
    {
        EXPECT_NE(std::string(e.ErrMsg()).find("{ab"), std::string::npos);
    }
}

TEST_F(InputMaskTest, EchoClientsAndReservedObjectAreChecked)
{
    TestKeyboard* device = MakeKeyboard();
    auto* list = new CRteCollection(true, true, true);
    auto* echo = new tessaly::FakeEchoClient();
    list->Add(echo, "");
    CRteObject* mask = device->CreateInputMask("abc", "a", 1000, 1, 0, true, "", "", "", list, nullptr);
    ASSERT_NE(mask, nullptr);
    // Adding a response data object to the list that was accepted a moment ago makes the same call
    // fail.
    list->Add(new tessaly::FakeResponseData(), "");
    EXPECT_EQ(InputMaskErrorOf(
                  [&] { device->CreateInputMask("abc", "a", 1000, 1, 0, true, "", "", "", list, nullptr); }),
              10023);
    // Passing the echo client as the last argument, rather than in the list, is refused with its
    // own error.
    EXPECT_EQ(InputMaskErrorOf(
                  [&] { device->CreateInputMask("abc", "a", 1000, 1, 0, true, "", "", "", nullptr, echo); }),
              10024);
}

// Each row pairs a correct-response text with the accuracy expected for the recorded response
// "ab": it is judged correct against "ab" and "b,ab" but not against "a,b".
TEST_F(InputMaskTest, ResponsesAreRecordedUntilTheMaxCount)
{
    TestKeyboard* device = MakeKeyboard();
    TestOwner* owner = MakeOwner();
    struct Case
    {
        const char* correct;
        int32_t acc;
    } cases[] = {{"ab", 1}, {"a,b", 0}, {"b,ab", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.correct);
        // Max count 2, so the second allowable press ends the mask.
        TestMask* mask = AddMask(device, owner, "ab", c.correct, 5000, 2);
        owner->SetRTAdjustment(3);
        owner->SetOnsetTime(1000);
        owner->ArmInputMasks();
        TakeEvents();
        Press(device, 'a', 1100);
        EXPECT_EQ(mask->GetStatus(), qzStatusArmed);
        Press(device, 'q', 1150); // not allowable: dropped
        Press(device, 'b', 1200);
        EXPECT_EQ(mask->GetStatus(), qzStatusMaxCount);
        EXPECT_EQ(mask->GetResponse(), "ab");
        // The expected 203 is the press time 1200 less the onset 1000, plus the adjustment of 3
        // set above.
        EXPECT_EQ(mask->GetResponseTime(), 203);
        EXPECT_EQ(mask->GetTime(), 1200);
        EXPECT_EQ(mask->GetAccuracy(), c.acc);
        EXPECT_EQ(owner->GetRESP(), "ab");
        EXPECT_EQ(owner->GetRT(), 203);
        EXPECT_EQ(owner->GetACC(), c.acc);
        EXPECT_EQ(owner->GetDEVICE(), "Keyboard");
        std::vector<std::string> expected = {
            "Press",          "RESPChanged", "Press", "RESPChanged", c.acc ? "Correct" : "Incorrect",
            "MaxCountReached"};
        EXPECT_EQ(TakeEvents(), expected);
        CResponseDataCollection* responses = mask->GetResponseDataCollection();
        EXPECT_EQ(responses->GetCount(), 2u);
        responses->Release();
        // Resetting the manager before the next row keeps only one armed mask on the owner at a
        // time.
        CRtePtr<CInputMaskManager> manager;
        manager = Manager(owner);
        manager->Reset();
    }
}

TEST_F(InputMaskTest, TimeLimitsExpireOnlyWhenFinite)
{
    TestKeyboard* device = MakeKeyboard();
    TestOwner* owner = MakeOwner();
    // Negative limits must never expire, 0 must expire on the first poll, and 500 must expire only
    // once the clock reaches the onset plus 500.
    for (int32_t limit : {-1, -2, -3, 0, 500})
    {
        SCOPED_TRACE(limit);
        TestMask* mask = AddMask(device, owner, "abc", "a", limit, 1);
        owner->SetOnsetTime(1000);
        m_clock.SetMilliseconds(1000);
        owner->ArmInputMasks();
        // For the 500 ms limit the clock stops one millisecond short of 1500, so the mask must
        // still be armed; every other limit is polled at the onset itself.
        m_clock.SetMilliseconds(limit == 500 ? 1499 : 1000);
        device->Poll();
        EXPECT_EQ(mask->GetStatus(), limit == 0 ? qzStatusTimeout : qzStatusArmed);
        // A time far past any finite limit used here, so only the negative limits stay armed.
        m_clock.SetMilliseconds(1500 + 100000);
        device->Poll();
        EXPECT_EQ(mask->GetStatus(), limit >= 0 ? qzStatusTimeout : qzStatusArmed);
        Manager(owner)->Reset();
    }
}

TEST_F(InputMaskTest, FlushedResponsesBeforeOnsetAndRefusedResponsesAreIgnored)
{
    TestKeyboard* device = MakeKeyboard();
    TestOwner* owner = MakeOwner();
    TestMask* mask = AddMask(device, owner, "abc", "a", 5000, 3);
    auto* filter = new RefuseFilter();
    mask->AttachFilter(filter);
    owner->SetOnsetTime(1000);
    owner->ArmInputMasks();
    // The press at 999 comes before the onset of 1000 and is expected to be dropped since the mask
    // flushes; 'b' is refused by the filter, so 'c' alone is recorded.
    Press(device, 'a', 999);
    Press(device, 'b', 1010);
    Press(device, 'c', 1020);
    EXPECT_EQ(mask->GetResponse(), "c");
    // A filter serves one mask only.
    TestMask* other = AddMask(device, owner, "abc", "a", 5000, 3);
    other->AttachFilter(filter);
    // Once detached from the first mask, the filter can be attached to the second, and
    // GetInputMask then reports that second mask.
    mask->DetachFilter(filter);
    other->AttachFilter(filter);
    CRtePtr<CInputMask> served;
    served.Attach(filter->GetInputMask());
    EXPECT_EQ(served.Get(), other);
}

TEST_F(InputMaskTest, TerminationResponseEndsAtOnceAndAppliesTheEndAction)
{
    TestKeyboard* device = MakeKeyboard();
    TestOwner* owner = MakeOwner();
    // Max count is 5, so only the termination response 'z' can end this mask after two presses.
    TestMask* mask = AddMask(device, owner, "abcz", "a", 5000, 5, qzEndResponseActionJump, "z");
    owner->SetOnsetTime(1000);
    owner->ArmInputMasks();
    owner->SetOnsetTimeEligibleForStats(true);
    Press(device, 'a', 1100);
    Press(device, 'z', 1200);
    EXPECT_EQ(mask->GetStatus(), qzStatusTerminationResponse);
    EXPECT_EQ(mask->GetResponse(), "az");
    // The jump end action is visible through the global terminate mode, and ending the mask clears
    // the owner's onset eligibility flag set just before.
    EXPECT_EQ(qzxGetTerminateMode(), RteTerminateAndJump);
    EXPECT_FALSE(owner->GetOnsetTimeEligibleForStats());
}

TEST_F(InputMaskTest, TerminateAndTimeoutNeedAnArmedMask)
{
    TestKeyboard* device = MakeKeyboard();
    TestOwner* owner = MakeOwner();
    // An empty correct response, so the empty response left after a timeout is judged correct.
    TestMask* mask = AddMask(device, owner, "abc", "", 5000, 1);
    owner->SetOnsetTime(1000);
    owner->ArmInputMasks();
    TakeEvents();
    mask->Arm(); // re-arming changes nothing
    EXPECT_TRUE(TakeEvents().empty());
    mask->Terminate();
    EXPECT_EQ(mask->GetStatus(), qzStatusTerminated);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Terminate"});
    // Once terminated, neither Terminate nor Timeout is accepted until the mask is armed again.
    EXPECT_EQ(InputMaskErrorOf([&] { mask->Terminate(); }), 10022);
    EXPECT_EQ(InputMaskErrorOf([&] { mask->Timeout(); }), 10060);

    mask->Arm();
    mask->Timeout();
    EXPECT_EQ(mask->GetStatus(), qzStatusTimeout);
    // An empty response matches the empty correct response.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Correct", "Omission", "TimeLimitReached"}));
    EXPECT_EQ(InputMaskErrorOf([&] { mask->Terminate(); }), 10022);
}

TEST_F(InputMaskTest, AutomaticResponsesArePlannedAndPerformed)
{
    qzxSetAutoResponseEnabled(true);
    TestKeyboard* device = MakeKeyboard();
    device->SetAutoResponseSupported(true);
    device->SetAutoResponseCorrectProbability(CPercentageText(1.0));
    TestOwner* owner = MakeOwner();
    std::set<std::string> seen;
    // Forty runs give every token of the three-entry correct list a chance to be drawn.
    for (int run = 0; run < 40; ++run)
    {
        TestMask* mask = AddMask(device, owner, "abc", "a,b,c", 1000, 1);
        // The onset follows the clock, which each run advances by the planned delay.
        owner->SetOnsetTime(m_clock.GetTime());
        owner->ArmInputMasks();
        CRtePtr<CAutoResponseCollection> plan;
        plan.Attach(mask->GetAutoResponseCollection());
        ASSERT_EQ(plan->GetCount(), 1u);
        CRtePtr<CAutoResponse> entry;
        // Plan entries are fetched by a 1-based index.
        entry.Attach(dynamic_cast<CAutoResponse*>(plan->GetItem(1u)));
        seen.insert(entry->GetResponse());
        EXPECT_GE(entry->GetDelay(), 250);
        EXPECT_LE(entry->GetDelay(), 750);
        m_clock.AdvanceMilliseconds(static_cast<uint32_t>(entry->GetDelay()));
        device->Poll(); // performs it: the device queues the response
        EXPECT_NE(entry->GetResponseTime(), CAutoResponse::kPending);
        device->Poll(); // the queued response reaches the mask
        EXPECT_EQ(mask->GetResponse(), entry->GetResponse());
        Manager(owner)->Reset();
    }
    // Every token of the list is drawn, and nothing outside it.
    EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));

    // Incorrect responses: the device's text plus the termination response,
    // one planned entry per response, spaced by the device's delay.
    device->SetAutoResponseCorrectProbability(CPercentageText(0.0));
    // With no correct responses drawn, the plan is built from this text, "xy", plus the
    // termination response "z", hence three entries.
    device->incorrect = "xy";
    TestMask* mask = AddMask(device, owner, "abcxyz", "a", 1000, 1, 0, "z");
    owner->ArmInputMasks();
    CRtePtr<CAutoResponseCollection> plan;
    plan.Attach(mask->GetAutoResponseCollection());
    ASSERT_EQ(plan->GetCount(), 3u);
    std::vector<int32_t> delays;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        CRtePtr<CAutoResponse> entry;
        entry.Attach(dynamic_cast<CAutoResponse*>(plan->GetItem(i)));
        delays.push_back(entry->GetDelay());
    }
    // Successive entries are expected 30 ms apart; only the differences are checked, not the first
    // delay.
    EXPECT_EQ(delays[1] - delays[0], 30);
    EXPECT_EQ(delays[2] - delays[1], 30);
    qzxSetAutoResponseEnabled(false);
}

class MaskManagerTest : public MaskFixture
{
};

TEST_F(MaskManagerTest, OneMaskEndingDisarmsTheOthersAtTheNextPoll)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    TestKeyboard* pad = MakeKeyboard("Pad");
    TestOwner* owner = MakeOwner();
    CInputMaskManager* manager = Manager(owner);
    TestMask* first = AddMask(keys, owner, "abc", "a", 5000, 1);
    TestMask* second = AddMask(pad, owner, "abc", "a", 5000, 1);
    // Masks added but not yet armed do not make the manager pending.
    EXPECT_FALSE(manager->IsPending()); // unarmed masks
    owner->SetOnsetTime(1000);
    owner->ArmInputMasks();
    EXPECT_TRUE(manager->IsPending());
    EXPECT_EQ(manager->CountPending(), 2);
    TakeEvents();
    Press(keys, 'a', 1100);
    EXPECT_EQ(first->GetStatus(), qzStatusMaxCount);
    // As soon as one mask reaches its max count the manager stops being pending, although the
    // other mask keeps its armed status until the callbacks run.
    EXPECT_FALSE(manager->IsPending());
    EXPECT_EQ(second->GetStatus(), qzStatusArmed);
    TakeEvents();
    // Running the queued callbacks disarms the remaining mask, which fires Disarm then Omission,
    // and leaves the manager's callback id at 0.
    RunPcodeCallbacks();
    EXPECT_EQ(second->GetStatus(), qzStatusDisarmed);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Disarm", "Omission"}));
    EXPECT_EQ(manager->GetCallbackId(), 0);
    // The owner's response and device come from the mask that ended, so only its one response is
    // in the manager's collection.
    EXPECT_EQ(owner->GetRESP(), "a");
    EXPECT_EQ(owner->GetDEVICE(), "Keys");
    CRtePtr<CResponseDataCollection> responses;
    responses.Attach(manager->GetResponseDataCollection());
    EXPECT_EQ(responses->GetCount(), 1u);
}

TEST_F(MaskManagerTest, StaysPendingUntilEveryMaskTimedOut)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    TestOwner* owner = MakeOwner();
    CInputMaskManager* manager = Manager(owner);
    // Limits of 100 and 200 ms from the onset of 1000: at 1150 only the shorter has expired and at
    // 1250 both have.
    TestMask* shorter = AddMask(keys, owner, "abc", "a", 100, 1);
    TestMask* longer = AddMask(keys, owner, "abc", "a", 200, 1);
    owner->SetOnsetTime(1000);
    owner->ArmInputMasks();
    m_clock.SetMilliseconds(1150);
    keys->Poll();
    EXPECT_EQ(shorter->GetStatus(), qzStatusTimeout);
    EXPECT_TRUE(manager->IsPending());
    m_clock.SetMilliseconds(1250);
    keys->Poll();
    EXPECT_EQ(longer->GetStatus(), qzStatusTimeout);
    EXPECT_FALSE(manager->IsPending());
}

TEST_F(MaskManagerTest, AMaskBelongsToOneManager)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    TestOwner* owner = MakeOwner("One");
    TestOwner* other = MakeOwner("Two");
    TestMask* mask = AddMask(keys, owner, "abc", "a", 100, 1);
    try
    {
        Manager(other)->Add(mask, "");
        FAIL();
    }
    catch (const CRteException& e)
    {
        // A mask already held by one manager is refused by another, which stays empty.
        EXPECT_EQ(e.ErrNum(), 10049u);
    }
    EXPECT_EQ(Manager(other)->GetCount(), 0u);
    // The extra reference keeps the mask alive after removal so its state can still be read;
    // removal clears its allowable response and device.
    mask->AddRef();
    Manager(owner)->Remove(1u);
    EXPECT_EQ(mask->GetAllowableResponse(), "");
    CRtePtr<CInputDevice> device;
    device.Attach(mask->GetInputDevice());
    EXPECT_EQ(device.Get(), nullptr);
    mask->Release();
}

TEST_F(MaskManagerTest, AutomaticResponsesGoToTheFirstMaskOnly)
{
    qzxSetAutoResponseEnabled(true);
    TestOwner* owner = MakeOwner();
    std::vector<TestMask*> masks;
    for (const char* name : {"K1", "K2", "K3"})
    {
        TestKeyboard* device = MakeKeyboard(name);
        device->SetAutoResponseSupported(true);
        masks.push_back(AddMask(device, owner, "abc", "a", 1000, 1));
    }
    owner->SetOnsetTime(1000);
    owner->ArmInputMasks();
    std::vector<bool> enabled;
    for (TestMask* mask : masks)
        enabled.push_back(mask->GetAutoResponseEnabled());
    // Only the first mask added to the manager gets automatic responses, even though all three
    // devices support them.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false}));
    qzxSetAutoResponseEnabled(false);
}

TEST_F(MaskManagerTest, EventsAreNamedByOwnerDeviceAndIndex)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    TestOwner* owner = MakeOwner("Probe");
    AddMask(keys, owner, "abc", "a", 100, 1);
    AddMask(keys, owner, "abc", "a", 100, 1);
    CRtePtr<CEventManager> events;
    events.Attach(CEventManager::Instance());
    // Event names join the owner name, the device name with the mask's 1-based index on that
    // device, and the event.
    for (const char* name : {"Probe.Keys(1).Press", "Probe.Keys(2).Press", "Probe.Keys(2).Omission"})
    {
        CRtePtr<CRteEvent> event;
        event.Attach(events->Get(name));
        EXPECT_NE(event.Get(), nullptr) << name;
    }
}
