// The display device: its defaults and settings, the blank list, the device
// list, opening over the display APIs windowed and full screen on one and
// two monitors, and start-up with its checks.
#include <gmock/gmock.h>

#include "core/runtime/device.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Adds nothing to the shared fixture; each test makes its devices through it and sets the context
// values, windowed mode, platform branch and topology it needs.
class DisplayDeviceTest : public DisplayTest
{
};

TEST_F(DisplayDeviceTest, NewDeviceHasItsDefaults)
{
    // Made but never opened, so every value read below is the device's own default.
    TestDisplay* d = MakeDevice();
    EXPECT_EQ(d->GetCalculatedRefreshRate(), 0.0);
    EXPECT_EQ(d->GetDisplayIndex(), 1);
    EXPECT_EQ(d->GetApi(), "DX7");
    // The alignment is a ratio and is read back as text, "25%".
    EXPECT_EQ(d->GetRefreshAlignment().ToString(), "25%");
    EXPECT_FALSE(d->GetFlippingEnabled());
    EXPECT_TRUE(d->GetVerticalBlankSimulationEnabled());
    // A reserved slot nothing has written reads as 0.
    EXPECT_EQ(d->GetReservedValue(77), 0);
    // Before any open the rectangle ends at 639, 479, while an opened 1024 by 768 display further
    // down ends at 1024, 768.
    EXPECT_EQ(d->GetRect(), (Rect{0, 0, 639, 479}));
}

TEST_F(DisplayDeviceTest, RenderingBufferSettingsFromContextValues)
{
    // Worked cases: a count of 3 comes back as 5, the same as no count at all, while 12 is kept; a
    // threshold of "60%" gives 0.6, but the bare "0.6" falls back to 0.75, the value when none is
    // set.
    struct Case
    {
        const char* count;
        int32_t expectedCount;
        const char* threshold;
        double expectedThreshold;
    };
    int n = 0;
    for (const Case& c :
         {Case{"3", 5, "60%", 0.6}, Case{"12", 12, "0.6", 0.75}, Case{nullptr, 5, nullptr, 0.75}})
    {
        // Clearing the values keeps the first two cases' settings from reaching the third, which
        // sets nothing.
        m_context->values.clear();
        if (c.count)
            SetValue("Display.RenderingBufferCount", c.count);
        if (c.threshold)
            SetValue("Display.RenderingBufferThreshold", c.threshold);
        // Each case makes a fresh device, named D1 to D3.
        TestDisplay* d = MakeDevice("D" + std::to_string(++n));
        EXPECT_EQ(d->GetRenderingBufferCount(), c.expectedCount);
        EXPECT_DOUBLE_EQ(d->GetRenderingBufferThreshold(), c.expectedThreshold);
    }
}

TEST_F(DisplayDeviceTest, BlankListKeepsOrderAndSpacing)
{
    TestDisplay* d = MakeDevice();
    // An empty list reports the largest signed 64-bit value as its last blank.
    EXPECT_EQ(d->GetLastVerticalBlankTime(), 0x7FFFFFFFFFFFFFFFull);
    d->AddVerticalBlankTime(100000);
    // Only the first 100000 is kept: an equal time, one 1999 later and an earlier one are all
    // dropped.
    d->AddVerticalBlankTime(100000); // equal
    d->AddVerticalBlankTime(101999); // too close
    d->AddVerticalBlankTime(90000);  // earlier
    EXPECT_EQ(d->GetVerticalBlankCount(), 1u);
    // 2000 after the last is accepted, so 2000 is the smallest spacing that passes where 1999
    // failed.
    d->AddVerticalBlankTime(102000);
    EXPECT_EQ(d->GetVerticalBlankCount(), 2u);
    // Reserved slot 1 and GetReserved1 both give the newest blank's time.
    EXPECT_EQ(d->GetReservedValue(1), 102000);
    EXPECT_EQ(d->GetReserved1(), 102000);
    // Two entries plus 99999 more would make 100001, so the cap of 100000 already drops the loop's
    // last time, and the one added after it is dropped too.
    for (uint64_t i = 2; i <= 100000; ++i)
        d->AddVerticalBlankTime(102000 + i * 2000);
    EXPECT_EQ(d->GetVerticalBlankCount(), 100000u);
    d->AddVerticalBlankTime(102000 + 100001 * 2000);
    EXPECT_EQ(d->GetVerticalBlankCount(), 100000u);
}

