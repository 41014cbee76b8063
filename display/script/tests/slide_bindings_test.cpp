// Slides, their states, collections and sub-objects through their script
// bindings, built the way a script builds them (New, Add, properties), and
// a slide run through BaseKit's bindings on a display in virtual time.
#include <gtest/gtest.h>

#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/script/tests/support/visual_module_fixture.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_visual.h"
#include "platform/display/display_backend.h"

namespace
{
using displaytest::TestDisplay;
using fake_engine::Value;

class SlideScriptTest : public displaytest::DisplayTest, public visualtest::VisualModule
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        CStimDisplay::ResetPrepSetting();
        Load();
    }
    void TearDown() override
    {
        Unload();
        SetLastRunObject(nullptr);
        SetLastOnsetObject(nullptr);
        RteTimingModeInfo info{0, 0};
        qzxSetTimingModeInfo(&info);
        DisplayTest::TearDown();
    }

    // A state named name added to the slide's states; the test owns the state.
    CRteObject* AddState(CRteObject* slide, const char* name)
    {
        CRteObject* state = New("SlideState");
        EXPECT_FALSE(Set("SlideState", state, "Name", Value::String(name)).raised);
        CRteObject* states = ObjectOf(Get("Slide", slide, "States"));
        auto added =
            Method("SlideStateCollection", states, "Add", {Value::Object(state), Value::String(name)});
        EXPECT_FALSE(added.raised) << added.text;
        states->Release();
        return state;
    }
    // A sub-object of the class added to the state under its name.
    CRteObject* AddObject(CRteObject* state, const char* cls, const char* name)
    {
        CRteObject* object = New(cls);
        EXPECT_FALSE(Set(cls, object, "Name", Value::String(name)).raised);
        CRteObject* objects = ObjectOf(Get("SlideState", state, "Objects"));
        auto added =
            Method("SlideStimCollection", objects, "Add", {Value::Object(object), Value::String(name)});
        EXPECT_FALSE(added.raised) << added.text;
        objects->Release();
        return object;
    }
};

// A bare Slide has no states, so its state-dependent properties come back empty or refused. Its
// display-name property fails both ways because no device is open yet.
TEST_F(SlideScriptTest, ANewSlideHasNoStates)
{
    CRteObject* slide = New("Slide");
    ASSERT_NE(slide, nullptr);
    // With no state there is no active state whose Objects collection could be returned, so the
    // read yields no object.
    EXPECT_EQ(ObjectOf(Get("Slide", slide, "ActiveObjects")), nullptr);
    EXPECT_EQ(ObjectOf(Get("Slide", slide, "ActiveSlideState")), nullptr);
    EXPECT_EQ(Get("Slide", slide, "ActiveState").number, 11018);
    // No display named Display has been opened in this test, so assigning the name is refused with
    // 11095 and reading it back fails with 11073.
    EXPECT_EQ(Set("Slide", slide, "DisplayName", Value::String("Display")).number, 11095);
    EXPECT_EQ(Get("Slide", slide, "DisplayName").number, 11073);
    // Clear, Draw, Play and Stop must not raise on a slide with nothing in it.
    for (const char* member : {"Clear", "Draw", "Play", "Stop"})
        EXPECT_FALSE(Method("Slide", slide, member).raised) << member;
    // SlideStim cannot be created from script; it fails with 10069, the number the abstract
    // StimDisplay gets in the next file.
    EXPECT_EQ(fake_engine::CreateObject(m_instance, "SlideStim").number, 10069);
    slide->Release();
}

