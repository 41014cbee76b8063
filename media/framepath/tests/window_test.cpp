// The target on the window back-end (SDL's dummy video driver, so no
// display is needed): a flip is presented through the window's vsync'd
// present and its request completes with ordered times.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/framepath/tests/support/target_fakes.h"

using namespace framepath_test;
using namespace tessaly::display;

#ifdef TESSALY_HAVE_SDL2

TEST(WindowTarget, AFlipIsPresentedInTheWindow)
{
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    BackendOptions options;
    options.name = "window";
    std::string error;
    auto backend = CreateDisplayBackend(options, error);
    ::unsetenv("SDL_VIDEODRIVER");
    if (!backend)
        GTEST_SKIP() << "the window back-end is not usable here: " << error;
    const MonitorInfo& info = backend->GetTopology().monitors.at(0);
    FakeClock clock(*backend->GetVerticalBlank(0));
    FakeContextValues context;
    context.Set("Display.EnableDXGIVerticalBlankThreadProc", "1");
    auto* target = new FramePath::CDxTarget();
    target->SetReservedString(DxTarget::kReservedDeviceName, u"Display");
    target->SetContextValue(&context);
    DxTarget::Monitor monitor{backend.get(), 0};
    // The target's size comes from monitor 0's rectangle, so the flips match the window.
    ASSERT_TRUE(target->Initialize(&clock, &monitor, nullptr, info.rect.Width(), info.rect.Height(), 0));
    for (int i = 0; i < 3; ++i)
    {
        DxTarget::IFlipRequest* r = target->Flip();
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(WaitFor([&] { return !target->IsFlipPending(); }));
        // Each flip's times must run in order: request, present call, present return, presented.
        EXPECT_GE(r->GetPresentedTime(), r->GetPresentReturnTime());
        EXPECT_GE(r->GetPresentReturnTime(), r->GetPresentCallTime());
        EXPECT_GE(r->GetPresentCallTime(), r->GetRequestTime());
        EXPECT_NE(r->GetVerticalBlankTime(), 0);
        // With no other flips, the count rises by one per flip: 1, 2, 3.
        EXPECT_EQ(r->GetPresentedStatistics()->presentCount, uint32_t(i + 1));
        r->Release();
    }
    target->Close();
    // Close ends asynchronously; the final Release comes only after the bounded wait.
    EXPECT_TRUE(DxTarget::WaitUntilClosed(*target, std::chrono::seconds(10)));
    target->Release();
}

#endif