TEST_F(DisplayDeviceTest, SettingsCheckTheirValues)
{
    TestDisplay* d = MakeDevice();
    // The refused index raises 11066 and leaves the index at 1.
    EXPECT_EQ(ErrorOf([&] { d->SetDisplayIndex(9); }), 11066);
    EXPECT_EQ(d->GetDisplayIndex(), 1);
    d->SetDisplayIndex(1);
    // Desktop settings copy the monitor's own mode, 1920 by 1080 at 32 bits.
    d->SetUseDesktopSettings(true);
    EXPECT_EQ(d->GetXRes(), 1920);
    EXPECT_EQ(d->GetYRes(), 1080);
    EXPECT_EQ(d->GetColorDepth(), 32);
    // Index 2 is accepted here, but desktop settings on it raise the same 11066.
    d->SetDisplayIndex(2);
    EXPECT_EQ(ErrorOf([&] { d->SetUseDesktopSettings(true); }), 11066);
    // A duration of 10 gives a rate of 100, that is 1000 over the duration; a duration of 0 gives
    // a rate of 0.
    d->SetCalculatedRefreshDuration(10);
    EXPECT_DOUBLE_EQ(d->GetCalculatedRefreshRate(), 100.0);
    d->SetCalculatedRefreshDuration(0);
    EXPECT_EQ(d->GetCalculatedRefreshRate(), 0.0);
    // After the duration is set to 0 the simulation reads as off, and asking for it again leaves
    // it off.
    EXPECT_FALSE(d->GetVerticalBlankSimulationEnabled());
    d->SetVerticalBlankSimulationEnabled(true);
    EXPECT_FALSE(d->GetVerticalBlankSimulationEnabled()) << "no period known";
}

TEST_F(DisplayDeviceTest, DeviceListAnswersByIndexAndName)
{
    CDisplayDeviceList* list = GetDisplayDeviceList();
    // With nothing opened, neither index 0 nor index 1 names a device.
    EXPECT_EQ(list->GetDevice(0), nullptr);
    EXPECT_EQ(list->GetDevice(1), nullptr);
    TestDisplay* d = OpenDevice("Display", 1);
    list = GetDisplayDeviceList();
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetDevice(2), nullptr);
    CRtePtr<CDisplayDevice> first;
    first.Attach(list->GetFirstDevice());
    EXPECT_EQ(first.Get(), d);
    // An empty name raises 11083 and an unknown one 11084.
    EXPECT_EQ(ErrorOf([&] { list->FindDevice(""); }), 11083);
    EXPECT_EQ(ErrorOf([&] { list->FindDevice("Other"); }), 11084);
    CRtePtr<CDisplayDevice> found;
    // The lookup ignores case: "display" finds the device opened as "Display".
    found.Attach(list->FindDevice("display"));
    EXPECT_EQ(found.Get(), d);
    EXPECT_EQ(list->CountOpenDevices(), 1);
    EXPECT_EQ(list->CountOpenDevicesWithSurfaces(), 0) << "surfaces come with start-up";
}

struct ApiCase
{
    // Picks the platform branch forced for the case, current or legacy.
    bool currentSystem;
    bool windowed;
    const char* api; // the ".API" context value, or null
    const char* expected;
    // The blank methods the opened device should report: DX7, DXGI and kernel.
    bool dx7, dxgi, kernel;
};

