/*
 * Drives flip chains of the offscreen back-end on virtual time, so every blank index the tests
 * expect is exact. The tests cover when a flip becomes visible and how a pending flip refuses
 * writes to the back buffer. They also cover how waits end on a deadline, a cancel or an injected
 * failure, and how chains draw on the video-memory budget. The last tests check that each shown
 * frame is dumped as PNG and that WritePng fails without leaving a file, including under a
 * file-size limit.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/display/offscreen_backend.h"

using namespace tessaly::display;

namespace
{

// On virtual time the blank source's clock moves only when the test sets or advances it, or when a
// wait runs to a blank.
BackendOptions VirtualOptions(DisplayTopology topology = DisplayTopology::Single(64, 48))
{
    BackendOptions o;
    o.topology = std::move(topology);
    o.virtualTime = true;
    return o;
}

// kBltWait makes the fill wait out a pending flip instead of failing with kErrWasStillDrawing.
void Fill(Surface& s, uint32_t pixel)
{
    BltFx fx;
    fx.fillColor = pixel;
    ASSERT_EQ(s.Blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kOk);
}

} // namespace

TEST(FlipChain, FlipShowsTheBackBufferAtTheNextBlank)
{
    OffscreenBackend backend(VirtualOptions());
    auto& source = static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(0));
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend.CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    // Five past blank 10 makes 11 the next blank, which the flip is expected to target.
    source.SetNow(source.TimeOfBlank(10) + 5);
    Fill(chain->Back(), 0xFF0000);
    ASSERT_EQ(chain->Flip(0), kOk);
    EXPECT_EQ(chain->GetPendingBlank(), 11);
    // Nothing is scanned out before the first flip lands.
    EXPECT_FALSE(backend.GetScanOutImage(0));
    // Until the blank: the flip is pending, the back buffer is not writable.
    EXPECT_EQ(chain->Front().GetFlipStatus(kStatusIsFlipDone), kErrWasStillDrawing);
    EXPECT_EQ(chain->Flip(kFlipDoNotWait), kErrWasStillDrawing);
    LockedRect lr;
    EXPECT_EQ(chain->Back().Lock(nullptr, 0, lr), kErrWasStillDrawing);
    BltFx fx;
    EXPECT_EQ(chain->Back().Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx), kErrWasStillDrawing);
    // One tick before blank 11 the flip is still pending. At exactly blank 11's time it has
    // completed without any wait call.
    source.SetNow(source.TimeOfBlank(11) - 1);
    EXPECT_TRUE(chain->IsFlipPending());
    source.SetNow(source.TimeOfBlank(11));
    EXPECT_EQ(chain->Front().GetFlipStatus(kStatusIsFlipDone), kOk);
    EXPECT_EQ(chain->Front().GetPixel(0, 0), 0xFF0000u);
    auto shown = backend.GetScanOutImage(0);
    ASSERT_TRUE(shown);
    // The scan-out image covers the whole 64x48 monitor, so its far corner carries the fill too.
    EXPECT_EQ(shown->GetPixel(63, 47), 0xFF0000u);
    const FrameStatistics st = chain->GetFrameStatistics();
    EXPECT_EQ(st.presentCount, 1u);
    // presentRefreshCount is the blank the frame was shown at (11), and syncCounter is the
    // source's counter for that blank's time.
    EXPECT_EQ(st.presentRefreshCount, 11u);
    EXPECT_EQ(st.syncCounter, source.ToCounter(source.TimeOfBlank(11)));
    EXPECT_EQ(st.source, FrameTimeSource::Virtual);
}

TEST(FlipChain, WaitingWritesAndFlipsEndAtTheBlank)
{
    OffscreenBackend backend(VirtualOptions());
    auto& source = static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(0));
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend.CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    ASSERT_EQ(chain->Flip(0), kOk); // due at blank 1
    BltFx fx;
    fx.fillColor = 7;
    // The waiting fill waits out the flip due at blank 1, and on virtual time that wait moves the
    // clock to exactly that blank.
    ASSERT_EQ(chain->Back().Blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kOk);
    EXPECT_EQ(source.Now(), source.TimeOfBlank(1));
    ASSERT_EQ(chain->Flip(kFlipWait), kOk); // due at blank 2
    ASSERT_EQ(chain->Flip(kFlipWait), kOk); // waits for 2, due at 3
    EXPECT_EQ(chain->GetPendingBlank(), 3);
    // Missed blanks during a wait do not delay the flip the hardware made.
    source.InjectMissedBlanks(3);
    ASSERT_EQ(chain->WaitForFlip(), kOk);
    // Three flips were presented, the last one shown at the blank it was queued for.
    EXPECT_EQ(chain->GetLastFrame()->blankIndex, 3);
    EXPECT_EQ(chain->GetFrameStatistics().presentCount, 3u);
}

TEST(FlipChain, WaitForFlipReportsDeadlineCancelAndFailure)
{
    OffscreenBackend backend(VirtualOptions());
    auto& source = static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(0));
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend.CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    ASSERT_EQ(chain->Flip(0), kOk);
    // A wait that reaches its deadline first, or whose token is already cancelled, reports
    // still-drawing and leaves the flip pending.
    EXPECT_EQ(chain->WaitForFlip(1'000), kErrWasStillDrawing);
    CancelToken cancel;
    cancel.Cancel();
    EXPECT_EQ(chain->WaitForFlip(kNoDeadline, &cancel), kErrWasStillDrawing);
    // One injected wait failure surfaces as kErrGeneric but does not drop the flip, so the next
    // wait completes it.
    source.InjectFailingWaits(1);
    EXPECT_EQ(chain->WaitForFlip(), kErrGeneric);
    EXPECT_TRUE(chain->IsFlipPending());
    EXPECT_EQ(chain->WaitForFlip(), kOk);
    // A locked buffer cannot be flipped.
    LockedRect lr;
    ASSERT_EQ(chain->Front().Lock(nullptr, 0, lr), kOk);
    EXPECT_EQ(chain->Flip(0), kErrSurfaceBusy);
    chain->Front().Unlock();
}

TEST(FlipChain, PresentQueuesForTheFirstBlankAfterRendering)
{
    // Monitor 1 of a dual topology is 32x16 with its own timing, and both the chain and the source
    // used are those of index 1.
    OffscreenBackend backend(VirtualOptions(DisplayTopology::Dual(32, 16, {60000, 1001})));
    auto& second = static_cast<VirtualBlankSource&>(*backend.GetVerticalBlank(1));
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend.CreateFlipChain(1, PixelFormat::Xrgb8888, chain), kOk);
    std::shared_ptr<Surface> frame;
    // An 8x4 frame on a 32x16 monitor: the monitor's far corner showing the fill value means
    // Present covers the whole buffer.
    ASSERT_EQ(Surface::Create({8, 4, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, frame), kOk);
    for (uint32_t i = 1; i <= 3; ++i)
    {
        Fill(*frame, i);
        second.Advance(1'000'000); // rendering took 1 ms
        const int64_t renderedAt = second.Now();
        ASSERT_EQ(chain->Present(*frame), kOk);
        ASSERT_EQ(chain->WaitForFlip(), kOk);
        const FrameTiming t = *chain->GetLastFrame();
        // Present queues for the first blank after rendering ended, which is the blank index at
        // renderedAt plus one.
        EXPECT_EQ(t.blankIndex, second.BlankIndexAt(renderedAt) + 1);
        EXPECT_EQ(backend.GetScanOutImage(1)->GetPixel(31, 15), i);
    }
    EXPECT_EQ(chain->GetFrameStatistics().presentCount, 3u);
    // Monitor 0 never got a frame, and index 2 lies outside a dual topology.
    EXPECT_FALSE(backend.GetScanOutImage(0));
    std::unique_ptr<FlipChain> none;
    EXPECT_EQ(backend.CreateFlipChain(2, PixelFormat::Xrgb8888, none), kErrInvalidParams);
    EXPECT_EQ(backend.GetVerticalBlank(2), nullptr);
}

TEST(FlipChain, ChainsDrawOnTheVideoMemoryBudget)
{
    BackendOptions o = VirtualOptions(DisplayTopology::Single(100, 100));
    // Room for exactly three 100x100 32-bit buffers. One more surface fits after the chain and a
    // second does not, so the chain took two.
    o.videoMemoryBytes = 100 * 100 * 4 * 3;
    OffscreenBackend backend(o);
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend.CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    EXPECT_EQ(chain->Front().GetMemory(), MemoryKind::Video);
    std::shared_ptr<Surface> more, tooMany;
    EXPECT_EQ(
        Surface::Create({100, 100, PixelFormat::Xrgb8888, MemoryKind::Video}, backend.GetVideoMemory(), more),
        kOk);
    EXPECT_EQ(Surface::Create({100, 100, PixelFormat::Xrgb8888, MemoryKind::Video}, backend.GetVideoMemory(),
                              tooMany),
              kErrOutOfVideoMemory);
    // A chain that does not fit falls back to system memory.
    std::unique_ptr<FlipChain> second;
    ASSERT_EQ(backend.CreateFlipChain(0, PixelFormat::Xrgb8888, second), kOk);
    EXPECT_EQ(second->Back().GetMemory(), MemoryKind::System);
}

TEST(FlipChain, ChainsThatCannotBeMadeFailCleanly)
{
    // A monitor larger than any surface, and a budget too small for the
    // second buffer of a video-only chain.
    OffscreenBackend huge(VirtualOptions(DisplayTopology::Single(100000, 100000)));
    std::unique_ptr<FlipChain> chain;
    // 100000 exceeds Surface::Create's limit of 16384, so creation fails and leaves the output
    // empty.
    EXPECT_EQ(huge.CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kErrInvalidParams);
    EXPECT_FALSE(chain);
    auto budget = std::make_shared<VideoMemory>(64 * 48 * 4);
    VirtualBlankSource source(VerticalBlankTiming{});
    // The front buffer fits and the back does not. The failed creation must give back the front's
    // reservation, leaving the whole budget free.
    EXPECT_EQ(
        FlipChain::Create({64, 48, PixelFormat::Xrgb8888, MemoryKind::Video}, budget, source, nullptr, chain),
        kErrOutOfVideoMemory);
    EXPECT_FALSE(chain);
    EXPECT_EQ(budget->GetFree(), budget->GetTotal());
}

TEST(FlipChain, EveryShownFrameIsWrittenAsPng)
{
    // A folder per process keeps parallel runs apart, and it is removed first so that stale frames
    // are not counted.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tessaly-frames-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    BackendOptions o = VirtualOptions(DisplayTopology::Single(16, 8));
    o.frameDumpFolder = folder;
    OffscreenBackend backend(o);
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend.CreateFlipChain(0, PixelFormat::Rgb565, chain), kOk);
    for (int i = 0; i < 2; ++i)
    {
        Fill(chain->Back(), 0xF800);
        ASSERT_EQ(chain->Flip(kFlipWait), kOk);
    }
    // After the loop the second flip is still pending. Waiting for it lets frame 2 be shown and
    // dumped.
    ASSERT_EQ(chain->WaitForFlip(), kOk);
    FrameDumper* dumper = backend.GetDumper(0);
    ASSERT_TRUE(dumper);
    // Frames are numbered from 1, one file per shown frame, and no third file exists.
    EXPECT_EQ(dumper->GetWritten(), 2u);
    for (uint32_t n : {1u, 2u})
    {
        const auto file = dumper->PathFor(n);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        std::ifstream in(file, std::ios::binary);
        char magic[8] = {};
        in.read(magic, 8);
        // Bytes 1 to 3 of a PNG file's signature spell PNG.
        EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    }
    EXPECT_FALSE(std::filesystem::exists(dumper->PathFor(3)));
    // Only .png files may remain, so no temporary or partial file of a write is left.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().extension(), ".png") << "a partial file was left: " << e.path();
    std::filesystem::remove_all(folder);
}

TEST(FlipChain, PngWriteFailureIsReported)
{
    std::shared_ptr<Surface> s;
    ASSERT_EQ(Surface::Create({4, 4, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s), kOk);
    std::string error;
    EXPECT_FALSE(WritePng(*s, "/nonexistent-folder/x.png", error));
    EXPECT_FALSE(error.empty());
}

TEST(FlipChain, FullDiskLeavesNoPngBehind)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("tessaly-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::shared_ptr<Surface> s;
    ASSERT_EQ(Surface::Create({256, 256, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s), kOk);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            s->SetPixel(x, y, uint32_t(x * 2654435761u ^ y * 40503u)); // noise: does not compress
    // A file-size limit stands for a full disk; the signal it raises is ignored
    // so that the write fails instead.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard limit is kept, so the old limit can be set back.
    rlimit small{4096, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = WritePng(*s, folder / "frame.png", error);
    // The limit and the handler are restored right after the write, before the checks run.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "neither the file nor a partial one may be left";
    // Once there is room again the same call succeeds.
    EXPECT_TRUE(WritePng(*s, folder / "frame.png", error)) << error;
    std::filesystem::remove_all(folder);
}
