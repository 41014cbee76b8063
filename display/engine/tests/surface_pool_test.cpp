// The surface pool: its buffers' order out and back, the free-buffer rule,
// the errors of a bad pool and of a budget that runs out, and buffers that
// outlive their pool's shutdown.
#include "display/engine/surface_pool.h"

#include <set>

#include "display/engine/display_device.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Pools here are built on an initialized 640x480 device, and each test that keeps its pool shuts
// it down before the pool's reference goes.
class SurfacePoolTest : public DisplayTest
{
protected:
    TestDisplay* Open()
    {
        TestDisplay* d = OpenDevice("Display", 1, 640, 480);
        d->Init();
        return d;
    }
    static CRef<CSurfaceBuffer> Take(CSurfaceBufferManager& pool)
    {
        CRef<CSurfaceBuffer> buffer;
        // Attach takes over the reference the pool hands out, with no extra AddRef; an empty pool
        // yields an empty reference that tests false.
        buffer.Attach(pool.TakeFreeBuffer());
        return buffer;
    }
};

TEST_F(SurfacePoolTest, HandsOutBuffersInOrderMadeThenInOrderReturned)
{
    TestDisplay* d = Open();
    CRef<CSurfaceBufferManager> pool;
    // Attach keeps the constructor's reference as the pool's only one; with default settings the
    // pool makes five buffers, all free.
    pool.Attach(new CSurfaceBufferManager(d, 320, 240));
    EXPECT_EQ(pool->GetBufferCount(), 5);
    EXPECT_EQ(pool->GetFreeCount(), 5);
    EXPECT_EQ(pool->GetWidth(), 320);
    EXPECT_EQ(pool->GetHeight(), 240);

    std::vector<CRef<CSurfaceBuffer>> taken;
    std::set<Surface*> surfaces;
    // Five takes drain the pool, and five distinct surface pointers show that each buffer has its
    // own surface.
    for (int i = 0; i < 5; ++i)
    {
        taken.push_back(Take(*pool));
        ASSERT_TRUE(taken.back());
        surfaces.insert(taken.back()->GetSurface().get());
        EXPECT_EQ(taken.back()->GetWidth(), 320);
        EXPECT_EQ(taken.back()->GetDisplayDevice(), d);
    }
    EXPECT_EQ(surfaces.size(), 5u);
    EXPECT_FALSE(Take(*pool)) << "an empty pool gives none";

    // Buffers come back out in the order they were returned, 3 then 1, not in index order and not
    // last-in-first-out.
    taken[3]->ReturnToPool();
    taken[1]->ReturnToPool();
    EXPECT_EQ(Take(*pool).Get(), taken[3].Get());
    EXPECT_EQ(Take(*pool).Get(), taken[1].Get());
    pool->Shutdown();
}

TEST_F(SurfacePoolTest, AReturnedBufferComesOutLast)
{
    TestDisplay* d = Open();
    CRef<CSurfaceBufferManager> pool;
    pool.Attach(new CSurfaceBufferManager(d, 64, 64));
    // The returned buffer is queued behind the four buffers never taken, so it comes out on the
    // fifth take.
    CRef<CSurfaceBuffer> first = Take(*pool);
    first->ReturnToPool();
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(Take(*pool).Get(), first.Get());
    EXPECT_EQ(Take(*pool).Get(), first.Get());
    pool->Shutdown();
}

TEST_F(SurfacePoolTest, EnoughFreeBuffersFollowsTheThreshold)
{
    // With five buffers and threshold 0.75, five times 0.75 is 3.75, which truncates to 3: after
    // two takes 3 free pass, and after three takes 2 free fail. At threshold 0 a single free
    // buffer still passes, but none does not.
    SetValue("Display.RenderingBufferCount", "5");
    TestDisplay* d = Open();
    CRef<CSurfaceBufferManager> pool;
    pool.Attach(new CSurfaceBufferManager(d, 16, 16));
    EXPECT_DOUBLE_EQ(pool->GetThreshold(), 0.75);
    std::vector<CRef<CSurfaceBuffer>> taken;
    taken.push_back(Take(*pool));
    taken.push_back(Take(*pool));
    EXPECT_TRUE(pool->HasEnoughFreeBuffers()) << "3 free of 5 meet trunc(3.75)";
    taken.push_back(Take(*pool));
    EXPECT_FALSE(pool->HasEnoughFreeBuffers());
    pool->SetThreshold(0);
    EXPECT_TRUE(pool->HasEnoughFreeBuffers()) << "threshold 0 still needs one";
    taken.push_back(Take(*pool));
    taken.push_back(Take(*pool));
    EXPECT_FALSE(pool->HasEnoughFreeBuffers());
    pool->Shutdown();
}