TEST_F(DisplayDeviceTest, OpenChoosesTheApiAndItsBlankMethods)
{
    // Worked cases: with no API, legacy gives DX7, current gives DX11, and current windowed gives
    // DX7; "dx11n" is read as DX11N with DXGI and kernel but no DX7; DX11N windowed falls back to
    // DX7; DX7C stays DX7C windowed or not and adds the kernel method; an unknown API on the
    // current branch gives DX11.
    const ApiCase cases[] = {
        {false, false, nullptr, "DX7", true, false, false},
        {true, false, nullptr, "DX11", true, false, false},
        {true, true, nullptr, "DX7", true, false, false},
        {false, false, "DX11", "DX11", true, false, false},
        {false, false, "dx11n", "DX11N", false, true, true},
        {false, true, "DX11N", "DX7", true, false, false},
        {false, false, "DX7C", "DX7C", true, false, true},
        {false, true, "DX7C", "DX7C", true, false, true},
        {true, false, "DX7", "DX7", true, false, false},
        {true, false, "other", "DX11", true, false, false},
    };
    int n = 0;
    for (const ApiCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.api ? c.api : "(none)") + (c.windowed ? " windowed" : "") +
                     (c.currentSystem ? " current" : " legacy"));
        // Compatibility mode is reset on each pass, because once a DX7C case applies it every
        // later API would be refused.
        CDisplayPlatform::ForceSystemBranch(c.currentSystem);
        CDisplayPlatform::SetCompatApplied(false);
        qzxSetWindowed(c.windowed);
        // A fresh name per case, so the ".API" value set below applies to that device only.
        const std::string name = "Display" + std::to_string(++n);
        if (c.api)
            SetValue(name + ".API", c.api);
        TestDisplay* d = OpenDevice(name, 1);
        EXPECT_EQ(d->GetState(), CDevice::StateOpen);
        EXPECT_EQ(d->GetApi(), c.expected);
        EXPECT_EQ(d->GetVerticalBlankDx7(), c.dx7);
        EXPECT_EQ(d->GetVerticalBlankDxgi(), c.dxgi);
        EXPECT_EQ(d->GetVerticalBlankKernel(), c.kernel);
        // Reserved slots 6001 and 6003 mirror the DX7 and kernel flags.
        EXPECT_EQ(d->GetReservedValue(6001), c.dx7);
        EXPECT_EQ(d->GetReservedValue(6003), c.kernel);
        // Only the DX11 APIs give the display a target.
        EXPECT_EQ(d->GetTarget() != nullptr, std::string(c.expected).starts_with("DX11"));
        EXPECT_EQ(d->IsWindowed(), c.windowed);
        EXPECT_TRUE(CDisplayPlatform::Windows().Exists(d->GetWindow()));
        d->Close();
        EXPECT_EQ(d->GetState(), CDevice::StateClosed);
        EXPECT_FALSE(d->HasDirectDraw());
    }
}

TEST_F(DisplayDeviceTest, BlankMethodOverridesAndTheirAbsence)
{
    // The overrides change single methods of DX11N: the kernel is switched off, DX7 is switched
    // on, and DXGI stays.
    SetValue("Display.API", "DX11N");
    SetValue("Display.VerticalBlankKernel", "off");
    SetValue("Display.VerticalBlankDx7", "yes");
    TestDisplay* d = OpenDevice("Display", 1);
    EXPECT_TRUE(d->GetVerticalBlankDx7());
    EXPECT_TRUE(d->GetVerticalBlankDxgi());
    EXPECT_FALSE(d->GetVerticalBlankKernel());
    d->Close();

    // With DX7 switched off and no API given, the open fails with 1007.
    SetValue("Other.VerticalBlankDx7", "0");
    TestDisplay* other = MakeDevice("Other");
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    EXPECT_EQ(ErrorOf([&] { other->OpenWithDeviceInfo(info); }), 1007);
}

