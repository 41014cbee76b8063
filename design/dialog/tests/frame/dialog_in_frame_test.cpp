// The interactive list dialog over a slide, offscreen: while the dialog's
// window is open over the display, the display's presented frames, and the
// frame images written of them, show the dialog at its place over the
// slide, pixel for pixel; once it is closed, the slide alone. Both
// presentation branches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "design/dialog/interactive_dialog_view.h"
#include "display/engine/display_platform.h"
#include "display/engine/flip_request.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/engine/tool_window.h"
#include "platform/display/display_backend.h"
#include "platform/gfx/image_file.h"

using namespace displaytest;
using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{
constexpr int32_t kWidth = 640, kHeight = 480;
// Where the dialog opens over a display: a tenth in, four fifths of its size.
constexpr Rect kDialog{64, 48, 64 + 512, 48 + 384};
constexpr uint32_t kSlide = 0x2050A0;

class DialogInFrameTest : public DisplayTest
{
protected:
    void TearDown() override
    {
        DisplayTest::TearDown();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    // The offscreen back-end in virtual time, driven by the test's thread as
    // a run's script thread drives it (so that the frames shown do not
    // depend on how fast the machine runs the thread that shows them),
    // taking windows of the run's own as shown and writing every frame it
    // shows into the test's folder.
    void UseBackendWithWindowsAndFrameImages()
    {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        BackendOptions options;
        options.name = "offscreen";
        options.topology = DisplayTopology::Single(kWidth, kHeight);
        options.virtualTime = true;
        options.frameDumpFolder = m_folder;
        options.toolWindows = true;
        std::string error;
        auto backend = CreateDisplayBackend(options, error);
        ASSERT_TRUE(backend) << error;
        m_time.Attach({static_cast<VirtualBlankSource*>(backend->GetVerticalBlank(0))});
        m_time.Drive();
        CDisplayPlatform::SetBackend(std::move(backend));
    }
    // The newest frame image once the writer has finished what it started.
    std::shared_ptr<Surface> LastFrameImage()
    {
        CDisplayPlatform::FlushFrameImages();
        fs::path last;
        for (const fs::directory_entry& e : fs::directory_iterator(m_folder))
            if (e.path().extension() == ".png" && (last.empty() || e.path().filename() > last.filename()))
                last = e.path();
        std::shared_ptr<Surface> image;
        std::string error;
        EXPECT_TRUE(tessaly::gfx::LoadImageFile(last, image, error)) << last << ": " << error;
        return image;
    }
    void ShowAndWait(TestDisplay* d)
    {
        d->OnRunLoop();
        CRef<CFlipRequest> request;
        request.Attach(d->Flip());
        ASSERT_TRUE(request);
        d->WaitForPendingFlip();
    }

    const fs::path m_folder = fs::temp_directory_path() / ("tessaly-dialog-frame-" + std::to_string(::getpid()));
};

uint32_t PixelAt(Surface& s, int32_t x, int32_t y)
{
    LockedRect locked;
    if (s.Lock(nullptr, kLockReadOnly, locked) != kOk)
        return 0xDEADBEEF;
    const uint32_t p = reinterpret_cast<const uint32_t*>(locked.bits + size_t(y) * size_t(locked.pitch))[x];
    s.Unlock();
    return p & 0xFFFFFF;
}

designkit::InteractiveDialogData TwoLevels()
{
    designkit::InteractiveDialogData data;
    data.listName = "Trials";
    data.columns = {"Stim"};
    data.levels = {{1, {"red"}}, {1, {"green"}}};
    data.quantity = 3;
    data.mode = 5;
    return data;
}

void Ignore(void*, const tessaly::WindowMessage*) {}
} // namespace

TEST_F(DialogInFrameTest, TheDialogOverASlideIsInThePresentedFrameAndItsImage)
{
    // The dialog's own picture, as its window shows it.
    designkit::InteractiveDialogView view(TwoLevels());
    view.Resize(kDialog.right - kDialog.left, kDialog.bottom - kDialog.top);
    std::shared_ptr<Surface> dialog;
    ASSERT_EQ(kOk, Surface::Create({view.GetWidth(), view.GetHeight(), PixelFormat::Xrgb8888, MemoryKind::System},
                                   nullptr, dialog));
    view.Draw(*dialog);

    for (const char* api : {"DX11", "DX7"})
    {
        SCOPED_TRACE(api);
        UseBackendWithWindowsAndFrameImages();
        if (HasFatalFailure())
            return;
        SetValue("Display.API", api);
        TestDisplay* d = MakeDevice("Display");
        d->SetFlippingEnabled(true);
        DisplayDeviceInfo info{kWidth, kHeight, 32, 1, 0, 0, 0, false};
        d->OpenWithDeviceInfo(info);
        d->Init();
        // The slide: one colour over the whole display.
        std::shared_ptr<Surface> slide;
        Surface::Create({kWidth, kHeight, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, slide);
        BltFx fx;
        fx.fillColor = kSlide;
        slide->Blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
        d->CopyToWorkingSurface(slide.get(), 0, 0, 0, 0, kWidth, kHeight);

        const tessaly::WindowId window = CreateToolWindow("InteractiveListDialog", kDialog, &Ignore, nullptr);
        ASSERT_TRUE(window);
        ToolWindowPixels picture{dialog->GetWidth(), dialog->GetHeight(), dialog->GetPitch(),
                                 reinterpret_cast<const uint32_t*>(dialog->Bits())};
        ASSERT_TRUE(ShowToolWindowPixels(window, false, picture));
        ShowAndWait(d);
        std::shared_ptr<Surface> image = LastFrameImage();
        ASSERT_TRUE(image);
        ASSERT_EQ(kWidth, image->GetWidth());
        int32_t wrong = 0;
        for (int32_t y = 0; y < kHeight; y += 3)
            for (int32_t x = 0; x < kWidth; x += 3)
            {
                const bool inside = x >= kDialog.left && x < kDialog.right && y >= kDialog.top && y < kDialog.bottom;
                const uint32_t want = inside ? PixelAt(*dialog, x - kDialog.left, y - kDialog.top) : kSlide;
                wrong += PixelAt(*image, x, y) != want;
            }
        EXPECT_EQ(0, wrong) << "pixels that are neither the slide nor the dialog at their place";

        // Closed: the next frame is the slide alone.
        DestroyToolWindow(window);
        ShowAndWait(d);
        image = LastFrameImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(kSlide, PixelAt(*image, kWidth / 2, kHeight / 2));
        EXPECT_EQ(kSlide, PixelAt(*image, kDialog.left + 5, kDialog.top + 5));
        d->Close();
    }
}