// Two named states go into the slide and a text and an image go into the second state. The test
// then checks active-state selection, display-name propagation, ordering inside the object
// collection and the class casts.
TEST_F(SlideScriptTest, StatesObjectsAndTheirCollections)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    CRteObject* slide = New("Slide");
    CRteObject* first = AddState(slide, "First");
    CRteObject* second = AddState(slide, "Second");
    // The first state added becomes the active one without being set.
    EXPECT_EQ(Get("Slide", slide, "ActiveState").resultText, "First");
    // Lookup by name ignores case: "second" selects the state named Second.
    ASSERT_FALSE(Set("Slide", slide, "ActiveState", Value::String("second")).raised);
    EXPECT_EQ(Get("Slide", slide, "ActiveState").resultText, "Second");
    // An unknown name is refused with 11018 and leaves Second active, as the next read confirms.
    EXPECT_EQ(Set("Slide", slide, "ActiveState", Value::String("Third")).number, 11018);
    CRteObject* active = ObjectOf(Get("Slide", slide, "ActiveSlideState"));
    EXPECT_EQ(active, second);
    active->Release();

    // The slide takes the opened device's name. The state then reports the same name, so the name
    // set on the slide reaches its states.
    ASSERT_FALSE(Set("Slide", slide, "DisplayName", Value::String(device->GetName())).raised);
    EXPECT_EQ(Get("SlideState", first, "DisplayName").resultText, device->GetName());
    EXPECT_EQ(Get("Slide", slide, "DisplayName").resultText, device->GetName());
    // A state refuses a display name with no opened device behind it.
    EXPECT_EQ(Set("SlideState", first, "DisplayName", Value::String("Nowhere")).number, 11052);

    // Position 1 is the front; BringToFront and SendToBack move by object.
    CRteObject* text = AddObject(second, "SlideText", "Text1");
    // The image is added after the text, so it is not at position 1 until BringToFront moves it
    // there.
    CRteObject* image = AddObject(second, "SlideImage", "Image1");
    CRteObject* objects = ObjectOf(Get("SlideState", second, "Objects"));
    ASSERT_FALSE(Method("SlideStimCollection", objects, "BringToFront", {Value::Object(image)}).raised);
    CRteObject* front = ObjectOf(Method("SlideStimCollection", objects, "Item", {Value::Long(1)}));
    EXPECT_EQ(front, image);
    front->Release();
    // Neither call moves anything. A null object is refused with 11099, and a state, which is not
    // in this collection, is refused with 11100.
    EXPECT_EQ(Method("SlideStimCollection", objects, "BringToFront", {Value::Object(nullptr)}).number, 11099);
    EXPECT_EQ(Method("SlideStimCollection", objects, "SendToBack", {Value::Object(first)}).number, 11100);
    // Item also accepts a name, and it matches case-insensitively: "text1" finds Text1.
    CRteObject* byName = ObjectOf(Method("SlideStimCollection", objects, "Item", {Value::String("text1")}));
    EXPECT_EQ(byName, text);
    byName->Release();
    // ActiveObjects is the Objects collection of the active state, the very same object, not a
    // copy.
    CRteObject* activeObjects = ObjectOf(Get("Slide", slide, "ActiveObjects"));
    EXPECT_EQ(activeObjects, objects);
    activeObjects->Release();
    objects->Release();

    // The casts follow the implementing classes.
    struct Cast
    {
        const char* function;
        CRteObject* argument;
        bool same;
    } casts[] = {{"CSlideVisualStim", text, true}, {"CSlideStim", image, true},
                 {"CSlideText", image, false},     {"CSlideState", first, true},
                 {"CStimDisplay", slide, true},    {"CSlide", first, false}};
    for (const auto& c : casts)
    {
        // Each global cast returns its argument when the object implements the named class, and
        // null otherwise. A successful cast holds a reference, hence the Release.
        CRteObject* cast = ObjectOf(Global(c.function, {Value::Object(c.argument)}));
        EXPECT_EQ(cast, c.same ? c.argument : nullptr) << c.function;
        if (cast)
            cast->Release();
    }
    // These are the references from New, AddState and AddObject; the test owns each of them.
    for (CRteObject* o : {text, image, first, second, slide})
        o->Release();
}

