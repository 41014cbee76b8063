// The display stimuli through their script bindings: properties of the
// visual part and of text and image displays, the refusals, the casts, and a
// text display run by BaseKit's bindings on a display in virtual time.
#include <gtest/gtest.h>

#include "core/runtime/module_singletons.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/script/tests/support/visual_module_fixture.h"
#include "display/stimuli/feedback_display.h"
#include "display/stimuli/stim_display.h"
#include "display/stimuli/text_display.h"
#include "platform/display/display_backend.h"

namespace
{
using displaytest::TestDisplay;
using fake_engine::Value;

// Same fixture as the slide tests: the display environment plus the loaded visual module. It is
// reset in the same order on both ends.
class StimScriptTest : public displaytest::DisplayTest, public visualtest::VisualModule
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // The static prep setting is reset before the module loads, so one test's setting cannot
        // reach the next.
        CStimDisplay::ResetPrepSetting();
        Load();
    }
    void TearDown() override
    {
        // The module is unloaded and the last run/onset objects and timing info cleared before the
        // display fixture tears down. This leaves nothing pointing at released objects.
        Unload();
        SetLastRunObject(nullptr);
        SetLastOnsetObject(nullptr);
        RteTimingModeInfo info{0, 0};
        qzxSetTimingModeInfo(&info);
        DisplayTest::TearDown();
    }
};

// Each string property is written as text and read back in the form the display stores. That form
// may differ from the input: "-5" becomes "100%" and BackStyle is lower-cased.
TEST_F(StimScriptTest, PropertiesReadBackWhatTheDisplayKeeps)
{
    OpenDevice("Display", 1, 640, 480);
    CRteObject* text = New("TextDisplay");
    ASSERT_NE(text, nullptr);
    struct TextCase
    {
        const char* property;
        const char* value;
        const char* readBack;
    } texts[] = {{"Text", "Hello", "Hello"}, {"FontName", "Arial", "Arial"},
                 {"FontSize", "24", "24"},   {"X", "10", "10"},
                 {"Y", "center", "center"},  {"Width", "50%", "50%"},
                 {"Height", "-5", "100%"},   {"BackStyle", "Transparent", "transparent"},
                 {"XAlign", "left", "left"}, {"AlignHorizontal", "right", "right"}};
    // ASSERT stops at the first refused write, because a read-back after a failed write would only
    // repeat the failure.
    for (const auto& c : texts)
    {
        ASSERT_FALSE(Set("TextDisplay", text, c.property, Value::String(c.value)).raised) << c.property;
        EXPECT_EQ(Get("TextDisplay", text, c.property).resultText, c.readBack) << c.property;
    }
    struct LongCase
    {
        const char* property;
        int32_t value;
    } longs[] = {
        {"BackColor", 0x00FF00}, {"BorderColor", 0x0000FF}, {"ForeColor", 0x123456}, {"BorderWidth", 3}};
    // Colours and the border width round-trip unchanged as Longs.
    for (const auto& c : longs)
    {
        ASSERT_FALSE(Set("TextDisplay", text, c.property, Value::Long(c.value)).raised) << c.property;
        EXPECT_EQ(Get("TextDisplay", text, c.property).result.lVal, c.value) << c.property;
    }
    for (const char* flag : {"FontItalic", "WordWrap", "ClearAfter"})
    {
        // Any non-zero value is true; it reads back as -1.
        ASSERT_FALSE(Set("TextDisplay", text, flag, Value::Integer(2)).raised) << flag;
        EXPECT_EQ(Get("TextDisplay", text, flag).result.boolVal, -1) << flag;
        ASSERT_FALSE(Set("TextDisplay", text, flag, Value::Boolean(false)).raised) << flag;
        EXPECT_EQ(Get("TextDisplay", text, flag).result.boolVal, 0) << flag;
    }
    text->Release();
}

