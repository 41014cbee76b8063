// A display of another size than its monitor's mode, offscreen: its frames,
// and the frame images written of them, hold the display's own picture at
// its own size, pixel for pixel, never stretched over the monitor; the
// advisor learns that the simulated monitor took a mode of the display's
// size. Both presentation branches.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/engine/display_platform.h"
#include "display/engine/flip_request.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/display_backend.h"
#include "platform/gfx/image_file.h"

using namespace displaytest;
using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{

struct GeometryCase
{
    int32_t width, height;               // the display
    int32_t monitorWidth, monitorHeight; // the monitor's mode
    ScanOutPlacement placement;
};

class DisplayGeometryTest : public DisplayTest
{
protected:
    void TearDown() override
    {
        DisplayTest::TearDown();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // The offscreen back-end in virtual time on one monitor of the size,
    // offering a mode of the display's size too, writing every frame it
    // shows into a folder of the test's. On a writer thread, as a run's
    // frame images are. The test's thread drives the time, as a run's
    // script thread does: the flip's deadline is then on that time, which
    // waits for the presenting thread, so that a machine busy with the rest
    // of the suite (or a sanitizer build, where one image takes seconds to
    // encode and the presenting thread waits for room in the writer's queue)
    // no longer ends every flip at a deadline of real time, each one made
    // again only to queue another image behind the last.
    void UseMonitorWithFrameImages(int32_t width, int32_t height, const DisplayMode& offered)
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        BackendOptions options;
        options.name = "offscreen";
        options.topology = DisplayTopology::Single(width, height);
        options.topology.monitors[0].modes.push_back(offered);
        options.virtualTime = true;
        options.frameDump.folder = m_folder;
        options.frameDump.background = true;
        std::string error;
        auto backend = CreateDisplayBackend(options, error);
        ASSERT_TRUE(backend) << error;
        m_time.Attach({static_cast<VirtualBlankSource*>(backend->GetVerticalBlank(0))});
        m_time.Drive();
        CDisplayPlatform::SetBackend(std::move(backend));
    }
    // The newest frame image, once the writer has finished every image it
    // started (one still under its ".partial" name is not yet a picture,
    // and may be the newest); bounded, so a stuck writer fails the check.
    // Null while there is none yet.
    std::shared_ptr<Surface> LastFrameImage()
    {
        auto names = [this]
        {
            std::vector<fs::path> found;
            std::error_code ec;
            for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec))
                found.push_back(it->path());
            return found;
        };
        auto writing = [&]
        {
            for (const fs::path& p : names())
                if (p.extension() == ".partial")
                    return true;
            return false;
        };
        for (int i = 0; i < 500 && writing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fs::path last;
        for (const fs::path& p : names())
            if (p.extension() != ".partial" && (last.empty() || p.filename() > last.filename()))
                last = p;
        std::shared_ptr<Surface> image;
        std::string error;
        if (!last.empty())
        {
            EXPECT_TRUE(tessaly::gfx::LoadImageFile(last, image, error)) << last << ": " << error;
        }
        return image;
    }

    const fs::path m_folder = fs::temp_directory_path() / ("tessaly-geometry-" + std::to_string(::getpid()));
};

// Black, with a white 100 x 100 square in the middle.
std::shared_ptr<Surface> SquarePicture(int32_t width, int32_t height)
{
    std::shared_ptr<Surface> picture;
    Surface::Create({width, height, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, picture);
    BltFx fx;
    fx.fillColor = 0;
    picture->Blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
    const Rect square{(width - 100) / 2, (height - 100) / 2, (width + 100) / 2, (height + 100) / 2};
    fx.fillColor = 0xFFFFFF;
    picture->Blt(&square, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
    return picture;
}

TEST_F(DisplayGeometryTest, FrameImagesHoldTheDisplayPixelForPixelWhateverTheMonitorsMode)
{
    const GeometryCase cases[] = {{640, 480, 1920, 1080, ScanOutPlacement::ModeSwitched},
                                  {800, 600, 1024, 768, ScanOutPlacement::ModeSwitched},
                                  {1920, 1080, 1920, 1080, ScanOutPlacement::Native}};
    for (const char* api : {"DX11", "DX7"})
        for (const GeometryCase& c : cases)
        {
            SCOPED_TRACE(testing::Message() << api << ": " << c.width << "x" << c.height << " on "
                                            << c.monitorWidth << "x" << c.monitorHeight);
            UseMonitorWithFrameImages(c.monitorWidth, c.monitorHeight, {c.width, c.height, 32, {60, 1}});
            if (HasFatalFailure())
                return;
            SetValue("Display.API", api);
            TestDisplay* d = MakeDevice("Display");
            d->SetFlippingEnabled(true);
            DisplayDeviceInfo info{c.width, c.height, 32, 1, 0, 0, 0, false};
            d->OpenWithDeviceInfo(info);
            d->Init();
            const std::shared_ptr<Surface> picture = SquarePicture(c.width, c.height);
            d->CopyToWorkingSurface(picture.get(), 0, 0, 0, 0, c.width, c.height);
            d->OnRunLoop(); // the back buffer takes the working surface
            CRef<CFlipRequest> request;
            request.Attach(d->Flip());
            ASSERT_TRUE(request);
            d->WaitForPendingFlip();
            ScanOutPlacement placement{};
            int32_t monitorWidth = 0, monitorHeight = 0;
            ASSERT_TRUE(d->GetScanOutPlacement(placement, monitorWidth, monitorHeight));
            EXPECT_EQ(placement, c.placement);
            EXPECT_EQ(monitorWidth, c.monitorWidth);
            // The time stands still while the presenting thread works, so
            // the flip is shown however slowly the machine runs it; its
            // image is the newest once the writer has finished.
            EXPECT_FALSE(request->IsTimingSuspect()) << "suspicion " << request->m_nSuspicion;
            CDisplayPlatform::FlushFrameImages();
            const std::shared_ptr<Surface> image = LastFrameImage();
            int32_t wrong = -1;
            if (image && image->GetWidth() == c.width && image->GetHeight() == c.height)
            {
                wrong = 0;
                for (int32_t y = 0; y < c.height; ++y)
                    for (int32_t x = 0; x < c.width; ++x)
                        wrong += image->GetPixelColor(x, y) != picture->GetPixelColor(x, y);
            }
            ASSERT_TRUE(image) << "no frame image was written";
            EXPECT_EQ(image->GetWidth(), c.width);
            EXPECT_EQ(image->GetHeight(), c.height);
            EXPECT_EQ(wrong, 0) << "the square stays square, at its place";
            d->Close();
        }
}

} // namespace
