// DisplayDevice, DisplayFrame and Canvas through their script bindings, on
// displays of the offscreen back-end in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <unistd.h>

#include "core/runtime/summation.h"
#include "display/engine/canvas.h"
#include "display/engine/display_frame.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_settings.h"
#include "display/engine/display_utilities.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/script/display_dialogs.h"
#include "display/script/tests/support/display_module_fixture.h"
#include "platform/dialog/dialog.h"
#include "platform/display/vertical_blank.h"

namespace
{
using displaytest::TestDisplay;
using fake_engine::Value;

using DisplayScriptTest = visualtest::DisplayModuleTest;

// Four Longs in left, top, right, bottom order. GetMonitorRect, GetRect and the frame-host
// clipping members write into this record, or read from it, as a record argument.
struct Rect4
{
    int32_t left, top, right, bottom;
};

// The script's DisplayDeviceInfo record as the engine lays it out.
struct DeviceInfoRecord
{
    // Seven Longs come before the 16-bit Boolean, so UseDesktopSettings sits at byte offset 28. A
    // script Boolean reads True as -1 and False as 0.
    int32_t XRes, YRes, ColorDepth, DisplayIndex, DefaultColor, RefreshRateRequested, NumPages;
    int16_t UseDesktopSettings;
};

TEST_F(DisplayScriptTest, AnOpenedDeviceReportsItsModeAndPlace)
{
    // Opens display index 1 at 1024 x 768 with 32-bit colour. The four edge properties are checked
    // against the monitor rectangle of that same index, so the test holds for whatever monitor
    // layout the back-end reports.
    TestDisplay* device = OpenDevice("Display", 1, 1024, 768, 32);
    const auto monitor = GetMonitorRectByDisplayIndex(1).rect;
    struct Case
    {
        const char* property;
        int32_t expected;
    } longs[] = {
        {"XRes", 1024},         {"YRes", 768},        {"ColorDepth", 32},       {"DisplayIndex", 1},
        {"Left", monitor.left}, {"Top", monitor.top}, {"Right", monitor.right}, {"Bottom", monitor.bottom}};
    // Each property is read on its own and must not raise. The property name goes into the failure
    // message so that a failing row can be told apart.
    for (const auto& c : longs)
    {
        auto got = Get("DisplayDevice", device, c.property);
        ASSERT_FALSE(got.raised) << c.property << ": " << got.text;
        EXPECT_EQ(got.result.lVal, c.expected) << c.property;
    }
    // API comes back as text equal to the engine object's own API string, while Handle only has to
    // be nonzero.
    EXPECT_EQ(Get("DisplayDevice", device, "API").resultText, device->GetApi());
    EXPECT_NE(Get("DisplayDevice", device, "Handle").result.lVal, 0);

    // The record starts at -1 in every field, so a member that wrote nothing would fail the right
    // and bottom checks.
    Rect4 rect{-1, -1, -1, -1};
    EXPECT_FALSE(Method("DisplayDevice", device, "GetMonitorRect", {Value::Record(&rect)}).raised);
    EXPECT_EQ(rect.right, monitor.right);
    EXPECT_EQ(rect.bottom, monitor.bottom);
    EXPECT_FALSE(Method("DisplayDevice", device, "GetRect", {Value::Record(&rect)}).raised);
    // GetRect is checked by width only, against the device's own rectangle rather than fixed
    // numbers.
    EXPECT_EQ(rect.right - rect.left, device->GetRect().Width());

    // RefreshDurationStats must hand back the very summation object the device holds; the
    // reference obtained through ObjectOf is released at the end.
    CRteObject* summation = Get("DisplayDevice", device, "RefreshDurationStats").result.objVal
                                ? ObjectOf(Get("DisplayDevice", device, "RefreshDurationStats"))
                                : nullptr;
    ASSERT_NE(summation, nullptr);
    EXPECT_EQ(summation, device->GetRefreshDurationStats());
    summation->Release();
}

TEST_F(DisplayScriptTest, CanvasesOfADevice)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480, 32);
    // Two calls to Canvas must return the same object, the display's own canvas. Each call hands
    // out a reference, so both are released.
    CRteObject* first = ObjectOf(Method("DisplayDevice", device, "Canvas"));
    CRteObject* second = ObjectOf(Method("DisplayDevice", device, "Canvas"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "the display's own canvas, made once";
    // A FillColor round trip and a Clear show that the shared canvas is usable before its
    // references are dropped.
    EXPECT_FALSE(Set("Canvas", first, "FillColor", Value::Long(0x0000FF)).raised);
    EXPECT_EQ(Get("Canvas", first, "FillColor").result.lVal, 0x0000FF);
    EXPECT_FALSE(Method("Canvas", first, "Clear").raised);
    first->Release();
    second->Release();

    struct Case
    {
        std::vector<Value> args;
        int32_t width;
        int32_t height;
    } cases[] = {{{}, 640, 480},
                 {{Value::Long(2), Value::Long(100)}, 100, 480},
                 {{Value::Long(0), Value::Long(50), Value::Long(40)}, 50, 40}};
    // With no arguments, CreateCanvas takes the display's 640 x 480. With two, the second argument
    // gives the width and the height stays 480. With three, the second and third give 50 x 40. The
    // first argument's value changes neither size in these rows.
    for (const auto& c : cases)
    {
        auto made = Method("DisplayDevice", device, "CreateCanvas", c.args);
        ASSERT_FALSE(made.raised) << made.text;
        CRteObject* canvas = ObjectOf(made);
        ASSERT_NE(canvas, nullptr) << c.args.size();
        EXPECT_EQ(Get("Canvas", canvas, "Width").result.lVal, c.width);
        EXPECT_EQ(Get("Canvas", canvas, "Height").result.lVal, c.height);
        // The new canvas must have exactly one reference, the one the script received, so this
        // Release is its last.
        EXPECT_EQ(References(canvas), 1u) << "the script holds the one reference";
        canvas->Release();
    }
}

TEST_F(DisplayScriptTest, SettingsThatDropOrClampTheirValues)
{
    // A device made with New is never opened, so these settings are checked without any surfaces.
    CRteObject* device = New("DisplayDevice");
    ASSERT_NE(device, nullptr);
    struct Case
    {
        const char* property;
        int32_t value;
        int32_t readBack;
    } clamps[] = {{"SegmentCopyHeight", -5, 0},
                  {"SegmentCopyHeight", 12, 12},
                  {"SegmentCopyVerticalOffset", -1, 0},
                  {"SegmentCopyAlignmentOffset", 0, 0},
                  {"SegmentCopyAlignmentOffset", 7, 7}};
    // Negative heights and offsets read back as 0, and other values come back unchanged. For
    // example, a height of -5 gives 0, a height of 12 gives 12, and a vertical offset of -1 gives
    // 0.
    for (const auto& c : clamps)
    {
        EXPECT_FALSE(Set("DisplayDevice", device, c.property, Value::Long(c.value)).raised);
        EXPECT_EQ(Get("DisplayDevice", device, c.property).result.lVal, c.readBack) << c.property << c.value;
    }
    struct Alignment
    {
        const char* text;
        const char* readBack;
    } alignments[] = {{"25%", "25%"}, {"25", "25%"},  {"80%", "25%"}, {"75%", "75%"},
                      {"76", "75%"},  {"29%", "29%"}, {"57", "57%"},  {"58%", "58%"}};
    // RefreshAlignment accepts text with or without a percent sign, and every row reads back with
    // one. Values above 75 are dropped and the previous value is kept. So "80%" after "25%" still
    // reads "25%", and "76" after "75%" reads "75%". The values 25, 29, 57, 58 and 75 are stored
    // as given.
    for (const auto& c : alignments)
    {
        EXPECT_FALSE(Set("DisplayDevice", device, "RefreshAlignment", Value::String(c.text)).raised);
        EXPECT_EQ(Get("DisplayDevice", device, "RefreshAlignment").resultText, c.readBack) << c.text;
    }
    // Before the refresh is measured the simulation flag does not move.
    const int16_t before = Get("DisplayDevice", device, "VerticalBlankSimulationEnabled").result.boolVal;
    // The set asks for the opposite of the current value and must not raise, yet the read-back
    // still equals the old value.
    EXPECT_FALSE(
        Set("DisplayDevice", device, "VerticalBlankSimulationEnabled", Value::Boolean(before == 0)).raised);
    EXPECT_EQ(Get("DisplayDevice", device, "VerticalBlankSimulationEnabled").result.boolVal, before);
    // An arbitrary key such as 424242 yields 0 rather than an error.
    EXPECT_EQ(Method("DisplayDevice", device, "GetReservedValue", {Value::Long(424242)}).result.lVal, 0);
    // CreateCanvas on the unopened device returns no object instead of raising.
    EXPECT_EQ(ObjectOf(Method("DisplayDevice", device, "CreateCanvas")), nullptr) << "no surface before Open";
    device->Release();
}

TEST_F(DisplayScriptTest, OpenReadsTheRecordInPlaceAndRefusesNone)
{
    CRteObject* device = New("DisplayDevice");
    ASSERT_NE(device, nullptr);
    // A missing record raises 10048, the same number other tests get for a null or wrong-class
    // argument.
    auto none = Method("DisplayDevice", device, "Open", {Value::Record(nullptr)});
    EXPECT_TRUE(none.raised);
    EXPECT_EQ(none.number, 10048);

    // The record asks for 800 x 600, but UseDesktopSettings set to -1 means XRes must equal the
    // monitor's width rather than the requested 800.
    DeviceInfoRecord info{800, 600, 32, 1, 0x00FF00, 0, 0, -1};
    auto opened = Method("DisplayDevice", device, "Open", {Value::Record(&info)});
    ASSERT_FALSE(opened.raised) << opened.text;
    // The Boolean after the seven Longs asks for the desktop's own mode.
    EXPECT_EQ(Get("DisplayDevice", device, "UseDesktopSettings").result.boolVal, -1);
    EXPECT_EQ(Get("DisplayDevice", device, "XRes").result.lVal, GetMonitorRectByDisplayIndex(1).rect.Width());
    // Close must leave the base device in its closed state. The two casts go through
    // CDisplayDevice to reach the CDevice state.
    EXPECT_FALSE(Method("DisplayDevice", device, "Close").raised);
    EXPECT_EQ(static_cast<CDevice*>(static_cast<CDisplayDevice*>(device))->GetState(), CDevice::StateClosed);

    // Closed, the device still writes its rectangle into the record, every
    // field of it; a call with no record writes nothing and raises nothing.
    Rect4 written{-7, -7, -7, -7};
    EXPECT_FALSE(Method("DisplayDevice", device, "GetRect", {Value::Record(&written)}).raised);
    const auto rect = static_cast<CDisplayDevice*>(device)->GetRect();
    EXPECT_EQ(written.left, rect.left);
    EXPECT_EQ(written.top, rect.top);
    EXPECT_EQ(written.right, rect.right);
    EXPECT_EQ(written.bottom, rect.bottom);
    // Guards against the four equality checks passing only because the device rectangle itself
    // held -7.
    EXPECT_NE(written.right, -7);
    EXPECT_FALSE(Method("DisplayDevice", device, "GetRect", {Value::Record(nullptr)}).raised);
    device->Release();
}

TEST_F(DisplayScriptTest, DisplayFramesReportTheirTimesAndRefuseNothing)
{
    CRteObject* object = New("DisplayFrame");
    auto* frame = dynamic_cast<CDisplayFrame*>(object);
    ASSERT_NE(frame, nullptr);
    // TimeRendered is the microsecond value divided by 1000 and truncated: 5000999 gives 5000, not
    // a rounded 5001. TimeRenderedMicro returns 5000999 exactly as set.
    frame->SetTimeRendered(5000999);
    EXPECT_EQ(Get("DisplayFrame", frame, "TimeRendered").result.lVal, 5000);
    EXPECT_EQ(Get("DisplayFrame", frame, "TimeRenderedMicro").result.lVal, 5000999);
    // A frame made with New and never used reports StatusNew.
    EXPECT_EQ(Get("DisplayFrame", frame, "Status").result.lVal, CDisplayFrame::StatusNew);

    // Copy and Draw with Nothing as their argument both raise 10048.
    for (const char* member : {"Copy", "Draw"})
    {
        auto refused = Method("DisplayFrame", frame, member, {Value::Object(nullptr)});
        EXPECT_TRUE(refused.raised) << member;
        EXPECT_EQ(refused.number, 10048) << member;
    }

    CRteObject* manager = New("DisplayFrameManager");
    // On a manager made with New, Item with an unknown name raises 10039. Indexes 3 and -1 both
    // raise 10041, so a negative index takes the same path as one past the end.
    auto byName = Method("DisplayFrameManager", manager, "Item", {Value::String("nope")});
    EXPECT_EQ(byName.number, 10039);
    auto byIndex = Method("DisplayFrameManager", manager, "Item", {Value::Long(3)});
    EXPECT_EQ(byIndex.number, 10041);
    auto negative = Method("DisplayFrameManager", manager, "Item", {Value::Long(-1)});
    EXPECT_EQ(negative.number, 10041);
    manager->Release();
    frame->Release();
}

TEST_F(DisplayScriptTest, ANewCanvasHasNoSurfaceAndDrawsNothing)
{
    CRteObject* canvas = New("Canvas");
    ASSERT_NE(canvas, nullptr);
    // With no surface, Width and Height read 0 and Clear raises nothing.
    EXPECT_EQ(Get("Canvas", canvas, "Width").result.lVal, 0);
    EXPECT_EQ(Get("Canvas", canvas, "Height").result.lVal, 0);
    EXPECT_FALSE(Method("Canvas", canvas, "Clear").raised);
    canvas->Release();
}

TEST_F(DisplayScriptTest, CanvasPropertiesDrawingAndTheRefusedForms)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    // The canvas is also viewed as a CCanvas so that the pen position can be read directly from
    // the engine object.
    CRteObject* object = ObjectOf(Method("DisplayDevice", device, "CreateCanvas"));
    ASSERT_NE(object, nullptr);
    auto* canvas = dynamic_cast<CCanvas*>(object);
    struct LongCase
    {
        const char* property;
        int32_t value;
    } longs[] = {{"ROPMode", 15},         {"PenColor", 0x00FF00}, {"PenWidth", 3},
                 {"TextColor", 0x123456}, {"TextBackColor", 7},   {"ArrowHeadAngle", 30},
                 {"ArrowHeadWidth", 12},  {"ROPMode", 99}};
    // Each Long property reads back what was set. ROPMode is set twice, and 99 reads back as 99,
    // so these bindings apply no range check to it.
    for (const auto& c : longs)
    {
        ASSERT_FALSE(Set("Canvas", object, c.property, Value::Long(c.value)).raised) << c.property;
        EXPECT_EQ(Get("Canvas", object, c.property).result.lVal, c.value) << c.property;
    }
    // Setting ArrowHeadWidth to 12 must not overwrite ArrowHeadAngle's 30.
    EXPECT_EQ(Get("Canvas", object, "ArrowHeadAngle").result.lVal, 30) << "the two arrow values are separate";
    // BackStyle takes text, and only a non-empty read-back is required.
    ASSERT_FALSE(Set("Canvas", object, "BackStyle", Value::String("Transparent")).raised);
    EXPECT_FALSE(Get("Canvas", object, "BackStyle").resultText.empty());

    // A pixel set to 0x0000FF at (5, 6) must read back as the same colour.
    EXPECT_FALSE(
        Method("Canvas", object, "SetPixel", {Value::Long(5), Value::Long(6), Value::Long(0x0000FF)}).raised);
    EXPECT_EQ(Method("Canvas", object, "GetPixel", {Value::Long(5), Value::Long(6)}).result.lVal, 0x0000FF);

    // LineTo without its flag moves the pen; Line without its flag does not.
    EXPECT_FALSE(Method("Canvas", object, "MoveTo", {Value::Long(1), Value::Long(2)}).raised);
    EXPECT_FALSE(Method("Canvas", object, "LineTo", {Value::Long(10), Value::Long(20)}).raised);
    EXPECT_EQ(canvas->GetCurrentX(), 10);
    // Line from (0, 0) to (30, 40) draws but leaves the current X at LineTo's 10.
    EXPECT_FALSE(
        Method("Canvas", object, "Line", {Value::Long(0), Value::Long(0), Value::Long(30), Value::Long(40)})
            .raised);
    EXPECT_EQ(canvas->GetCurrentX(), 10);

    struct Point
    {
        int32_t x, y;
    } from{3, 4}, to{50, 60};
    // Line and MoveTo also accept point records of two Longs. After MoveTo to (50, 60), the
    // current X is 50.
    EXPECT_FALSE(Method("Canvas", object, "Line", {Value::Record(&from), Value::Record(&to)}).raised);
    EXPECT_FALSE(Method("Canvas", object, "MoveTo", {Value::Record(&to)}).raised);
    EXPECT_EQ(canvas->GetCurrentX(), 50);
    struct Refused
    {
        const char* member;
        std::vector<Value> args;
    } refused[] = {{"MoveTo", {Value::Record(nullptr)}},
                   {"LineTo", {Value::Record(nullptr)}},
                   {"Arrow", {Value::Record(&from), Value::Record(nullptr)}},
                   {"MoveTo", {Value::Object(nullptr)}},
                   {"Line", {Value::Object(nullptr), Value::Object(object)}},
                   {"ArrowTo", {Value::Object(object)}}};
    // Each row passes Nothing, or a non-point object, where a point belongs. This includes a
    // canvas as Line's second point and as ArrowTo's only point. Every row raises 10048.
    for (const auto& c : refused)
    {
        auto result = Method("Canvas", object, c.member, c.args);
        EXPECT_TRUE(result.raised) << c.member;
        EXPECT_EQ(result.number, 10048) << c.member;
    }

    // The two -1 values are overwritten by the call. Slots 3 and 4 carry the written-back width
    // and height of "Hello", and both must be positive.
    auto size = Method("Canvas", object, "CalculateTextSize",
                       {Value::String("Hello"), Value::Long(-1), Value::Long(-1)});
    ASSERT_FALSE(size.raised) << size.text;
    EXPECT_GT(size.slots.at(3).lVal, 0) << "width written back";
    EXPECT_GT(size.slots.at(4).lVal, 0) << "height written back";

    // A count past the array draws no further than the array reaches.
    qzHARRAY points = fake_engine::MakeArray(QZVT_RECORD, 0, 3);
    // A three-record array with a count of 1000 must not raise, because the array's length bounds
    // how many points are read.
    EXPECT_FALSE(Method("Canvas", object, "Polygon", {Value::Array(points), Value::Long(1000)}).raised);
    fake_engine::FreeArray(points);

    // Copy with Nothing on a canvas raises 11001, a different number from the 10048 that a
    // DisplayFrame raises for the same argument.
    EXPECT_EQ(Method("Canvas", object, "Copy", {Value::Object(nullptr)}).number, 11001);
    object->Release();
}

