// Display frames: their statistics, their buffers going back to the pool,
// and Copy and Draw between canvases and the frame's surface.
#include "display/engine/display_frame.h"

#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/surface_pool.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

CDisplayFrame* NewFrame(int32_t status, uint64_t displayedMicro = 0)
{
    auto* f = new CDisplayFrame();
    f->SetTimeDisplayed(displayedMicro);
    f->SetState(status);
    return f;
}

// Each pair is a status and a displayed time in milliseconds; the time is multiplied by 1000
// before it is stored on the frame, and every frame is added under an empty name. The caller takes
// the returned manager with Attach.
class FrameStatisticsTest : public DisplayTest
{
protected:
    CDisplayFrameManager* Frames(const std::vector<std::pair<int32_t, uint64_t>>& frames)
    {
        auto* m = new CDisplayFrameManager();
        for (const auto& [status, displayedMs] : frames)
        {
            CRtePtr<CDisplayFrame> f;
            f.Attach(NewFrame(status, displayedMs * 1000));
            m->InternalAdd(f, "");
        }
        return m;
    }
};

TEST_F(FrameStatisticsTest, CountsAndRates)
{
    using F = std::vector<std::pair<int32_t, uint64_t>>;
    struct Case
    {
        const char* what;
        F frames;
        int32_t first, displayed, dropped, trailing;
        double rate;
    };
    // The rates are displayed intervals per second times 1000. For example, three frames at 1000,
    // 1033 and 1066 ms give 2 intervals over 66 ms, which is 30303.03. In the dropped-and-stopped
    // case, 2 intervals over 40 ms give 25000. Only the final run of status-1 frames counts as
    // trailing, so the 1 before the 2 is not counted.
    const Case cases[] = {
        {"three displayed 33 ms apart", {{3, 1000}, {3, 1033}, {3, 1066}}, 1000, 3, 0, 0, 30303.03},
        {"one displayed frame has no rate", {{1, 0}, {3, 500}}, 500, 1, 0, 0, 0.0},
        {"trailing rendered frames", {{3, 10}, {1, 0}, {2, 0}, {1, 0}, {1, 0}}, 10, 1, 0, 2, 0.0},
        {"dropped and stopped frames",
         {{4, 0}, {3, 2000}, {5, 0}, {4, 0}, {3, 2040}},
         2000,
         2,
         2,
         0,
         25000.0},
        {"nothing shown", {{0, 0}, {2, 0}}, 0, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases)
    {
        CRtePtr<CDisplayFrameManager> m;
        m.Attach(Frames(c.frames));
        EXPECT_EQ(m->GetFirstDisplayedTime(), c.first) << c.what;
        EXPECT_EQ(m->GetDisplayedCount(), c.displayed) << c.what;
        EXPECT_EQ(m->GetDroppedCount(), c.dropped) << c.what;
        EXPECT_EQ(m->GetTrailingRenderedCount(), c.trailing) << c.what;
        EXPECT_NEAR(m->GetDisplayedFrameRate(), c.rate, 0.01) << c.what;
    }
}

// A non-frame item after two rendered frames does not end the trailing run, so the count stays at
// 2.
TEST_F(FrameStatisticsTest, ItemsThatAreNotFramesAreSkipped)
{
    CRtePtr<CDisplayFrameManager> m;
    m.Attach(Frames({{1, 0}, {1, 0}}));
    CRtePtr<CRteObject> other;
    other.Attach(new CDisplayFrameManager());
    m->InternalAdd(other, "");
    EXPECT_EQ(m->GetTrailingRenderedCount(), 2);
}

// A new frame starts with status 0 and frame number 1. Reserved1 takes the low 32 bits of the copy
// time, and Reserved4 takes the copy time divided by 1000. Millis of 5e12 is expected to equal
// 5,000,000,000 cast to int32.
TEST_F(FrameStatisticsTest, StatusChangesRecordCopyTimeAndReserved)
{
    CRtePtr<CDisplayFrame> f;
    f.Attach(new CDisplayFrame());
    EXPECT_EQ(f->GetStatus(), 0);
    EXPECT_EQ(f->GetFrameNumber(), 1);
    f->SetCopyTime(0x123456789ull);
    EXPECT_EQ(f->GetReserved1(), static_cast<int32_t>(0x23456789));
    EXPECT_EQ(f->GetReserved4(), static_cast<int32_t>(0x123456789ull / 1000));
    EXPECT_EQ(CDisplayFrame::Millis(5000000000000ull), static_cast<int32_t>(5000000000ull));
}

class DisplayFrameTest : public DisplayTest
{
protected:
    // The frame owns one 100x80 buffer from the pool, with its content rect covering the whole
    // buffer. The surface is filled with 0x000001 so that any pixel a copy leaves alone can be
    // told apart from copied pixels.
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_display = OpenDevice("Display", 1, 640, 480);
        m_display->Init();
        m_pool.Attach(new CSurfaceBufferManager(m_display, 100, 80));
        m_frame.Attach(new CDisplayFrame());
        CRef<CSurfaceBuffer> buffer;
        buffer.Attach(m_pool->TakeFreeBuffer());
        m_frame->SetSurfaceBuffer(buffer.Get());
        m_frame->SetContentRect({0, 0, 100, 80});
        m_surface = buffer->GetSurface();
        Fill(*m_surface, 0x000001);
    }
    // The frame is released before the pool is shut down.
    void TearDown() override
    {
        m_frame = nullptr;
        m_pool->Shutdown();
        m_pool = nullptr;
        DisplayTest::TearDown();
    }
    // The canvas is made on the fixture's display unless another display is given, and it is
    // filled with a single colour.
    CRtePtr<CCanvas> Canvas(int32_t w, int32_t h, uint32_t pixel, TestDisplay* on = nullptr)
    {
        CRtePtr<CCanvas> c;
        c.Attach((on ? on : m_display)->CreateCanvas(2, w, h));
        Fill(*c->GetSurface(), pixel);
        return c;
    }
    // A null rectangle fills the whole surface.
    static void Fill(Surface& s, uint32_t pixel, const Rect* r = nullptr)
    {
        BltFx fx;
        fx.fillColor = pixel;
        s.Blt(r, nullptr, nullptr, kBltColorFill, &fx);
    }

    TestDisplay* m_display = nullptr;
    CRef<CSurfaceBufferManager> m_pool;
    CRtePtr<CDisplayFrame> m_frame;
    std::shared_ptr<Surface> m_surface;
};