TEST_F(SlideScriptTest, SubObjectPropertiesCentresAndLoadTimes)
{
    OpenDevice("Display", 1, 640, 480);
    CRteObject* slide = New("Slide");
    CRteObject* state = AddState(slide, "Default");
    ASSERT_FALSE(Set("Slide", slide, "DisplayName", Value::String("Display")).raised);
    CRteObject* text = AddObject(state, "SlideText", "Text1");
    // The C++ object is reached directly so the rectangle the bindings computed can be compared
    // with what script reads.
    auto* visual = dynamic_cast<CSlideVisualStim*>(text);
    ASSERT_NE(visual, nullptr);

    ASSERT_FALSE(Set("SlideText", text, "Text", Value::String("Hi")).raised);
    EXPECT_EQ(Get("SlideText", text, "Text").resultText, "Hi");
    // Any non-zero Integer counts as true, and true reads back as -1.
    ASSERT_FALSE(Set("SlideText", text, "Visible", Value::Integer(5)).raised);
    EXPECT_EQ(Get("SlideText", text, "Visible").result.boolVal, -1);
    // The style is trimmed and lower-cased: " Transparent " is stored as "transparent".
    ASSERT_FALSE(Set("SlideText", text, "BackStyle", Value::String(" Transparent ")).raised);
    EXPECT_EQ(Get("SlideText", text, "BackStyle").resultText, "transparent");

    // Geometry goes in as strings, the way a script writes it; Left and Bottom must then equal the
    // rectangle the object reports.
    ASSERT_FALSE(Set("SlideText", text, "X", Value::String("10")).raised);
    ASSERT_FALSE(Set("SlideText", text, "Y", Value::String("20")).raised);
    ASSERT_FALSE(Set("SlideText", text, "XAlign", Value::String("left")).raised);
    ASSERT_FALSE(Set("SlideText", text, "YAlign", Value::String("top")).raised);
    ASSERT_FALSE(Set("SlideText", text, "Width", Value::String("3")).raised);
    ASSERT_FALSE(Set("SlideText", text, "Height", Value::String("5")).raised);
    const auto r = visual->GetCurrentRect();
    EXPECT_EQ(Get("SlideText", text, "Left").result.lVal, r.left);
    EXPECT_EQ(Get("SlideText", text, "Bottom").result.lVal, r.bottom);
    struct Point
    {
        int32_t x, y;
    } center{-1, -1};
    // The record form writes the centre into the caller's struct. It uses integer midpoints, e.g.
    // left 10 and right 13 give 11. Both fields start at -1 so an unwritten record would fail.
    ASSERT_FALSE(Method("SlideText", text, "GetCenter", {Value::Record(&center)}).raised);
    EXPECT_EQ(center.x, (r.left + r.right) / 2);
    EXPECT_EQ(center.y, (r.top + r.bottom) / 2);
    // The two-Long form returns the same centre through the by-reference argument slots instead of
    // a record.
    auto byLongs = Method("SlideText", text, "GetCenter", {Value::Long(0), Value::Long(0)});
    ASSERT_FALSE(byLongs.raised);
    EXPECT_EQ(byLongs.slots.at(2).lVal, center.x);
    EXPECT_EQ(byLongs.slots.at(3).lVal, center.y);
    // Without a record there is nowhere to write, and the call still succeeds.
    EXPECT_FALSE(Method("SlideText", text, "GetCenter", {Value::Record(nullptr)}).raised)
        << "no record, no write";

    auto noCanvas = Method("SlideText", text, "Draw", {Value::Object(nullptr)});
    EXPECT_EQ(noCanvas.number, 10048) << "a canvas given as Nothing is refused";

    CRteObject* image = AddObject(state, "SlideImage", "Image1");
    struct Mode
    {
        const char* set;
        const char* readBack;
    } modes[] = {{"FitY", "UpDown"}, {"Fill", "Fill"}, {"nonsense", ""}};
    for (const auto& m : modes)
    {
        ASSERT_FALSE(Set("SlideImage", image, "StretchMode", Value::String(m.set)).raised);
        EXPECT_EQ(Get("SlideImage", image, "StretchMode").resultText, m.readBack) << m.set;
    }

    // A sound object outside any state keeps its defaults: load time -999999 and buffer 1. Buffer
    // 0 is refused with 18007.
    CRteObject* sound = New("SlideSoundOut");
    EXPECT_EQ(Get("SlideSoundOut", sound, "LoadTime").result.lVal, -999999);
    EXPECT_EQ(Get("SlideSoundOut", sound, "ActiveBuffer").result.lVal, 1);
    EXPECT_EQ(Set("SlideSoundOut", sound, "ActiveBuffer", Value::Long(0)).number, 18007);
    auto* stim = dynamic_cast<CSlideStim*>(image);
    // Load times are kept in microseconds and read in whole milliseconds, so 2500 reads as 2.
    stim->SetLoadTimeMicro(2500);
    EXPECT_EQ(Get("SlideImage", image, "LoadTime").result.lVal, 2);

    for (CRteObject* o : {sound, image, text, state, slide})
        o->Release();
}

TEST_F(SlideScriptTest, ASlideRunsThroughBaseKitsBindingsOnTheBlank)
{
    // A single 640×480 output with refresh {50, 1}. The 20 ms period used below is the value the
    // other file's run test asserts for this topology.
    UseTopology(tessaly::display::DisplayTopology::Single(640, 480, {50, 1}));
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    device->Init();
    device->WaitForVerticalBlank(m_clock->GetTime(), 0, false);
    CRteObject* slide = New("Slide");
    CRteObject* state = AddState(slide, "Default");
    ASSERT_FALSE(Set("Slide", slide, "DisplayName", Value::String("Display")).raised);
    // 0x0000FF is passed through as a plain Long colour for the state background.
    ASSERT_FALSE(Set("SlideState", state, "BackColor", Value::Long(0x0000FF)).raised);
    CRteObject* text = AddObject(state, "SlideText", "Text1");
    ASSERT_FALSE(Set("SlideText", text, "Text", Value::String("one")).raised);
    // A duration of 100 ms is five 20 ms refreshes, so the checks below expect no duration error.
    ASSERT_FALSE(Set("Slide", slide, "Duration", Value::Long(100)).raised);
    ASSERT_FALSE(Set("Slide", slide, "OnsetSync", Value::Long(1)).raised);
    // The run's onset is pinned to a refresh boundary five periods ahead. For example, a clock
    // reading of 1234 gives (61 + 5) × 20 = 1320.
    const uint32_t target = (m_clock->GetTime() / 20 + 5) * 20;
    // The timing-mode info carries the target, and the run is expected to present at exactly that
    // time with zero delay. TearDown zeroes it again.
    RteTimingModeInfo info{0, target};
    qzxSetTimingModeInfo(&info);

    auto run = Method("Slide", slide, "Run");
    ASSERT_FALSE(run.raised) << run.text;
    EXPECT_EQ(static_cast<uint32_t>(Get("Slide", slide, "OnsetTime").result.lVal), target);
    EXPECT_EQ(Get("Slide", slide, "OnsetDelay").result.lVal, 0);
    EXPECT_EQ(Get("Slide", slide, "DurationError").result.lVal, 0);
    for (CRteObject* o : {text, state, slide})
        o->Release();
}
} // namespace