// The stretch mode accepts several aliases in any case and reads back the first name of its group:
// Stretch and sTrEtCh give Both, max gives Fill, min gives Fit. Empty or unknown input is accepted
// and reads back empty.
TEST_F(StimScriptTest, StretchModeNamesReadBackAsTheirFirstName)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    CRteObject* image = New("ImageDisplay");
    ASSERT_FALSE(Set("ImageDisplay", image, "DisplayDevice", Value::Object(device)).raised);
    struct Case
    {
        const char* set;
        const char* readBack;
    } cases[] = {{"Stretch", "Both"}, {"sTrEtCh", "Both"}, {"max", "Fill"}, {"fitx", "LeftRight"},
                 {"FitY", "UpDown"},  {"min", "Fit"},      {"", ""},        {"Sideways", ""}};
    for (const auto& c : cases)
    {
        ASSERT_FALSE(Set("ImageDisplay", image, "StretchMode", Value::String(c.set)).raised) << c.set;
        EXPECT_EQ(Get("ImageDisplay", image, "StretchMode").resultText, c.readBack) << c.set;
    }
    // Loading this image raises 11042, and Load reports it as a raised error rather than a silent
    // failure.
    auto load = Method("ImageDisplay", image, "Load");
    EXPECT_TRUE(load.raised);
    EXPECT_EQ(load.number, 11042) << load.text;
    image->Release();
}

// The alignment time is set in microseconds. The millisecond property truncates toward zero (1999
// gives 1, -1999 gives -1). The micro property returns only the low 32 bits: 0x100000005 gives 5,
// while its milliseconds are 4294967.
TEST_F(StimScriptTest, SegmentCopyAlignmentTimesTruncateTowardZero)
{
    CRteObject* object = New("TextDisplay");
    auto* text = dynamic_cast<CStimDisplay*>(object);
    ASSERT_NE(text, nullptr);
    struct Case
    {
        int64_t micro;
        int32_t millis;
        int32_t low;
    } cases[] = {{0, 0, 0}, {1999, 1, 1999}, {-1999, -1, -1999}, {0x100000005LL, 4294967, 5}};
    for (const auto& c : cases)
    {
        text->SetSegmentCopyAlignmentTime(c.micro);
        EXPECT_EQ(Get("TextDisplay", object, "SegmentCopyAlignmentTime").result.lVal, c.millis) << c.micro;
        EXPECT_EQ(Get("TextDisplay", object, "SegmentCopyAlignmentTimeMicro").result.lVal, c.low) << c.micro;
    }
    object->Release();
}