TEST_F(DisplayScriptTest, TheDefaultDisplayAndCoordinateMapping)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    // GetDefaultDisplayDevice returns the display opened above, with a reference that the test
    // releases.
    CRteObject* found = ObjectOf(Global("GetDefaultDisplayDevice"));
    EXPECT_EQ(found, static_cast<CRteObject*>(device));
    if (found)
        found->Release();

    struct Case
    {
        int32_t x, y;
        bool mapped;
    } cases[] = {{10, 10, true}, {639, 479, true}, {-1, 5, false}, {5, -1, false}, {640, 0, false}};
    // On 640 x 480, x runs from 0 to 639 and y from 0 to 479, so (639, 479) maps while (640, 0),
    // (-1, 5) and (5, -1) do not. A mapped point returns -1. An unmapped one returns 0, with both
    // written-back coordinates set to -32768.
    for (const auto& c : cases)
    {
        auto four = Global("MapExperimentCoordToScreen",
                           {Value::Long(c.x), Value::Long(c.y), Value::Long(7), Value::Long(7)});
        ASSERT_FALSE(four.raised) << four.text;
        EXPECT_EQ(four.result.boolVal, c.mapped ? -1 : 0) << c.x << ',' << c.y;
        if (!c.mapped)
        {
            EXPECT_EQ(four.slots.at(3).lVal, -32768);
            EXPECT_EQ(four.slots.at(4).lVal, -32768);
        }
        // The five-argument form writes the same screen X as the four-argument form. In slot 5 it
        // writes the display the point lies on, or Nothing when the point maps to none. A returned
        // display carries a reference to release.
        auto five = Global("MapExperimentCoordToScreen", {Value::Long(c.x), Value::Long(c.y), Value::Long(0),
                                                          Value::Long(0), Value::Object(nullptr)});
        ASSERT_FALSE(five.raised);
        EXPECT_EQ(five.slots.at(3).lVal, four.slots.at(3).lVal);
        auto* on = static_cast<CRteObject*>(five.slots.at(5).objVal);
        EXPECT_EQ(on, c.mapped ? static_cast<CRteObject*>(device) : nullptr);
        if (on)
            on->Release();
        if (c.mapped)
        {
            // Mapping each mapped screen point back must return -1 and the original experiment
            // coordinates, so the two globals invert each other.
            auto back = Global("MapScreenCoordToExperiment",
                               {Value::Long(four.slots.at(3).lVal), Value::Long(four.slots.at(4).lVal),
                                Value::Long(0), Value::Long(0)});
            EXPECT_EQ(back.result.boolVal, -1);
            EXPECT_EQ(back.slots.at(3).lVal, c.x);
            EXPECT_EQ(back.slots.at(4).lVal, c.y);
        }
    }
}

