/*
 * Tests the DRM vertical-blank source against a real device when one opens, and skips when none
 * does. It also checks that opening a missing path fails with a reason that names the path.
 * Without libdrm only a skipping placeholder is built.
 */
#include <gtest/gtest.h>

#ifdef TESSALY_HAVE_DRM
#include "platform/display/drm_blank_source.h"

using namespace tessaly::display;

TEST(DrmBlankSource, WaitsForKernelBlanksWhereADeviceExists)
{
    std::string why;
    auto s = DrmBlankSource::OpenFirst(why);
    if (!s)
        GTEST_SKIP() << "no DRM vertical blanks here: " << why;
    // Two waits in a row, each with a one-second budget past Now, must both see a blank. The
    // second blank's index and time must be later, and its time must map back to its own index.
    const BlankWait a = s->WaitForBlank(s->Now() + 1'000'000'000);
    ASSERT_EQ(a.status, WaitStatus::Blank);
    const BlankWait b = s->WaitForBlank(s->Now() + 1'000'000'000);
    ASSERT_EQ(b.status, WaitStatus::Blank);
    EXPECT_GT(b.index, a.index);
    EXPECT_GT(b.timeNs, a.timeNs);
    EXPECT_EQ(s->BlankIndexAt(b.timeNs), b.index);
}

TEST(DrmBlankSource, MissingDeviceIsAnError)
{
    std::string why;
    EXPECT_FALSE(DrmBlankSource::Open("/nonexistent/card0", 0, why));
    EXPECT_NE(why.find("/nonexistent/card0"), std::string::npos);
}
#else
TEST(DrmBlankSource, WaitsForKernelBlanksWhereADeviceExists)
{
    GTEST_SKIP() << "built without libdrm";
}
#endif
