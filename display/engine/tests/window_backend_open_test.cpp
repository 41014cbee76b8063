// A display opens on the window back-end too (SDL's dummy video driver, so
// no display server is needed), windowed and full screen, and measures the
// refresh of the back-end's real-time blank source. Real time: each
// measurement takes the second start-up gives it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/runtime/runtime_state.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/display_backend.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

class WindowBackendOpenTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (const char* old = std::getenv("SDL_VIDEODRIVER"))
            m_oldDriver = old;
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The real counter, and no realtime clock: the device times with its own.
        qzxSetRealtimeClock(nullptr);
        tessaly::SetCounterForTesting(nullptr);
    }
    void TearDown() override
    {
        DisplayTest::TearDown();
        if (m_oldDriver.empty())
            ::unsetenv("SDL_VIDEODRIVER");
        else
            ::setenv("SDL_VIDEODRIVER", m_oldDriver.c_str(), 1);
    }
    std::string m_oldDriver;
};

TEST_F(WindowBackendOpenTest, OpensWindowedAndFullScreenWithItsMeasuredRefresh)
{
#ifndef TESSALY_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2: no window back-end";
#else
    BackendOptions options;
    options.name = "window";
    std::string error;
    auto backend = CreateDisplayBackend(options, error);
    if (!backend)
        GTEST_SKIP() << "window back-end unavailable: " << error;
    ASSERT_FALSE(backend->GetTopology().monitors.empty());
    VerticalBlankSource* source = backend->GetVerticalBlank(0);
    ASSERT_NE(source, nullptr);
    const double rate = source->GetTiming().refreshHz.ToDouble();
    CDisplayPlatform::SetBackend(std::move(backend));

    int n = 0;
    for (bool windowed : {false, true})
    {
        SCOPED_TRACE(windowed ? "windowed" : "full screen");
        qzxSetWindowed(windowed);
        // A loaded machine can wake the blank waits late enough for one
        // measurement to be refused; a second try is allowed for that.
        double measured = 0;
        for (int attempt = 0; attempt < 2 && std::abs(measured - rate) > 0.5; ++attempt)
        {
            CDisplayPlatform::SetCompatApplied(false);
            const std::string name = "Window" + std::to_string(++n);
            SetValue(name + ".API", "DX7C");
            TestDisplay* d = MakeDevice(name);
            DisplayDeviceInfo info{0, 0, 0, 1, 0, 0, 0, true};
            d->OpenWithDeviceInfo(info);
            EXPECT_EQ(d->IsWindowed(), windowed);
            d->Init();
            EXPECT_TRUE(d->GetWorkingSurface());
            measured = d->GetCalculatedRefreshRate();
            d->Close();
        }
        EXPECT_NEAR(measured, rate, 0.5);
    }
#endif
}

} // namespace