TEST_F(DisplayScriptTest, StartUpAndShutDownThroughBothNames)
{
    // Both start-up names are tried with the same arguments. After each, both shut-down names are
    // called in turn, the second right after the first, and neither may raise. The default handle
    // must be nonzero in between and 0 afterwards.
    for (const char* startup : {"CreateDefaultPort", "DisplayDeviceStartup"})
    {
        auto started = Global(startup, {Value::Long(0), Value::String(""), Value::Long(1)});
        ASSERT_FALSE(started.raised) << startup << ": " << started.text;
        EXPECT_NE(Global("GetDefaultDisplayHandle").result.lVal, 0) << startup;
        for (const char* shutdown : {"DestroyDefaultPort", "DisplayDeviceShutdown"})
            EXPECT_FALSE(Global(shutdown).raised) << shutdown;
        EXPECT_EQ(Global("GetDefaultDisplayHandle").result.lVal, 0) << startup;
    }
    // A bitmap path that does not exist makes start-up raise 11019. The shut-down call after it
    // ends whatever that start-up left in place.
    auto bad = Global("DisplayDeviceStartup",
                      {Value::Long(0), Value::String("/nowhere/at/all.bmp"), Value::Long(1)});
    EXPECT_EQ(bad.number, 11019);
    Global("DisplayDeviceShutdown");
}