TEST_F(StimScriptTest, DevicesCanvasesAndTheClassesThatRefuse)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    CRteObject* text = New("TextDisplay");
    // The device creates the canvas; it is used below only as an object of the wrong class.
    CRteObject* canvas = ObjectOf(Method("DisplayDevice", device, "CreateCanvas"));
    ASSERT_NE(canvas, nullptr);

    ASSERT_FALSE(Set("TextDisplay", text, "DisplayDevice", Value::Object(device)).raised);
    CRteObject* got = ObjectOf(Get("TextDisplay", text, "DisplayDevice"));
    // Reading the device back returns the same object with an added reference, which is released
    // straight away.
    EXPECT_EQ(got, static_cast<CRteObject*>(device));
    if (got)
        got->Release();
    EXPECT_EQ(Get("TextDisplay", text, "DisplayName").resultText, device->GetName());

    // A canvas is refused as a display device with 10048, and the earlier device stays in place.
    auto wrongClass = Set("TextDisplay", text, "DisplayDevice", Value::Object(canvas));
    EXPECT_EQ(wrongClass.number, 10048);
    EXPECT_EQ(ObjectOf(Get("TextDisplay", text, "DisplayDevice")), static_cast<CRteObject*>(device))
        << "a refused object leaves the device as it was";
    // The Get inside the check above added a reference that was never released; it is dropped here
    // through the device pointer.
    static_cast<CRteObject*>(device)->Release();

    // Assigning Nothing clears the device. The display name then cannot be read (11073), and an
    // unknown name cannot be set (11052).
    ASSERT_FALSE(Set("TextDisplay", text, "DisplayDevice", Value::Object(nullptr)).raised);
    EXPECT_EQ(ObjectOf(Get("TextDisplay", text, "DisplayDevice")), nullptr);
    EXPECT_EQ(Get("TextDisplay", text, "DisplayName").number, 11073);
    EXPECT_EQ(Set("TextDisplay", text, "DisplayName", Value::String("Nowhere")).number, 11052);

    auto noCanvas = Method("TextDisplay", text, "Draw", {Value::Object(nullptr)});
    EXPECT_EQ(noCanvas.number, 10048) << "a canvas form given Nothing is refused";
    // A TextDisplay member called on a canvas is refused rather than run against the wrong class.
    EXPECT_EQ(Method("TextDisplay", canvas, "Clear").number, 10048) << "a member on another class";

    auto abstract = fake_engine::CreateObject(m_instance, "StimDisplay");
    EXPECT_EQ(abstract.number, 10069);
    EXPECT_EQ(abstract.text, "Can not create new instance of abstract object");

    struct Cast
    {
        const char* function;
        bool same;
    } casts[] = {
        {"CStimDisplay", true}, {"CTextDisplay", true}, {"CImageDisplay", false}, {"CCanvas", false}};
    for (const auto& c : casts)
    {
        // Only the classes a TextDisplay implements return the object; image and canvas casts
        // return null.
        CRteObject* cast = ObjectOf(Global(c.function, {Value::Object(text)}));
        EXPECT_EQ(cast, c.same ? text : nullptr) << c.function;
        if (cast)
            cast->Release();
    }
    canvas->Release();
    text->Release();
}

