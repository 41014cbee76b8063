// Shared set-up of the input framework tests: a fake clock installed as the
// realtime clock, the yield loop's settings at their defaults, and at the
// end every object of the test shut down and released, as the module's end
// does.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/object/basekit_strings.h"
#include "core/object/rte_object.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/yield.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

// A context of one level whose attributes the test sets.
class MapContext : public CSimpleContext
{
public:
    std::map<std::string, std::string> values;
    bool GetAttrib(const std::string& name, std::string& value, int32_t) override
    {
        auto it = values.find(name);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override
    {
        values[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return values.count(name) != 0; }
};

class InputFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureBaseKitStrings();
        m_clock.SetMilliseconds(1000);
        qzxSetRealtimeClock(&m_clock);
        ResetRteYieldState();
    }
    void TearDown() override
    {
        CDevice::ReleaseDeviceManager();
        CTaskScheduleManager::ReleaseGlobal();
        CEventManager::DeleteInstance();
        CRteObject::ReleaseAll();
        qzxSetRealtimeClock(nullptr);
        ResetRteYieldState();
    }

    // A named, opened fake device; the fixture releases it.
    tessaly::FakeInputDevice* MakeOpenDevice(const char* name)
    {
        auto* device = new tessaly::FakeInputDevice();
        device->SetName(name);
        EXPECT_EQ(device->Open(), 0u);
        return device;
    }
    // A stand-in mask armed on the device, logging into m_log.
    tessaly::FakeInputMask* Arm(tessaly::FakeInputDevice* device, const char* tag)
    {
        auto* mask = new tessaly::FakeInputMask();
        mask->SetTag(tag);
        mask->SetLog(&m_log);
        device->ArmInputMask(mask);
        return mask;
    }

    tessaly::FakeClock m_clock;
    tessaly::OfferLog m_log;
};