TEST_F(DisplayScriptTest, PaletteEntriesStayInsideTheScriptsArray)
{
    // An 8-bit display is opened because only such a display is expected to have a palette.
    TestDisplay* device = OpenDevice("Display", 1, 640, 480, 8);
    CRteObject* palette = ObjectOf(Method("DisplayDevice", device, "Palette"));
    ASSERT_NE(palette, nullptr);
    // Opening may not have created the surfaces yet, and the palette comes with them, so surfaces
    // are created here when the palette is still missing.
    if (!device->GetDDPalette())
        device->CreateSurfaces();
    ASSERT_NE(device->GetDDPalette(), nullptr) << "an 8-bit display has a palette once its surfaces exist";
    // Only a non-negative VideoMemoryTotal is required of the offscreen back-end.
    EXPECT_GE(Get("DisplayDevice", device, "VideoMemoryTotal").result.lVal, 0);

    struct Entry
    {
        int32_t r, g, b;
    };
    // The engine may give each record more bytes than an Entry, so records are written at
    // elementSize strides. Entry i holds (10i, 20i, 30i). The data lock is released before the
    // array lock.
    qzHARRAY entries = MakeRecordArray(4, sizeof(Entry));
    auto* desc = QzvmLockArray(MainThread(), entries);
    ASSERT_NE(desc, nullptr);
    ASSERT_GE(desc->elementSize, sizeof(Entry));
    auto* data = static_cast<uint8_t*>(QzvmLockArrayData(MainThread(), desc));
    for (int32_t i = 0; i < 4; ++i)
    {
        const Entry e{10 * i, 20 * i, 30 * i};
        std::memcpy(data + i * desc->elementSize, &e, sizeof e);
    }
    QzvmUnlockArrayData(MainThread(), desc);
    QzvmUnlockArray(MainThread(), entries);

    // Palette entries 0 to 3 are loaded from the four records.
    ASSERT_FALSE(
        Method("Palette", palette, "SetEntries", {Value::Long(0), Value::Long(4), Value::Array(entries)})
            .raised);
    // Records are indexed by palette entry (plus the offset): a range past
    // the array's four records changes nothing and reads nothing.
    EXPECT_FALSE(Method("Palette", palette, "SetEntries",
                        {Value::Long(0), Value::Long(5), Value::Array(entries), Value::Long(0)})
                     .raised);
    EXPECT_FALSE(Method("Palette", palette, "GetEntries",
                        {Value::Long(0), Value::Long(2), Value::Array(entries), Value::Long(3)})
                     .raised);

    // A fresh four-record array receives entries 0 to 3. Record 3 must hold 3 x (10, 20, 30) =
    // (30, 60, 90), as the first SetEntries wrote it.
    qzHARRAY read = MakeRecordArray(4, sizeof(Entry));
    ASSERT_FALSE(
        Method("Palette", palette, "GetEntries", {Value::Long(0), Value::Long(4), Value::Array(read)})
            .raised);
    desc = QzvmLockArray(MainThread(), read);
    data = static_cast<uint8_t*>(QzvmLockArrayData(MainThread(), desc));
    Entry third{};
    std::memcpy(&third, data + 3 * desc->elementSize, sizeof third);
    QzvmUnlockArrayData(MainThread(), desc);
    QzvmUnlockArray(MainThread(), read);
    EXPECT_EQ(third.r, 30);
    EXPECT_EQ(third.g, 60);
    EXPECT_EQ(third.b, 90);
    // Both arrays and the palette reference are freed by the test itself.
    fake_engine::FreeArray(read);
    fake_engine::FreeArray(entries);
    palette->Release();
}
TEST_F(DisplayScriptTest, ScanLineFollowsTheBlankAndFailsAsMinusOne)
{
    CRteObject* unopened = New("DisplayDevice");
    // Before any surfaces exist, GetScanLine returns -1 rather than raising.
    EXPECT_EQ(Method("DisplayDevice", unopened, "GetScanLine").result.lVal, -1) << "no surfaces yet";
    unopened->Release();

    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    // The offscreen display's blank source runs in virtual time, so the test places the clock at
    // chosen points of a refresh period.
    auto* source = dynamic_cast<tessaly::display::VirtualBlankSource*>(device->GetBlankSource());
    ASSERT_NE(source, nullptr);
    const auto timing = source->GetTiming();
    ASSERT_GT(timing.visibleLines, 0);
    ASSERT_GT(timing.totalLines, timing.visibleLines);
    // blank is the start of the next blank, and period is the time between two successive blanks.
    // With the clock at blank, GetScanLine returns -2.
    const int64_t blank = source->NextBlankAfter(source->Now());
    const int64_t period = source->TimeOfBlank(1) - source->TimeOfBlank(0);
    source->SetNow(blank);
    EXPECT_EQ(Method("DisplayDevice", device, "GetScanLine").result.lVal, -2) << "inside the blank";
    // Past the blank lines the beam is on a visible line again.
    source->SetNow(blank + period * (timing.totalLines - timing.visibleLines + 10) / timing.totalLines);
    // The clock sits (totalLines - visibleLines + 10) / totalLines of a period past the blank
    // start, which is ten line-times beyond the blank lines when every line takes an equal share.
    // The line read must lie from 0 to visibleLines - 1.
    const int32_t line = Method("DisplayDevice", device, "GetScanLine").result.lVal;
    EXPECT_GE(line, 0);
    EXPECT_LT(line, timing.visibleLines);
    // With failStatus set on the test display, GetScanLine returns -1. The flag is then cleared so
    // that later calls see a working device.
    device->failStatus = true;
    EXPECT_EQ(Method("DisplayDevice", device, "GetScanLine").result.lVal, -1) << "the source cannot tell";
    device->failStatus = false;
}