TEST_F(DisplayDeviceTest, OpenErrors)
{
    // Compatibility mode once applied refuses every other API.
    SetValue("Compat.API", "DX7C");
    TestDisplay* compat = OpenDevice("Compat", 1);
    compat->Close();
    TestDisplay* plain = MakeDevice("Plain");
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    // With compatibility mode still applied, a device on the default API fails to open with 1005.
    EXPECT_EQ(ErrorOf([&] { plain->OpenWithDeviceInfo(info); }), 1005);
    // Cleared so that the rest of the test is not refused for the same reason.
    CDisplayPlatform::SetCompatApplied(false);

    SetValue("Deep.API", "DX11");
    TestDisplay* deep = MakeDevice("Deep");
    // DX11 at 16 bits of colour is refused with 11110.
    DisplayDeviceInfo shallow{1920, 1080, 16, 1, 0, 0, 0, false};
    EXPECT_EQ(ErrorOf([&] { deep->OpenWithDeviceInfo(shallow); }), 11110);

    DisplayDeviceInfo badIndex = info;
    badIndex.DisplayIndex = 9;
    // The record's index is checked like the setter's, with the same 11066.
    EXPECT_EQ(ErrorOf([&] { MakeDevice("Nine")->OpenWithDeviceInfo(badIndex); }), 11066);

    // A mode the monitor does not offer: 10051 naming 1004 as the cause,
    // and the record's fields back at their defaults.
    TestDisplay* odd = MakeDevice("Odd");
    DisplayDeviceInfo oddMode{1000, 700, 32, 1, 0x123456, 0, 0, false};
    EXPECT_EQ(ErrorOf([&] { odd->OpenWithDeviceInfo(oddMode); }), 10051);
    // The raised error is 10051; its cause is kept as the last error number.
    EXPECT_EQ(odd->GetLastErrorNumber(), 1004);
    EXPECT_EQ(odd->GetXRes(), 0);
    EXPECT_EQ(odd->GetDefaultColor(), 0xFFFFFFu);
    EXPECT_EQ(odd->GetState(), CDevice::StateClosed);

    // Sizes no surface can have, windowed too.
    qzxSetWindowed(true);
    // A zero width, a negative one and one near the 32-bit limit all fail the same way.
    for (int32_t width : {0, -640, 2000000000})
    {
        TestDisplay* bad = MakeDevice("Size" + std::to_string(width < 0 ? 1 : width));
        DisplayDeviceInfo sized{width, 480, 32, 1, 0, 0, 0, false};
        EXPECT_EQ(ErrorOf([&] { bad->OpenWithDeviceInfo(sized); }), 10051);
        EXPECT_EQ(bad->GetLastErrorNumber(), 1004);
    }
    qzxSetWindowed(false);

    // A refused refresh rate is retried at the default one.
    TestDisplay* rate = MakeDevice("Rate");
    DisplayDeviceInfo rated{1024, 768, 32, 1, 0, 75, 0, false};
    rate->OpenWithDeviceInfo(rated);
    EXPECT_EQ(rate->GetState(), CDevice::StateOpen);
    // The open at the default rate keeps the asked-for size, 1024 by 768.
    EXPECT_EQ(rate->GetRect(), (Rect{0, 0, 1024, 768}));

    // The index is taken while that device is listed.
    TestDisplay* twin = MakeDevice("Twin");
    // Rate still holds index 1, so Twin's open there fails with 11085.
    EXPECT_EQ(ErrorOf([&] { twin->OpenWithDeviceInfo(info); }), 11085);
}