TEST_F(SurfacePoolTest, BadPoolsRaiseTheirErrors)
{
    TestDisplay* closed = MakeDevice("Closed");
    // A device with no surface back-end and an object that is not a display give the same error; a
    // zero width or height gives another.
    EXPECT_EQ(ErrorOf([&] { CSurfaceBufferManager(closed, 10, 10); }), 11103) << "no surfaces' back-end";
    CRtePtr<CRteObject> notADisplay;
    notADisplay.Attach(new CSummation());
    EXPECT_EQ(ErrorOf([&] { new CSurfaceBufferManager(notADisplay.Get(), 10, 10); }), 11103);
    TestDisplay* d = Open();
    EXPECT_EQ(ErrorOf([&] { new CSurfaceBufferManager(d, 0, 10); }), 11104);
    EXPECT_EQ(ErrorOf([&] { new CSurfaceBufferManager(d, 10, 0); }), 11104);
}

TEST_F(SurfacePoolTest, ABudgetThatRunsOutLeavesNoPoolBehind)
{
    TestDisplay* d = Open();
    // Room for two 100x100 32-bit buffers in video memory, not three.
    auto budget = std::make_shared<VideoMemory>(2 * 100 * 100 * 4 + 100);
    int made = 0;
    // Every surface is forced into video memory so that it draws on the budget, and made counts
    // those actually created.
    auto videoOnly = [&](const SurfaceDesc& desc, std::shared_ptr<Surface>& out)
    {
        SurfaceDesc video = desc;
        video.memory = MemoryKind::Video;
        const HResult hr = Surface::Create(video, budget, out);
        made += out ? 1 : 0;
        return hr;
    };
    // Each 100x100 32-bit buffer needs 40000 bytes of the 80100, so the third buffer fails and the
    // constructor raises. Free equal to total then shows that the two buffers already made were
    // released.
    EXPECT_EQ(ErrorOf([&] { new CSurfaceBufferManager(d, 100, 100, videoOnly); }), 11105);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(budget->GetFree(), budget->GetTotal()) << "the buffers made went with the failed pool";
}

TEST_F(SurfacePoolTest, BuffersTakeTheDisplaysPixelFormat)
{
    TestDisplay* d = Open();
    CRef<CSurfaceBufferManager> pool;
    pool.Attach(new CSurfaceBufferManager(d, 32, 32));
    CRef<CSurfaceBuffer> b = Take(*pool);
    // A buffer's format comes from the device's working surface, not from the pool's own
    // parameters.
    EXPECT_EQ(b->GetSurface()->GetFormat(), d->GetWorkingSurface()->GetFormat());
    pool->Shutdown();
}

TEST_F(SurfacePoolTest, BuffersHeldAfterShutdownAreEmptyAndStayOut)
{
    TestDisplay* d = Open();
    CRef<CSurfaceBufferManager> pool;
    pool.Attach(new CSurfaceBufferManager(d, 32, 32));
    CRef<CSurfaceBuffer> held = Take(*pool);
    // Shutdown empties even a buffer still held outside the pool, and returning that buffer
    // afterwards adds nothing back.
    pool->Shutdown();
    EXPECT_FALSE(held->GetSurface());
    EXPECT_EQ(held->GetWidth(), 0);
    held->ReturnToPool();
    EXPECT_EQ(pool->GetFreeCount(), 0);
    EXPECT_EQ(pool->GetBufferCount(), 0);
    EXPECT_FALSE(Take(*pool));
}

TEST_F(SurfacePoolTest, BltFromStretchesTheWholeSource)
{
    TestDisplay* d = Open();
    CRef<CSurfaceBufferManager> pool;
    pool.Attach(new CSurfaceBufferManager(d, 8, 8));
    CRef<CSurfaceBuffer> b = Take(*pool);
    // A 4x4 system-memory source in the buffer's format, filled with one color.
    SurfaceDesc desc{4, 4, b->GetSurface()->GetFormat(), MemoryKind::System};
    std::shared_ptr<Surface> source;
    ASSERT_EQ(Surface::Create(desc, nullptr, source), kOk);
    BltFx fx;
    fx.fillColor = 0x123456;
    source->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
    // The 4x4 source is stretched over the whole 8x8 buffer, so even the far corner at (7,7) takes
    // the fill color.
    b->BltFrom(source.get());
    EXPECT_EQ(b->GetSurface()->GetPixel(7, 7), 0x123456u);
    b->BltFrom(nullptr);
    pool->Shutdown();
}

} // namespace