TEST_F(DisplayScriptTest, FrameHostClippingRectanglesAndTheMissingRecord)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    // Without a host manager the record stays as it was and nothing is kept.
    Rect4 rect{1, 2, 3, 4};
    EXPECT_FALSE(
        Method("DisplayDevice", device, "GetDisplayFrameHostManagerClippingRect", {Value::Record(&rect)})
            .raised);
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.bottom, 4);
    // The Set without a manager raises nothing either.
    EXPECT_FALSE(
        Method("DisplayDevice", device, "SetDisplayFrameHostManagerClippingRect", {Value::Record(&rect)})
            .raised);

    // After Init, GetDisplayFrameHostManager(true) yields a manager. It is attached to hosts,
    // which holds it for the rest of the test.
    device->Init();
    CRtePtr<CDisplayFrameHostManager> hosts;
    hosts.Attach(device->GetDisplayFrameHostManager(true));
    ASSERT_TRUE(hosts);
    // A Set followed by a Get round-trips (10, 20, 300, 200). The manager's own clipping rectangle
    // shows that the Set reached it.
    Rect4 clip{10, 20, 300, 200};
    EXPECT_FALSE(
        Method("DisplayDevice", device, "SetDisplayFrameHostManagerClippingRect", {Value::Record(&clip)})
            .raised);
    EXPECT_EQ(hosts->GetClippingRect().right, 300);
    Rect4 read{};
    EXPECT_FALSE(
        Method("DisplayDevice", device, "GetDisplayFrameHostManagerClippingRect", {Value::Record(&read)})
            .raised);
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 300);
    EXPECT_EQ(read.bottom, 200);
    // Nothing for the record does nothing: no error, the rectangle kept.
    for (const char* member :
         {"GetDisplayFrameHostManagerClippingRect", "SetDisplayFrameHostManagerClippingRect"})
        EXPECT_FALSE(Method("DisplayDevice", device, member, {Value::Record(nullptr)}).raised) << member;
    EXPECT_EQ(hosts->GetClippingRect().right, 300);
    // A member of the device on an object of another class is refused.
    CRteObject* canvas = New("Canvas");
    EXPECT_EQ(
        Method("DisplayDevice", canvas, "GetDisplayFrameHostManagerClippingRect", {Value::Record(&read)})
            .number,
        10048);
    canvas->Release();
}