TEST_F(DisplayDeviceTest, WindowScaleMustFitAMonitor)
{
    UseTopology(DisplayTopology::Dual());
    qzxSetWindowed(true);
    // A scale this small is taken as none, and the window keeps its 640 width.
    SetValue("Experiment.WindowScale", "0.009");
    TestDisplay* unscaled = OpenDevice("Small", 1, 640, 480);
    EXPECT_EQ(unscaled->GetWindowRect().Width(), 640);
    unscaled->Close();

    SetValue("Experiment.WindowScale", "1.5");
    TestDisplay* big = MakeDevice("Big");
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    // 1920 by 1080 at 1.5 becomes 2880 by 1620, larger than the largest monitor, so the open fails
    // with cause 1013 and the message gives both sizes.
    EXPECT_EQ(ErrorOf([&] { big->OpenWithDeviceInfo(info); }), 10051);
    EXPECT_EQ(big->GetLastErrorNumber(), 1013);
    EXPECT_THAT(big->GetLastErrorMessage(),
                ::testing::HasSubstr("Largest Width 1920, Height 1080\nScaled Width "
                                     "2880, Height 1620"));

    // Scales that are no number of any use: refused, or taken as none.
    SetValue("Experiment.WindowScale", "inf");
    TestDisplay* endless = MakeDevice("Endless");
    EXPECT_EQ(ErrorOf([&] { endless->OpenWithDeviceInfo(info); }), 10051);
    EXPECT_EQ(endless->GetLastErrorNumber(), 1013);
    SetValue("Experiment.WindowScale", "nan");
    TestDisplay* odd = OpenDevice("Odd", 1, 640, 480);
    EXPECT_EQ(odd->GetWindowRect().Width(), 640);
}

TEST_F(DisplayDeviceTest, TwoMonitorsOpenBeforeStartUpAndStartTogether)
{
    UseTopology(DisplayTopology::Dual());
    TestDisplay* first = OpenDevice("First", 1);
    TestDisplay* second = OpenDevice("Second", 2);
    // The second monitor starts where the first, 1920 wide, ends.
    EXPECT_EQ(second->GetMonitorRect().left, 1920);
    EXPECT_EQ(GetDisplayDeviceList()->CountOpenDevices(), 2);
    // One call starts both opened displays.
    CDevice::InitAll();
    EXPECT_TRUE(first->IsInit());
    EXPECT_TRUE(second->IsInit());
    // A measured refresh of about 16.667 ms corresponds to the 60 Hz checked on the second
    // display.
    EXPECT_NEAR(first->GetCalculatedRefreshDuration(), 16.667, 0.01);
    EXPECT_NEAR(second->GetCalculatedRefreshRate(), 60.0, 0.05);
    EXPECT_EQ(GetDisplayDeviceList()->CountOpenDevicesWithSurfaces(), 2);

    // Once displays hold their surfaces another one cannot join.
    TestDisplay* third = MakeDevice("Third");
    third->SetDisplayIndex(2);
    // This refusal comes back as Open's return value, 2, not as a raised error.
    EXPECT_EQ(third->Open(), 2u);
}

TEST_F(DisplayDeviceTest, StartUpMakesSurfacesAndMeasures)
{
    TestDisplay* d = MakeDevice("Display");
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0x0000FF, 0, 0, false};
    d->OpenWithDeviceInfo(info);
    d->Init();
    ASSERT_TRUE(d->GetWorkingSurface());
    ASSERT_TRUE(d->GetPrimarySurface());
    // The default colour from the record fills the new working surface.
    EXPECT_EQ(d->GetWorkingSurface()->GetPixelColor(10, 10), 0x0000FFu);
    // On 1080 lines, 270 is a quarter and 540 half.
    EXPECT_EQ(d->GetSegmentCopyHeight(), 270);
    EXPECT_EQ(d->GetSegmentCopyVerticalOffset(), 540);
    EXPECT_NEAR(d->GetCalculatedRefreshDuration(), 16.667, 0.01);
    EXPECT_TRUE(d->GetVerticalBlankDx7());
    CRtePtr<CCanvas> canvas;
    canvas.Attach(d->Canvas());
    CRtePtr<CCanvas> again;
    again.Attach(d->Canvas());
    // Canvas hands back the same object on each call.
    EXPECT_EQ(canvas.Get(), again.Get());
    CRtePtr<CRteObject> primary;
    // Start-up registers the primary canvas under this name.
    primary.Attach(CRteObject::GetRteObject("DisplayPrimaryCanvas"));
    EXPECT_TRUE(primary);
}