TEST_F(StimScriptTest, ATextDisplayRunsThroughBaseKitsBindingsOnTheBlank)
{
    UseTopology(tessaly::display::DisplayTopology::Single(640, 480, {50, 1}));
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    device->Init();
    // The refresh of 50 over 1 must come out as 20 ms, or the target below would not fall on a
    // blank.
    ASSERT_NEAR(device->GetCalculatedRefreshDuration(), 20.0, 0.01);
    CRteObject* text = New("TextDisplay");
    ASSERT_FALSE(Set("TextDisplay", text, "DisplayDevice", Value::Object(device)).raised);
    ASSERT_FALSE(Set("TextDisplay", text, "Text", Value::String("Hello")).raised);
    ASSERT_FALSE(Set("TextDisplay", text, "Duration", Value::Long(100)).raised);
    ASSERT_FALSE(Set("TextDisplay", text, "OnsetSync", Value::Long(1)).raised);
    const uint32_t now = m_clock->GetTime();
    // The target is five refreshes past the current one, e.g. now 1234 gives 1320. It matches the
    // 100 ms duration's five-frame grid, so delay and duration error should both be zero.
    const uint32_t target = (now / 20 + 5) * 20;
    RteTimingModeInfo info{0, target};
    qzxSetTimingModeInfo(&info);

    auto run = Method("TextDisplay", text, "Run");
    ASSERT_FALSE(run.raised) << run.text;
    EXPECT_EQ(static_cast<uint32_t>(Get("TextDisplay", text, "OnsetTime").result.lVal), target);
    EXPECT_EQ(Get("TextDisplay", text, "OnsetDelay").result.lVal, 0);
    EXPECT_EQ(Get("TextDisplay", text, "DurationError").result.lVal, 0);
    text->Release();
}
TEST_F(StimScriptTest, FeedbackDisplayStatisticsAreItsOwnAndResetTogether)
{
    CRteObject* object = New("FeedbackDisplay");
    auto* feedback = dynamic_cast<CFeedbackDisplay*>(object);
    ASSERT_NE(feedback, nullptr);

    // Each divisor round-trips as a double, including a zero divisor, which is stored without
    // being refused.
    struct DoubleCase
    {
        const char* property;
        double value;
    } doubles[] = {
        {"ACCDivisor", 0.5}, {"RTDivisor", 1000.0}, {"CorrectRTDivisor", 60.0}, {"IncorrectRTDivisor", 0}};
    for (const auto& c : doubles)
    {
        ASSERT_FALSE(Set("FeedbackDisplay", object, c.property, Value::Double(c.value)).raised) << c.property;
        EXPECT_DOUBLE_EQ(Get("FeedbackDisplay", object, c.property).result.dblVal, c.value) << c.property;
    }
    for (const char* property : {"ACCFormat", "RTFormat", "CorrectRTFormat", "IncorrectRTFormat"})
    {
        ASSERT_FALSE(Set("FeedbackDisplay", object, property, Value::String("0.00")).raised) << property;
        EXPECT_EQ(Get("FeedbackDisplay", object, property).resultText, "0.00") << property;
    }
    ASSERT_FALSE(Set("FeedbackDisplay", object, "CollectNoRespACCStats", Value::Boolean(false)).raised);
    EXPECT_EQ(Get("FeedbackDisplay", object, "CollectNoRespACCStats").result.boolVal, 0);
    // The script write and the C++ getter must agree, so the binding stores into the same flag the
    // display uses.
    EXPECT_FALSE(feedback->GetCollectNoRespACCStats());

    // Each statistic property returns the same object on every read. An observation added through
    // one read is visible through the other. Each read holds exactly one reference.
    for (const char* property : {"ACCStats", "RTStats", "CorrectRTStats", "IncorrectRTStats"})
    {
        CRteObject* first = ObjectOf(Get("FeedbackDisplay", object, property));
        CRteObject* second = ObjectOf(Get("FeedbackDisplay", object, property));
        ASSERT_NE(first, nullptr) << property;
        EXPECT_EQ(first, second) << property << ": every read gives the same statistic";
        // The count is taken with both reads held, so releasing one must drop it by exactly one.
        const uint32_t held = References(first);
        EXPECT_FALSE(Method("Summation", first, "AddObservation", {Value::Double(500)}).raised);
        EXPECT_EQ(Method("Summation", second, "N").result.lVal, 1) << property;
        second->Release();
        EXPECT_EQ(References(first), held - 1) << property << ": each read adds one reference only";
        first->Release();
    }
    // Reset clears all four statistics together, and each count reads zero afterwards.
    EXPECT_FALSE(Method("FeedbackDisplay", object, "Reset").raised);
    for (const char* property : {"ACCStats", "RTStats", "CorrectRTStats", "IncorrectRTStats"})
    {
        CRteObject* stats = ObjectOf(Get("FeedbackDisplay", object, property));
        EXPECT_EQ(Method("Summation", stats, "N").result.lVal, 0) << property << " after Reset";
        stats->Release();
    }

    // Its slide members reach the slide part; a feedback member on a plain
    // slide is refused.
    CRteObject* states = ObjectOf(Get("Slide", object, "States"));
    // Slide members called on a FeedbackDisplay return its slide part, so the States collection
    // exists.
    EXPECT_NE(states, nullptr);
    if (states)
        states->Release();
    CRteObject* slide = New("Slide");
    // The reverse direction fails: a FeedbackDisplay member on a plain Slide is refused with
    // 10048, and a plain slide does not cast to CFeedbackDisplay.
    EXPECT_EQ(Method("FeedbackDisplay", slide, "Reset").number, 10048);
    CRteObject* cast = ObjectOf(Global("CFeedbackDisplay", {Value::Object(slide)}));
    EXPECT_EQ(cast, nullptr);
    // Casting the feedback display to CSlide returns the same object, carrying one reference that
    // must be released.
    cast = ObjectOf(Global("CSlide", {Value::Object(object)}));
    EXPECT_EQ(cast, object);
    if (cast)
        cast->Release();
    slide->Release();
    object->Release();
}

} // namespace
