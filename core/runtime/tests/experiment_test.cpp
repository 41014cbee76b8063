// The experiment object: start and finish times from the realtime clock,
// the clock-scale and response-time adjustment warnings in the first
// context, and the events it owns.
#include <gtest/gtest.h>

#include <map>

#include "core/runtime/event.h"
#include "core/runtime/experiment.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "tests/fake_clock/fake_clock.h"

using tessaly::FakeClock;

namespace
{

class Context : public CSimpleContext
{
public:
    bool GetAttrib(const std::string& name, std::string& value, int32_t) override
    {
        auto it = attributes.find(name);
        if (it == attributes.end())
            return false;
        value = it->second;
        return true;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t) override
    {
        attributes[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return attributes.count(name) != 0; }
    std::map<std::string, std::string> attributes;
};

bool g_adjusted = false;

class ExperimentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock.Init();
        qzxSetRealtimeClock(&m_clock);
        CRte::SetRTAdjustmentProbe([] { return g_adjusted; });
    }
    void TearDown() override
    {
        ReleaseRte();
        CRte::SetRTAdjustmentProbe(nullptr);
        qzxSetRealtimeClock(nullptr);
        g_adjusted = false;
    }
    FakeClock m_clock;
};

} // namespace

TEST_F(ExperimentTest, NoContextNoClockNothingFails)
{
    qzxSetRealtimeClock(nullptr);
    CRte* rte = qzxGetRte();
    EXPECT_TRUE(RteExists());
    rte->ExperimentStart();
    rte->ExperimentFinish();
    EXPECT_EQ(rte->GetExperimentStartTime(), 0u);
    qzxSetRealtimeClock(&m_clock);
    m_clock.SetScale(1.5);
    rte->ExperimentFinish(); // no context registered: nothing written
    CReferencedObject::DropReference(rte);
    ReleaseRte();
    EXPECT_FALSE(RteExists());
}

TEST_F(ExperimentTest, WarningsGoToTheFirstContext)
{
    auto* context = new Context();
    CRte* rte = qzxGetRte();
    EXPECT_EQ(rte->GetExperimentStartEvent()->GetName(), "ExperimentStart");

    m_clock.SetMilliseconds(1000);
    rte->ExperimentStart();
    EXPECT_EQ(rte->GetExperimentStartTime(), 1000u);
    EXPECT_EQ(context->attributes.count("AWarningRTAdjustment"), 0u);
    g_adjusted = true;
    rte->ExperimentStart();
    EXPECT_EQ(context->attributes["AWarningRTAdjustment"],
              "WARNING: At least one Device/Object is using RTAdjustment.  RT values logged will be affected "
              "by this "
              "setting.");

    const struct
    {
        double scale;
        const char* text; // null: no warning
    } cases[] = {{1.0, nullptr}, {1.0000000001, nullptr}, {1.5, "1.500000000"}, {0.999, "0.999000000"}};
    for (const auto& c : cases)
    {
        context->attributes.erase("Clock.Scale");
        m_clock.SetScale(c.scale);
        m_clock.SetMilliseconds(5000);
        rte->ExperimentFinish();
        EXPECT_EQ(rte->GetExperimentFinishTime(), 5000u);
        if (c.text)
            EXPECT_EQ(context->attributes["Clock.Scale"], c.text) << c.scale;
        else
            EXPECT_EQ(context->attributes.count("Clock.Scale"), 0u) << c.scale;
    }
    CReferencedObject::DropReference(rte);
    context->Release();
}
