// Shared set-up of the display engine tests: the offscreen back-end in
// virtual time, with the realtime clock and the performance counter both
// reading the vertical-blank source's virtual clock (each reading moves it
// on a little, as real time passes while code runs), a context whose values
// the test sets, and every object shut down at the end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/clock.h"
#include "display/engine/display_device.h"
#include "platform/clock/counter.h"
#include "platform/display/vertical_blank.h"
#include "tests/fake_clock/reading_clock.h"
#include "tests/fake_context/fake_context.h"

namespace displaytest
{

using MapContext = tessaly::FakeContext;

// The virtual time every clock of a test reads: the blank source's clock.
class VirtualTime
{
public:
    // The first source gives the time; every other one is moved along.
    void Attach(std::vector<tessaly::display::VirtualBlankSource*> sources)
    {
        if (m_source && m_driven.exchange(false))
            m_source->Timeline().ClearDriver();
        m_others = sources;
        m_source = sources.empty() ? nullptr : sources.front();
        if (!m_others.empty())
            m_others.erase(m_others.begin());
    }
    tessaly::display::VirtualBlankSource* Source() const { return m_source; }
    // The calling thread drives the time until the next Attach, as the
    // script thread of a run in virtual time does: its readings move the
    // time only once the work it handed to other threads (a frame to
    // present) is done, and other threads' readings move nothing.
    void Drive()
    {
        if (!m_source)
            return;
        m_source->Timeline().SetDriver();
        m_driven = true;
    }
    // Nanoseconds that pass with every reading (0: a frozen clock).
    void SetStepNs(int64_t ns) { m_stepNs = ns; }
    int64_t ReadNs()
    {
        if (!m_source)
            return 0;
        const int64_t step = m_stepNs.load();
        if (m_driven)
        {
            // A reading on another thread, stale by the time it is used,
            // must not take the others back.
            const int64_t now = m_source->Timeline().Step(step);
            for (auto* other : m_others)
                other->AdvanceTo(now);
            return now;
        }
        m_source->Advance(step);
        const int64_t now = m_source->Now();
        for (auto* other : m_others)
            other->SetNow(now);
        return now;
    }

private:
    tessaly::display::VirtualBlankSource* m_source = nullptr;
    std::vector<tessaly::display::VirtualBlankSource*> m_others;
    std::atomic<int64_t> m_stepNs{10000};
    std::atomic<bool> m_driven{false};
};

class VirtualCounter final : public tessaly::ICounter
{
public:
    explicit VirtualCounter(VirtualTime& time) : m_time(time) {}
    uint64_t Value() override
    {
        const int64_t ns = m_time.ReadNs();
        return ns < 0 ? 0 : static_cast<uint64_t>(ns) / 100;
    }
    uint64_t Frequency() override { return 10000000; }

private:
    VirtualTime& m_time;
};

class VirtualClock final : public tessaly::ReadingClock
{
public:
    explicit VirtualClock(VirtualTime& time) : m_time(time) {}
    uint64_t GetTimeMicrosec() override
    {
        // One microsecond past the source's zero so that no time reads as 0.
        return static_cast<uint64_t>(m_time.ReadNs() / 1000) + 1000000;
    }

private:
    VirtualTime& m_time;
};

// A display device whose legacy status query and kernel wait a test can
// make fail.
class TestDisplay : public CDisplayDevice
{
public:
    bool failStatus = false;
    bool failKernelWaits = false;
    // The legacy status answers "no blank" until the clock reaches this
    // time: a source, or a script thread, held up for a while.
    uint64_t blindUntilUs = 0;
    // When not negative, the legacy status fails after this many answers.
    int answersBeforeFailing = -1;
    int statusCalls = 0;
    using CDisplayDevice::CloseDevice;

protected:
    tessaly::display::HResult GetVerticalBlankStatus(bool& inBlank) override;
    bool WaitKernelBlank(const tessaly::display::CancelToken* cancel) override;
};

class DisplayTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the back-end: the monitors given, virtual time.
    void UseTopology(const tessaly::display::DisplayTopology& topology);
    // A named device, released by the fixture.
    TestDisplay* MakeDevice(const std::string& name = "Display");
    // A device opened full screen on the index with the mode.
    TestDisplay* OpenDevice(const std::string& name, int32_t index, int32_t width = 1920,
                            int32_t height = 1080, int32_t depth = 32);
    // A 1920x1080 display named Display, opened on the API with page
    // flipping and started.
    TestDisplay* StartFlippingDisplay(const std::string& api);
    void SetValue(const std::string& name, const std::string& value) { m_context->values[name] = value; }
    // The error a call raises; 0 when none.
    template <class F> static int32_t ErrorOf(F&& call)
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

    VirtualTime m_time;
    std::unique_ptr<VirtualCounter> m_counter;
    std::unique_ptr<VirtualClock> m_clock;
    MapContext* m_context = nullptr;
    tessaly::ICounter* m_previousCounter = nullptr;
};

} // namespace displaytest