// A 40x30 canvas lands at (0,0), so (39,29) is copied and (40,30) keeps the 0x000001 fill.
TEST_F(DisplayFrameTest, CopyWithoutRectanglesCopiesTheWholeCanvasAtTheCorner)
{
    CRtePtr<CCanvas> c = Canvas(40, 30, 0x00AA00);
    m_frame->Copy(c, nullptr, nullptr, 0);
    EXPECT_EQ(m_surface->GetPixel(0, 0), 0x00AA00u);
    EXPECT_EQ(m_surface->GetPixel(39, 29), 0x00AA00u);
    EXPECT_EQ(m_surface->GetPixel(40, 30), 0x000001u);
}

// A source rectangle reaching past the canvas (right edge 41 > 40) or starting at a negative x
// raises 11006. A zero-width destination raises 11007, and a null canvas raises 11109.
TEST_F(DisplayFrameTest, CopyChecksItsRectanglesAndItsCanvas)
{
    CRtePtr<CCanvas> c = Canvas(40, 30, 0x00AA00);
    const Rect pastRight{0, 0, 41, 30}, negative{-1, 0, 10, 10}, flat{5, 5, 5, 10};
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, &pastRight, nullptr, 0); }), 11006);
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, &negative, nullptr, 0); }), 11006);
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, nullptr, &flat, 0); }), 11007);
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(nullptr, nullptr, nullptr, 0); }), 11109);

    CRtePtr<CDisplayFrame> empty;
    empty.Attach(new CDisplayFrame());
    // A frame without a buffer returns before its rectangles are checked, so even the bad source
    // rectangle raises nothing.
    EXPECT_EQ(ErrorOf([&] { empty->Copy(c, &pastRight, nullptr, 0); }), 0) << "no buffer: nothing happens";
}

// On the 100x80 frame, a destination running past the edge is cut to the frame: (99,79) is filled
// while (79,69), just outside the destination, is not. A destination entirely outside the frame
// raises 11007.
TEST_F(DisplayFrameTest, DestinationsPastTheFrameAreClippedOrRefused)
{
    CRtePtr<CCanvas> c = Canvas(40, 30, 0x00AA00);
    const Rect overhanging{80, 70, 120, 100}, outside{200, 200, 240, 230};
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, nullptr, &overhanging, 0); }), 0);
    EXPECT_EQ(m_surface->GetPixel(99, 79), 0x00AA00u);
    EXPECT_EQ(m_surface->GetPixel(79, 69), 0x000001u);
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, nullptr, &outside, 0); }), 11007);
}