TEST_F(DisplayScriptTest, UseForDialogsTakesTheDisplaysWindow)
{
    CRteObject* unopened = New("DisplayDevice");
    // An unopened device reports False, and setting False raises nothing, but setting True raises
    // 11077.
    EXPECT_EQ(Get("DisplayDevice", unopened, "UseForDialogs").result.boolVal, 0);
    EXPECT_FALSE(Set("DisplayDevice", unopened, "UseForDialogs", Value::Boolean(false)).raised)
        << "False changes nothing";
    EXPECT_EQ(Set("DisplayDevice", unopened, "UseForDialogs", Value::Boolean(true)).number, 11077)
        << "a display without a window cannot own the dialogs";
    unopened->Release();

    // The display asks the engine the module was loaded into.
    static qzHINSTANCE engine = nullptr;
    // The lambda captures nothing, so it reads the fixture's instance through a static.
    engine = m_instance;
    SetDisplayEngineInstanceSource([] { return engine; });
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    auto set = Set("DisplayDevice", device, "UseForDialogs", Value::Boolean(true));
    ASSERT_FALSE(set.raised) << set.text;
    EXPECT_EQ(Get("DisplayDevice", device, "UseForDialogs").result.boolVal, -1);
    // After the Set, the engine's dialog window, read through QzvmControl, is the display's
    // window.
    EXPECT_EQ(QzvmControl(m_instance, QZCI_GET_DIALOG_WINDOW, 0, 0),
              reinterpret_cast<intptr_t>(device->GetWindow()));
    // The source is cleared so that later tests do not reach this fixture's instance.
    SetDisplayEngineInstanceSource(nullptr);
}