TEST_F(DisplayDeviceTest, StartUpChecksAgreementAndThresholdsInOrder)
{
    UseTopology(DisplayTopology::Dual());
    SetValue("B.API", "DX7C");
    OpenDevice("A", 1);
    TestDisplay* b = OpenDevice("B", 2);
    // A runs on the default API and B on DX7C, so B's start-up fails with 1014.
    EXPECT_EQ(ErrorOf([&] { b->Init(); }), 1014);
}

TEST_F(DisplayDeviceTest, StartUpRefusesDifferentBlankMethods)
{
    UseTopology(DisplayTopology::Dual());
    // Only B adds the kernel method, so the two displays' methods differ.
    SetValue("B.VerticalBlankKernel", "1");
    OpenDevice("A", 1);
    TestDisplay* b = OpenDevice("B", 2);
    EXPECT_EQ(ErrorOf([&] { b->Init(); }), 1015);
}

TEST_F(DisplayDeviceTest, ThresholdErrorsComeInTheirOrder)
{
    struct Case
    {
        const char* update;
        const char* schedule;
        const char* stim;
        int32_t error;
    };
    int n = 0;
    // Worked cases: update 20%, schedule 25%, stim 90% fails with 11075; update 50% and stim 50%
    // fails with 11076; stim 30% passes.
    for (const Case& c :
         {Case{"20%", "25%", "90%", 11075}, Case{"50%", "25%", "50%", 11076}, Case{"50%", "25%", "30%", 0}})
    {
        const std::string name = "T" + std::to_string(++n);
        SetValue(name + ".DisplayFrameThresholdUpdate", c.update);
        SetValue(name + ".DisplayFrameThresholdSchedule", c.schedule);
        SetValue(name + ".DisplayFrameThresholdStimDisplay", c.stim);
        TestDisplay* d = OpenDevice(name, 1);
        EXPECT_EQ(ErrorOf([&] { d->Init(); }), c.error) << name;
        // A refused start-up still leaves the device started.
        EXPECT_TRUE(d->IsInit());
        d->Close();
    }
}

TEST_F(DisplayDeviceTest, CurrentSystemNeedsFlipping)
{
    CDisplayPlatform::ForceSystemBranch(true);
    TestDisplay* d = OpenDevice("Display", 1);
    EXPECT_EQ(d->GetApi(), "DX11");
    // The current branch opens DX11, and without flipping its start-up fails with 11111.
    EXPECT_EQ(ErrorOf([&] { d->Init(); }), 11111);
    EXPECT_GT(d->GetCalculatedRefreshDuration(), 16.0) << "the refresh was measured first";
    d->Close();

    TestDisplay* flipping = MakeDevice("Flipping");
    flipping->SetFlippingEnabled(true);
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    flipping->OpenWithDeviceInfo(info);
    flipping->Init();
    EXPECT_TRUE(flipping->GetFlippingEnabled());
    // Switching flipping off after start-up raises the same 11111.
    EXPECT_EQ(ErrorOf([&] { flipping->SetFlippingEnabled(false); }), 11111);
    EXPECT_FALSE(flipping->GetFlippingEnabled());
}

TEST_F(DisplayDeviceTest, WindowedDisplayKeepsItsWindowRectangle)
{
    qzxSetWindowed(true);
    TestDisplay* d = OpenDevice("Display", 1, 800, 600);
    // The 800 by 600 window sits at 100, 100, so it ends at 900, 700.
    EXPECT_EQ(d->GetWindowRect(), (Rect{100, 100, 900, 700}));
    d->Init();
    const Rect mapped = d->DisplayToWindowRect({0, 0, 400, 300});
    // Mapping adds the window's origin: 400, 300 becomes 500, 400.
    EXPECT_EQ(mapped, (Rect{100, 100, 500, 400}));
}

} // namespace
