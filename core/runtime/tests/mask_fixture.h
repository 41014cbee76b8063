// Shared set-up of the input mask, mask manager and run sequence tests: a
// fake keyboard whose masks are real input masks over a set of known keys,
// an owner whose masks can be armed by hand, and a log of every event
// firing (through a stand-in advisor that subscribes to every event).
#pragma once

#include <string>
#include <vector>

#include "core/runtime/event.h"
#include "core/runtime/input_mask.h"
#include "core/runtime/mask_manager.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/tests/input_fixture.h"

// Responses are single characters a to f and x to z.
class TestMask : public CInputMask
{
public:
    CResponseData* AllocateNewResponseData() override { return new tessaly::FakeResponseData(); }
    CAllowableResponseManager* AllocateNewAllowableResponseManager() override
    {
        return new tessaly::FakeAllowableResponseManager("abcdefxyz");
    }
    using CInputMask::SetStatus;

protected:
    ~TestMask() override = default;
};

class TestKeyboard : public tessaly::FakeInputDevice
{
public:
    // The answer of GetAutoResponseIncorrect.
    std::string incorrect = "x";

    std::string GetAutoResponseIncorrect(int32_t, CAllowableResponseManager*, std::string_view) override
    {
        return incorrect;
    }

protected:
    ~TestKeyboard() override = default;
    CRteObject* AllocateNewInputMask() override { return new TestMask(); }
};

// An owner whose masks the test arms and disarms.
class TestOwner : public CRteRunnableInputObject
{
public:
    using CRteRunnableInputObject::ArmInputMasks;
    using CRteRunnableInputObject::DisarmInputMasks;
    using CRteRunnableInputObject::SetSupportsOnsetToOnset;

protected:
    ~TestOwner() override = default;
};

class MaskFixture : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        ms_log = &m_events;
        EventAdvisorServices services;
        ms_advisor = new tessaly::FakeEchoClient();
        services.acquireAdvisor = []() -> CRteObject*
        {
            ms_advisor->AddRef();
            return ms_advisor;
        };
        services.subscribeModules = [](CRteObject* advisor, CRteEvent* event) { event->Subscribe(advisor); };
        // Only the masks' events: the devices fire their own as well.
        services.processEvent = [](CRteObject*, CRteEvent* event, CEventData*)
        {
            CRtePtr<CRteObject> parent;
            parent.Attach(event->GetParent());
            if (ms_log && dynamic_cast<CInputMask*>(parent.Get()))
                ms_log->push_back(event->GetName());
        };
        SetEventAdvisorServices(services);
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
        CRteRunnableInputObject::SetDisplayModuleFolder("/nonexistent-display-folder");
        qzxSetTerminateMode(RteTerminateNone);
        RteTimingModeInfo info{};
        qzxSetTimingModeInfo(&info);
    }
    void TearDown() override
    {
        SetEventAdvisorServices(EventAdvisorServices{});
        ms_log = nullptr;
        ms_advisor = nullptr;
        SetLastRunObject(nullptr);
        SetLastOnsetObject(nullptr);
        qzxSetTerminateMode(RteTerminateNone);
        RteTimingModeInfo info{};
        qzxSetTimingModeInfo(&info);
        InputFixture::TearDown();
        CRteRunnableInputObject::SetDisplayModuleFolder({});
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
    }

    TestKeyboard* MakeKeyboard(const char* name = "Keyboard")
    {
        auto* device = new TestKeyboard();
        device->SetName(name);
        EXPECT_EQ(device->Open(), 0u);
        return device;
    }
    TestOwner* MakeOwner(const char* name = "Stim")
    {
        auto* owner = new TestOwner();
        owner->SetName(name);
        return owner;
    }
    CInputMaskManager* Manager(TestOwner* owner)
    {
        CInputMaskManager* manager = owner->GetInputMaskManager();
        manager->Release(); // the owner keeps it
        return manager;
    }
    // A mask on the device, added to the owner's manager.
    TestMask* AddMask(TestKeyboard* device, TestOwner* owner, const char* allowable, const char* correct,
                      int32_t timeLimit, int32_t maxCount, int32_t endAction = 0,
                      const char* termination = "", bool flush = true)
    {
        CRteObject* object = device->CreateInputMask(allowable, correct, timeLimit, maxCount, endAction,
                                                     flush, termination, "tag", "", nullptr, nullptr);
        auto* mask = dynamic_cast<TestMask*>(object);
        EXPECT_NE(mask, nullptr);
        if (mask && owner)
            Manager(owner)->Add(mask, "");
        return mask;
    }
    void Press(TestKeyboard* device, char key, uint32_t time)
    {
        device->Push(key, true, time);
        device->Poll();
    }
    // Names of the events fired since the last call.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        events.swap(m_events);
        return events;
    }

    std::vector<std::string> m_events;
    static inline std::vector<std::string>* ms_log = nullptr;
    // Any script object serves as the advisor; the fixture's end releases it.
    static inline CRteObject* ms_advisor = nullptr;
};