TEST_F(DisplayScriptTest, DialogsAreSlidesThatNeedAButtonDevice)
{
    // The captions of each message box set, from its low four bits.
    const std::pair<int32_t, std::vector<std::string>> sets[] = {
        {0, {"OK"}},
        {1, {"OK", "Cancel"}},
        {2, {"Abort", "Retry", "Ignore"}},
        {3, {"Yes", "No", "Cancel"}},
        {19, {"Yes", "No", "Cancel"}},
        {4, {"Yes", "No"}},
        {5, {"Retry", "Cancel"}},
        {6, {"Cancel", "Try", "Continue"}},
        {7, {}},
        {15, {}},
    };
    // Only the low four bits choose a set: 19 is 16 + 3 and gives the captions of 3, while 7 and
    // 15 give no captions.
    for (const auto& [buttons, captions] : sets)
        EXPECT_EQ(visualkit::MessageBoxCaptions(buttons), captions) << buttons;

    // Every form of every dialog is answered through the run's button
    // devices; with none, the dialog's error and nothing shown.
    SetValue("Experiment", "Stroop");
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    struct Case
    {
        const char* member;
        std::vector<Value> args;
    } cases[] = {
        {"MsgBox", {Value::String("Go?")}},
        {"MsgBox", {Value::String("Go?"), Value::Integer(4)}},
        {"MsgBox", {Value::Long(42), Value::Integer(3), Value::String("T")}},
        {"AnswerBox", {Value::String("p")}},
        {"AnswerBox", {Value::String("p"), Value::String("A")}},
        {"AnswerBox", {Value::String("p"), Value::String("A"), Value::String("")}},
        {"AnswerBox", {Value::String("p"), Value::String("A"), Value::String(""), Value::String("C")}},
        {"AnswerBox",
         {Value::String("p"), Value::String("A"), Value::String("B"), Value::String("C"),
          Value::String("T")}},
        {"InputBox", {Value::String("Name?")}},
        {"InputBox", {Value::String("Name?"), Value::String("dflt")}},
        {"InputBox", {Value::String("Name?"), Value::String("dflt"), Value::String("T")}},
        {"AskBox", {Value::String("Name?")}},
        {"AskBox", {Value::String("Name?"), Value::String("dflt")}},
        {"AskBox", {Value::String("Name?"), Value::String("d"), Value::String("T")}},
    };
    // Every form raises -999 with the same message, whatever its argument count, because the run
    // has no button devices.
    for (const Case& c : cases)
    {
        const auto result = Method("DisplayDevice", device, c.member, c.args);
        EXPECT_EQ(result.number, -999) << c.member << " " << c.args.size();
        EXPECT_EQ(result.text, "Slide Dialogs require at least one button device") << c.member;
    }

    // A prompt with no text, and a dialog of no display, are refused.
    CRteObject* canvas = New("Canvas");
    // A canvas where MsgBox's prompt belongs raises 10048, and so does InputBox called on a canvas
    // instead of a display.
    EXPECT_EQ(Method("DisplayDevice", device, "MsgBox", {Value::Object(canvas)}).number, 10048);
    EXPECT_EQ(Method("DisplayDevice", canvas, "InputBox", {Value::String("q")}).number, 10048);
    canvas->Release();
}

} // namespace
