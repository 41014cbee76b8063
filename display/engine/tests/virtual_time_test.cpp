// The display's vertical blanks in virtual time for a whole run: the
// setting that picks them, and the run's clocks following the blanks' time
// once a display opens (aligned to the clock's zero, never going back,
// left again when the back-end goes).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/runtime/clock.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_platform.h"
#include "platform/clock/counter.h"
#include "platform/display/display_backend.h"
#include "platform/display/vertical_blank.h"
#include "tests/fake_clock/reading_clock.h"

using namespace tessaly::display;

namespace
{

// A realtime clock over the clocks' counter, as the run's clock reads it.
// A reading may take its time before it reads the counter, as on a loaded
// machine or in a sanitizer build.
class CounterClock final : public tessaly::ReadingClock
{
public:
    explicit CounterClock(std::chrono::microseconds readingTime = {}) : m_readingTime(readingTime) {}
    int OnInit() override
    {
        m_start = qzxGetClockCounter();
        return 1;
    }
    uint64_t GetTimeMicrosec() override
    {
        const auto until = std::chrono::steady_clock::now() + m_readingTime;
        while (std::chrono::steady_clock::now() < until)
        {
        }
        return (qzxGetClockCounter() - m_start) / 10;
    }

private:
    const std::chrono::microseconds m_readingTime;
    uint64_t m_start = 0;
};

// Sets an environment variable for the scope (unset for a null value).
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }

private:
    void Set(const char* value)
    {
        if (value)
            ::setenv(m_name, value, 1);
        else
            ::unsetenv(m_name);
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

class VirtualTimeTest : public ::testing::Test
{
protected:
    void SetUp() override { CDisplayPlatform::SetBackend(nullptr); }
    void TearDown() override
    {
        CDisplayPlatform::SetBackend(nullptr);
        qzxSetRealtimeClock(nullptr);
    }
};

TEST_F(VirtualTimeTest, TheSettingPicksTheBlankSource)
{
    struct Case
    {
        const char* backend;
        const char* blank;
        std::optional<BlankSourceKind> kind; // none: no back-end
        const char* error;
    };
    const Case cases[] = {
        {"offscreen", nullptr, BlankSourceKind::Simulated, ""},
        {"offscreen", "", BlankSourceKind::Simulated, ""},
        {"offscreen", "simulated", BlankSourceKind::Simulated, ""},
        {"offscreen", "virtual", BlankSourceKind::Virtual, ""},
        {"offscreen", "Virtual", BlankSourceKind::Virtual, ""},
        {nullptr, "virtual", BlankSourceKind::Virtual, ""},
        {"offscreen", "drm", std::nullopt,
         "TESSALY_DISPLAY_BLANK must be \"virtual\" or \"simulated\", not \"drm\""},
        {"offscreen", "virtual ", std::nullopt, "not \"virtual \""},
        {"window", "virtual", std::nullopt, "needs the offscreen display back-end"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.backend ? c.backend : "(unset)") + " / " +
                     (c.blank ? c.blank : "(unset)"));
        ScopedEnv backend("TESSALY_DISPLAY_BACKEND", c.backend);
        ScopedEnv blank("TESSALY_DISPLAY_BLANK", c.blank);
        CDisplayPlatform::SetBackend(nullptr);
        std::string error;
        DisplayBackend* made = CDisplayPlatform::GetBackend(&error);
        if (!c.kind)
        {
            EXPECT_EQ(made, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(made, nullptr) << error;
        ASSERT_NE(made->GetVerticalBlank(0), nullptr);
        EXPECT_EQ(made->GetVerticalBlank(0)->GetKind(), *c.kind);
    }
}

TEST_F(VirtualTimeTest, TheRunsClockFollowsTheBlanksFromTheFirstOpen)
{
    ScopedEnv backendName("TESSALY_DISPLAY_BACKEND", "offscreen");
    ScopedEnv blank("TESSALY_DISPLAY_BLANK", "virtual");
    // However long the clock takes to read, the blanks lie on the same
    // times of it.
    for (const auto readingTime : {std::chrono::microseconds(0), std::chrono::microseconds(50)})
    {
        SCOPED_TRACE(std::to_string(readingTime.count()) + " us a reading");
        CDisplayPlatform::SetBackend(nullptr);
        CounterClock clock(readingTime);
        clock.Init();
        qzxSetRealtimeClock(&clock);
        DisplayBackend* backend = CDisplayPlatform::GetBackend();
        ASSERT_NE(backend, nullptr);
        auto* source = static_cast<VirtualBlankSource*>(backend->GetVerticalBlank(0));
        EXPECT_FALSE(CDisplayPlatform::IsInVirtualTime()) << "only from the first open";

        const uint64_t before = clock.GetTimeMicrosec();
        CDisplayPlatform::EnterVirtualTime();
        ASSERT_TRUE(CDisplayPlatform::IsInVirtualTime());
        // The time skipped to the clock's next whole second, which is a blank.
        const uint64_t entered = clock.GetTimeMicrosec();
        EXPECT_GE(entered, before);
        EXPECT_LT(entered, before + 1'000'100);
        EXPECT_LE(entered % 1'000'000, 20u) << entered;
        // Every reading moves the time on by the step, and nothing else does.
        const uint64_t a = qzxGetClockCounter();
        const uint64_t b = qzxGetClockCounter();
        EXPECT_EQ(b - a, uint64_t(VirtualTimeCounter::kDefaultStepNs / 100));
        EXPECT_EQ(uint64_t(source->Now()) / 100, b);
        // A wait for a blank ends exactly on it: blanks lie at whole periods
        // of the clock (60 Hz: 16666.67 us), whole seconds among them.
        for (int i = 1; i <= 60; ++i)
        {
            const BlankWait w = source->WaitForBlank();
            ASSERT_EQ(w.status, WaitStatus::Blank);
            EXPECT_EQ(w.timeNs, source->Now());
            // The clock's own reading is one step later.
            const uint64_t us = clock.GetTimeMicrosec();
            const uint64_t since = us - (entered - entered % 1'000'000);
            EXPECT_NEAR(double(since), i * 1e6 / 60.0 + 10.0, 1.5) << i;
        }
        EXPECT_EQ(clock.GetTimeMicrosec() % 1'000'000, entered % 1'000'000 + 10u) << "sixty blanks: a second";

        // Entering again changes nothing.
        const uint64_t stood = qzxGetClockCounter();
        CDisplayPlatform::EnterVirtualTime();
        EXPECT_EQ(qzxGetClockCounter(), stood + 100);

        // Leaving: the real counter goes on from where the virtual time stood.
        CDisplayPlatform::LeaveVirtualTime();
        EXPECT_FALSE(CDisplayPlatform::IsInVirtualTime());
        const uint64_t after = qzxGetClockCounter();
        EXPECT_GE(after, stood + 100);
        EXPECT_GE(qzxGetClockCounter(), after);
        EXPECT_NE(dynamic_cast<tessaly::RealCounter*>(&tessaly::CurrentCounter()), nullptr);
        qzxSetRealtimeClock(nullptr);
    }
}

TEST_F(VirtualTimeTest, AnInstalledBackendOrTheSimulatedBlankKeepsRealTime)
{
    // A back-end that a test installs keeps its own time, virtual or not.
    BackendOptions options;
    options.virtualTime = true;
    std::string error;
    CDisplayPlatform::SetBackend(CreateDisplayBackend(options, error));
    CDisplayPlatform::EnterVirtualTime();
    EXPECT_FALSE(CDisplayPlatform::IsInVirtualTime());

    ScopedEnv backendName("TESSALY_DISPLAY_BACKEND", "offscreen");
    ScopedEnv blank("TESSALY_DISPLAY_BLANK", "simulated");
    CDisplayPlatform::SetBackend(nullptr);
    ASSERT_NE(CDisplayPlatform::GetBackend(), nullptr);
    CDisplayPlatform::EnterVirtualTime();
    EXPECT_FALSE(CDisplayPlatform::IsInVirtualTime());
}

TEST_F(VirtualTimeTest, DroppingTheBackendLeavesVirtualTime)
{
    ScopedEnv backendName("TESSALY_DISPLAY_BACKEND", "offscreen");
    ScopedEnv blank("TESSALY_DISPLAY_BLANK", "virtual");
    ASSERT_NE(CDisplayPlatform::GetBackend(), nullptr);
    CDisplayPlatform::EnterVirtualTime();
    ASSERT_TRUE(CDisplayPlatform::IsInVirtualTime()) << "without a clock: from the counter as it stood";
    const uint64_t stood = qzxGetClockCounter();
    CDisplayPlatform::SetBackend(nullptr);
    EXPECT_FALSE(CDisplayPlatform::IsInVirtualTime());
    EXPECT_GE(qzxGetClockCounter(), stood);
}

} // namespace