// The source is 2x2 with 0x10 and 0x20 on the top row and 0x30 and 0x40 below. With flags 3, pixel
// (0,0) receives (1,1)'s 0x40.
TEST_F(DisplayFrameTest, CopyEffects)
{
    CRtePtr<CCanvas> c = Canvas(2, 2, 0);
    Surface& s = *c->GetSurface();
    s.SetPixel(0, 0, 0x10);
    s.SetPixel(1, 0, 0x20);
    s.SetPixel(0, 1, 0x30);
    s.SetPixel(1, 1, 0x40);
    m_frame->Copy(c, nullptr, nullptr, 3);
    EXPECT_EQ(m_surface->GetPixel(0, 0), 0x40u) << "mirrored both ways";
    EXPECT_EQ(m_surface->GetPixel(1, 1), 0x10u);

    // The frame is refilled so that the keyed pixel's untouched 0x000001 can be seen.
    Fill(*m_surface, 0x000001);
    s.SetColorKey(ColorKey{0x20, 0x20});
    m_frame->Copy(c, nullptr, nullptr, 4);
    EXPECT_EQ(m_surface->GetPixel(0, 0), 0x10u);
    EXPECT_EQ(m_surface->GetPixel(1, 0), 0x000001u) << "the key colour leaves the frame's pixel";
}

// A blit made to fail surfaces as error 11109, and its message names the marker. Copying from a
// canvas whose device was detached raises the same number.
TEST_F(DisplayFrameTest, FailedBlitsAndOtherDisplaysRaiseWithTheirMarker)
{
    CRtePtr<CCanvas> c = Canvas(40, 30, 0x00AA00);
    m_surface->FailNextBlits(1, kErrGeneric);
    try
    {
        m_frame->Copy(c, nullptr, nullptr, 0);
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 11109u);
        EXPECT_NE(std::string(e.ErrMsg()).find("Marker: 1"), std::string::npos) << e.ErrMsg();
    }
    c->DetachDevice();
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, nullptr, nullptr, 0); }), 11109);
}

// Draw places the frame's content at its display rect on the canvas. A rect of 600..700 by
// 400..480 on a 640x480 canvas is cut at x=640, and (599,399) stays at 0.
TEST_F(DisplayFrameTest, DrawCopiesTheFrameOntoACanvas)
{
    Fill(*m_surface, 0x0000FF);
    CRtePtr<CCanvas> exact = Canvas(100, 80, 0);
    m_frame->Draw(exact);
    EXPECT_EQ(exact->GetSurface()->GetPixel(99, 79), 0x0000FFu);

    m_frame->SetDisplayRect({600, 400, 700, 480});
    CRtePtr<CCanvas> screen = Canvas(640, 480, 0);
    m_frame->Draw(screen);
    EXPECT_EQ(screen->GetSurface()->GetPixel(639, 479), 0x0000FFu) << "cut at the canvas's edge";
    EXPECT_EQ(screen->GetSurface()->GetPixel(599, 399), 0u);

    exact->GetSurface()->FailNextBlits(1, kErrGeneric);
    EXPECT_EQ(ErrorOf([&] { m_frame->Draw(exact); }), 11109);
}

// Setup has already taken one buffer, so 4 are free. Swapping in another buffer returns the
// previous one, keeping the count at 4.
TEST_F(DisplayFrameTest, BuffersGoBackToThePool)
{
    EXPECT_EQ(m_pool->GetFreeCount(), 4);
    CRef<CSurfaceBuffer> other;
    other.Attach(m_pool->TakeFreeBuffer());
    m_frame->SetSurfaceBuffer(other.Get());
    EXPECT_EQ(m_pool->GetFreeCount(), 4) << "the previous buffer went back";

    CRtePtr<CDisplayFrameManager> frames;
    frames.Attach(new CDisplayFrameManager());
    frames->InternalAdd(m_frame, "");
    // Removing the frame from its manager gives its buffer back (5 free) and leaves the frame
    // without a buffer, so a later Copy does nothing.
    frames->InternalRemove(1);
    EXPECT_EQ(m_pool->GetFreeCount(), 5);
    CRef<CSurfaceBuffer> none;
    none.Attach(m_frame->GetSurfaceBuffer());
    EXPECT_FALSE(none);
    CRtePtr<CCanvas> c = Canvas(40, 30, 0x00AA00);
    EXPECT_EQ(ErrorOf([&] { m_frame->Copy(c, nullptr, nullptr, 0); }), 0) << "no picture any more";
}

} // namespace
