// Suspend and resume keep every canvas's pixels and the working surface's,
// and the display's entry in the advisor report.
#include <gmock/gmock.h>

#include "core/runtime/device.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device_list.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/xml/xml_document.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Paint and Painted share one formula. A surface checks as painted with a seed only if every pixel
// of its first 8 rows and 64 columns came back unchanged.
class DisplaySuspendTest : public DisplayTest
{
protected:
    // A pattern that differs in every pixel of the first rows.
    static void Paint(Surface& surface, uint32_t seed)
    {
        // Each pixel's value depends on the seed and on its index y * 64 + x, masked to 24 bits,
        // so neighbouring pixels always differ. Callers pass surfaces of at least 64 x 8.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 64; ++x)
                surface.SetPixel(x, y, (seed * 2654435761u + static_cast<uint32_t>(y * 64 + x)) & 0xFFFFFF);
    }
    static bool Painted(const Surface& surface, uint32_t seed)
    {
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 64; ++x)
                if (surface.GetPixel(x, y) !=
                    ((seed * 2654435761u + static_cast<uint32_t>(y * 64 + x)) & 0xFFFFFF))
                    return false;
        return true;
    }
};

TEST_F(DisplaySuspendTest, PixelsSurviveSuspendAndResume)
{
    TestDisplay* d = OpenDevice("Display", 1, 1024, 768);
    d->Init();
    CRtePtr<CCanvas> a, b;
    a.Attach(d->CreateCanvas());
    // The second canvas is made 300 x 200. After the resume it comes back at that width and in
    // system memory.
    b.Attach(d->CreateCanvas(2, 300, 200));
    Paint(*a->GetSurface(), 1);
    Paint(*b->GetSurface(), 2);
    Paint(*d->GetWorkingSurface(), 3);
    d->SetCalculatedRefreshDuration(20.0);

    CDevice::SuspendAll();
    EXPECT_EQ(d->GetState(), CDevice::StateSuspended);
    // Canvases a and b plus the working surface make 3 saved surfaces.
    EXPECT_EQ(d->GetSavedSurfaceCount(), 3u);
    EXPECT_EQ(PeekDisplayDeviceList(), nullptr) << "the only display left the list, which went";
    // While suspended, a canvas holds no surface; its pixels live only in the saved copy.
    EXPECT_FALSE(a->GetSurface());

    CDevice::ResumeAll();
    EXPECT_EQ(d->GetState(), CDevice::StateOpen);
    ASSERT_NE(PeekDisplayDeviceList(), nullptr);
    EXPECT_EQ(PeekDisplayDeviceList()->GetCount(), 1);
    // Resume starts the display up again, so it is initialised without a call to Init. The saved
    // copies are let go once they have been restored.
    EXPECT_TRUE(d->IsInit());
    ASSERT_TRUE(a->GetSurface());
    EXPECT_TRUE(Painted(*a->GetSurface(), 1));
    EXPECT_TRUE(Painted(*b->GetSurface(), 2));
    EXPECT_EQ(b->GetSurface()->GetWidth(), 300);
    EXPECT_EQ(b->GetSurface()->GetMemory(), MemoryKind::System);
    EXPECT_TRUE(Painted(*d->GetWorkingSurface(), 3));
    EXPECT_EQ(d->GetSavedSurfaceCount(), 0u);
    EXPECT_DOUBLE_EQ(d->GetCalculatedRefreshDuration(), 20.0) << "a resumed display keeps its refresh";
}

TEST_F(DisplaySuspendTest, ClosedAndPaletteDisplaysSaveNothing)
{
    // A display that was never opened has nothing to suspend and stays closed.
    TestDisplay* closed = MakeDevice("Closed");
    closed->Suspend();
    EXPECT_EQ(closed->GetState(), CDevice::StateClosed);

    // At 8 bits per pixel, a palette display keeps no saved surfaces. Its refresh, set by hand to
    // 20 ms, is measured again by the next Init: here 1000 / 60 ≈ 16.667 ms.
    TestDisplay* d = OpenDevice("Display", 1, 1024, 768, 8);
    d->Init();
    d->SetCalculatedRefreshDuration(20.0);
    d->Suspend();
    EXPECT_EQ(d->GetSavedSurfaceCount(), 0u);
    d->Resume();
    d->Init();
    EXPECT_NEAR(d->GetCalculatedRefreshDuration(), 16.667, 0.01) << "measured again";
}

TEST_F(DisplaySuspendTest, ACanvasMadeAfterTheSuspendHasNothingToRestore)
{
    TestDisplay* d = OpenDevice("Display", 1, 1024, 768);
    d->Init();
    CRtePtr<CCanvas> a;
    a.Attach(d->CreateCanvas());
    d->Suspend();
    d->Resume();
    CRtePtr<CCanvas> late;
    // This canvas is made after the resume, so no saved copy belongs to it. Init then throws 11112
    // with "Error: 2" in its message.
    late.Attach(d->CreateCanvas());
    try
    {
        d->Init();
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 11112u);
        EXPECT_THAT(e.ErrMsg(), ::testing::HasSubstr("Error: 2\n"));
    }
    // The failed start-up leaves the display initialised and keeps the saved copies for a later
    // attempt.
    EXPECT_TRUE(d->IsInit());
    EXPECT_GT(d->GetSavedSurfaceCount(), 0u) << "kept until a start-up succeeds";
}

TEST_F(DisplaySuspendTest, ReportNodeHoldsTheDisplaysProperties)
{
    TestDisplay* d = MakeDevice("Display");
    DisplayDeviceInfo info{1024, 768, 32, 1, 0, 60, 0, false};
    d->OpenWithDeviceInfo(info);
    // 1000 / 59.95 ms per frame. The report gives the rate back as an r8 starting with 59.9,
    // beside the requested 60 from the device info.
    d->SetCalculatedRefreshDuration(1000.0 / 59.95);
    tessaly::xml::XmlDocument document;
    document.SetDocumentElement(document.CreateElement("Devices"));
    const tessaly::xml::XmlNode root = document.GetDocumentElement();
    d->SaveDeviceInfo(&root);
    const std::string text = document.SaveToText();
    // Each fragment is looked for by plain search anywhere in the saved text, so the order of the
    // elements is not tested.
    for (const char* expected :
         {">XRes<", "\"int\">1024<", "\"int\">768<", "\"int\">32<", "\"int\">60<", "\"r8\">59.9",
          "\"string\">25%<", "\"string\">DisplayDevice<", "\"ui4\">1<", "DisplayDeviceDescription"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

} // namespace

namespace
{

TEST_F(DisplaySuspendTest, ACanvasLetGoLeavesTheDevice)
{
    TestDisplay* d = OpenDevice("Display", 1, 1024, 768);
    d->Init();
    CCanvas* gone = d->CreateCanvas();
    // Released at once: a canvas let go leaves the device's list, so only kept and the working
    // surface are saved, 2 in all.
    gone->Release();
    CRtePtr<CCanvas> kept;
    kept.Attach(d->CreateCanvas());
    d->Suspend();
    EXPECT_EQ(d->GetSavedSurfaceCount(), 2u) << "the kept canvas and the working surface";
    d->Resume();
    d->Init();
    EXPECT_TRUE(kept->GetSurface());
}

} // namespace
